#pragma once
// The emoticon set: thirty animated 64 x 64 pictures, numbered 0 to 29 and registered under
// "EmotionsPanel_emotionClass" + number. Each picture is decoded once, the first time it is
// shown, into a QMovie that every showing (picker cell or chat line) shares; all its frames
// are decoded at that first showing, so the set holds at most 30 x its frames.
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QMovie;
class QQmlEngine;
class QJSEngine;

namespace vexilon::chat {

class EmotionSet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int emotionCount READ emotionCount CONSTANT)
public:
    static constexpr int kCount = 30;
    static constexpr int kNaturalSize = 64;
    static QString namePrefix() { return QStringLiteral("EmotionsPanel_emotionClass"); }

    // The number registered under `name`, or none when no entry has that name.
    static std::optional<int> find(const QString& name);
    static bool has(int number) { return number >= 0 && number < kCount; }
    static QUrl source(int number);  // the shipped picture data of an entry

    static EmotionSet* instance();
    static EmotionSet* create(QQmlEngine*, QJSEngine*);

    int emotionCount() const { return kCount; }

    // The picker's grid data: one {emotionid, name, source} per entry, in number order.
    Q_INVOKABLE QVariantList entries() const;

    // The shared decoded animation of an entry, created and started on first use; null for a
    // number outside the set. Users call acquire/release so the movie plays only while shown.
    QMovie* acquire(int number);
    void release(int number);
    int decodedCount() const;

private:
    explicit EmotionSet(QObject* parent = nullptr);
    struct Entry {
        QMovie* movie = nullptr;
        int users = 0;
    };
    QHash<int, Entry> entries_;
};

}  // namespace vexilon::chat
