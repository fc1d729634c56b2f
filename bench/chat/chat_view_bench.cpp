// Chat view figures through the real chat view (it keeps the latest 10 messages in 11
// paragraphs, so its memory must stay flat): memory 10, 1,000 and 10,000 messages after a
// warm-up, and the time to append and lay out one message (median and 95th percentile).
//
//   QT_QPA_PLATFORM=offscreen chat_view_bench [messages] [--warmup N] [--fresh-text] [--trace]
//
// The warm-up (default 300 messages) shows every emoticon and every character of the standard
// text at least once, so the bounded caches (the decoded emoticons, glyphs, QML types and
// compiled bindings) are full before the first reading; the table shows what they took.
// --fresh-text gives every message 12 new characters drawn from 3,000 CJK ideographs instead:
// the glyph cache then grows until it has seen them all, which is a bounded cache filling up,
// not growth per message.
//
// Each reading is taken twice: as the process stands, and after a JS garbage collection
// (QQmlEngine::collectGarbage), the deferred deletes and malloc_trim(0), which hands back what
// malloc holds free. 'heap' is what malloc reports in use (mallinfo2): live allocations only;
// the JS engine's own heap and touched font file pages count in 'resident' alone.
//
// The timed part is RoomChat::disPlayMsg: rendering the message into runs, the model change
// (oldest paragraph out, one in), creating the new paragraph's items with their text laid out,
// and the list's layout and scroll to the end. Placing the pieces in their lines (the Flow's
// polish) and drawing happen at the next frame, outside the timed part.
#include <vexilon/chat/roomchat.h>
#include <vexilon_config.h>
#include <vexilon/core/chatmessage.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>


namespace {

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;  // pages of 4 KiB
}

long heapInUseKiB()
{
    const struct mallinfo2 mi = mallinfo2();
    return long((mi.uordblks + mi.hblkhd) / 1024);
}

// What the event loop does between two messages: deliver events, draw the frame, delete the
// items of the dropped paragraph (deferred deletes need this outside exec()).
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Reading {
    QByteArray label;
    int messages = 0;
    long rss = 0;         // as the process stands
    long rssTrimmed = 0;  // after gc(), deferred deletes and malloc_trim(0)
    long heap = 0;        // malloc'd and in use after the same
};

Reading read(QQmlEngine* engine, QByteArray label, int messages)
{
    Reading r;
    r.label = std::move(label);
    r.messages = messages;
    settle();
    r.rss = residentKiB();
    engine->collectGarbage();
    settle();
    malloc_trim(0);
    r.rssTrimmed = residentKiB();
    r.heap = heapInUseKiB();
    return r;
}

QString freshText(QRandomGenerator& rng)
{
    QString s;
    for (int i = 0; i < 12; ++i)
        s += QChar(char16_t(0x4E00 + rng.bounded(3000)));
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int total = 10000;
    int warmup = 300;
    bool trace = false;
    bool fresh = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--trace")
            trace = true;
        else if (a == "--fresh-text")
            fresh = true;
        else if (a == "--warmup" && i + 1 < argc)
            warmup = std::max(0, atoi(argv[++i]));
        else
            total = std::max(20, atoi(argv[i]));
    }

    vexilon::chat::RoomChat chat;
    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(chat.txtVd())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 266);
    view.setSource(QUrl(QStringLiteral("qrc:/Vexilon/Chat/ChatView.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    QQuickItem* list = view.rootObject();
    QObject::connect(&chat, &vexilon::chat::RoomChat::scrollBottom, list,
                     [list] { QMetaObject::invokeMethod(list, "scrollBottom"); });
    view.show();
    settle();

    QRandomGenerator rng(20261223);
    int sent = 0;
    auto send = [&](std::vector<double>* micros) {
        ++sent;
        auto msg = vexilon::core::makeRecord<vexilon::core::ChatMessage>();
        msg->setUserid(1000 + sent % 7);
        msg->setMsg(fresh ? QStringLiteral("%1 hello [img:%2] world @0%3 %4").arg(sent).arg(sent % 30).arg(1 + sent % 9).arg(freshText(rng))
                          : QStringLiteral("第%1条消息 hello [img:%2] world @0%3 和更多的文字").arg(sent).arg(sent % 30).arg(1 + sent % 9));
        QElapsedTimer t;
        t.start();
        chat.disPlayMsg(msg.data());  // append the runs, lay the view out, scroll to the bottom
        if (micros)
            micros->push_back(t.nsecsElapsed() / 1000.0);
        settle();  // let the frame be drawn outside the timed part
    };

    std::vector<Reading> readings;
    readings.push_back(read(view.engine(), "empty view", 0));
    for (int n = 0; n < warmup; ++n)
        send(nullptr);
    readings.push_back(read(view.engine(), "after warm-up", 0));

    std::vector<double> micros;
    micros.reserve(total);
    const int marks[] = {10, 1000, 10000};
    for (int n = 1; n <= total; ++n) {
        send(&micros);
        if (trace && n % 500 == 0)
            std::fprintf(stderr, "%d: %ld KiB resident, %ld KiB heap, %.0f us\n", n, residentKiB(), heapInUseKiB(),
                         micros.back());
        if (std::find(std::begin(marks), std::end(marks), n) != std::end(marks) || n == total)
            readings.push_back(read(view.engine(), "warm-up +" + QByteArray::number(n), n));
    }
    std::sort(micros.begin(), micros.end());
    auto pct = [&](int p) { return micros[std::min(micros.size() - 1, micros.size() * p / 100)]; };

    std::printf("paragraphs kept: %d\n", chat.txtVd()->rowCount());
    std::printf("text: %s; warm-up: %d messages before the first reading\n",
                fresh ? "new random CJK characters in every message" : "the standard message", warmup);
    std::printf("memory in KiB; 'trimmed' is after gc(), deferred deletes and malloc_trim(0); 'heap' is malloc in use:\n");
    std::printf("%-20s %10s %10s %10s\n", "", "resident", "trimmed", "heap");
    for (const Reading& r : readings)
        std::printf("%-20s %10ld %10ld %10ld\n", r.label.constData(), r.rss, r.rssTrimmed, r.heap);
    if (readings.size() > 3) {
        const Reading& a = readings[2];
        const Reading& b = readings.back();
        std::printf("growth from %d to %d messages: resident %+ld KiB, trimmed %+ld KiB, heap %+ld KiB\n", a.messages,
                    b.messages, b.rss - a.rss, b.rssTrimmed - a.rssTrimmed, b.heap - a.heap);
    }
    std::printf("append and lay out one message (%zu timed): median %.1f us, 95th percentile %.1f us\n",
                micros.size(), pct(50), pct(95));
    return 0;
}
