#include <vexilon/chat/emotionset.h>

#include <QCoreApplication>
#include <QMovie>
#include <QQmlEngine>

namespace vexilon::chat {

EmotionSet::EmotionSet(QObject* parent) : QObject(parent) {}

EmotionSet* EmotionSet::instance()
{
    // Lives as long as the application; parented so it ends with it.
    static EmotionSet* set = new EmotionSet(QCoreApplication::instance());
    return set;
}

EmotionSet* EmotionSet::create(QQmlEngine*, QJSEngine*)
{
    EmotionSet* set = instance();
    QQmlEngine::setObjectOwnership(set, QQmlEngine::CppOwnership);
    return set;
}

std::optional<int> EmotionSet::find(const QString& name)
{
    const QString prefix = namePrefix();
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(prefix.size());
    if (digits.isEmpty() || digits.size() > 2)
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int n = digits.toInt();
    // Registered names are the plain decimal numbers: "07" is not a name of the set.
    if (!has(n) || QString::number(n) != digits)
        return std::nullopt;
    return n;
}

QUrl EmotionSet::source(int number)
{
    if (!has(number))
        return {};
    return QUrl(QStringLiteral("qrc:/Vexilon/Chat/emoticons/emotion%1.gif").arg(number));
}

QVariantList EmotionSet::entries() const
{
    QVariantList list;
    for (int n = 0; n < kCount; ++n) {
        const auto number = find(namePrefix() + QString::number(n));
        list.append(QVariantMap{{QStringLiteral("emotionid"), *number},
                                {QStringLiteral("name"), namePrefix() + QString::number(n)},
                                {QStringLiteral("source"), source(n)}});
    }
    return list;
}

QMovie* EmotionSet::acquire(int number)
{
    if (!has(number))
        return nullptr;
    Entry& e = entries_[number];
    if (!e.movie) {
        e.movie = new QMovie(QStringLiteral(":/Vexilon/Chat/emoticons/emotion%1.gif").arg(number), {}, this);
        e.movie->setCacheMode(QMovie::CacheAll);
        // Decode every frame now: otherwise the cache fills a frame at a time while the
        // picture happens to be on screen, and memory creeps up long after the first showing.
        if (e.movie->frameCount() > 1) {
            e.movie->jumpToFrame(e.movie->frameCount() - 1);
            e.movie->jumpToFrame(0);
        }
    }
    if (e.users++ == 0)
        e.movie->start();
    return e.movie;
}

void EmotionSet::release(int number)
{
    auto it = entries_.find(number);
    if (it == entries_.end() || it->users == 0)
        return;
    if (--it->users == 0)
        it->movie->setPaused(true);
}

int EmotionSet::decodedCount() const
{
    int n = 0;
    for (const Entry& e : entries_)
        n += e.movie ? 1 : 0;
    return n;
}

}  // namespace vexilon::chat
