// Chat view figures: resident memory after 10 and after 10,000 messages through the real chat
// view (the view keeps 11 paragraphs, so memory must stay flat), and the time to append and lay
// out one message (median and 90th percentile).
//
//   QT_QPA_PLATFORM=offscreen chat_view_bench [messages] [--trace]
// (--trace prints the resident memory every 500 messages on stderr)
#include <vexilon/chat/roomchat.h>
#include <vexilon/core/chatmessage.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vexilon_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Vexilon_CorePlugin)

namespace {

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;  // pages of 4 KiB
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

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int total = 10000;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--trace")
            trace = true;
        else
            total = std::max(20, atoi(argv[i]));
    }

    vexilon::chat::RoomChat chat;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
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

    std::vector<double> micros;
    micros.reserve(total);
    long rssAt10 = 0;
    for (int n = 1; n <= total; ++n) {
        auto msg = vexilon::core::makeRecord<vexilon::core::ChatMessage>();
        msg->setUserid(1000 + n % 7);
        msg->setMsg(QStringLiteral("第%1条消息 hello [img:%2] world @0%3 和更多的文字").arg(n).arg(n % 30).arg(1 + n % 9));
        QElapsedTimer t;
        t.start();
        chat.disPlayMsg(msg.data());  // append the runs, lay the view out, scroll to the bottom
        micros.push_back(t.nsecsElapsed() / 1000.0);
        settle();  // let the frame be drawn outside the timed part
        if (trace && n % 500 == 0)
            std::fprintf(stderr, "%d %ld KiB %.0f us\n", n, residentKiB(), micros.back());
        if (n == 10) {
            settle();
            rssAt10 = residentKiB();
        }
    }
    settle();
    const long rssAtEnd = residentKiB();
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p90 = micros[micros.size() * 9 / 10];
    std::printf("paragraphs kept: %d\n", chat.txtVd()->rowCount());
    std::printf("resident memory after 10 messages: %ld KiB\n", rssAt10);
    std::printf("resident memory after %d messages: %ld KiB (%+ld KiB)\n", total, rssAtEnd, rssAtEnd - rssAt10);
    std::printf("append and lay out one message: median %.1f us, 90th percentile %.1f us\n", median, p90);
    return 0;
}
