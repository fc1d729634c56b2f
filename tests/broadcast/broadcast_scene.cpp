// Shows the broadcast screen in a window with a chat of text and emoticons between the
// signed-in owner and a second user, against an in-process development back end, for
// screenshots (scripts/screenshots.sh). Prints "ready" once the scene stands.
//
//   broadcast_scene [--window-size WxH] [--picker] [--update-notice] [--notice] [--seconds N]
//
// --notice ends the chat with a system notice; --accept-without-browser accepts the update
// notice on a device where no browser opens the address.
#include "roomfixture.h"

#include <vexilon/platform/platform.h>
#include <vexilon_config.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>


namespace {
void waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
void pause(int ms)
{
    waitFor([] { return false; }, ms);
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSize size(640, 920);
    bool picker = false;
    bool updateNotice = false;
    bool notice = false;
    bool acceptWithoutBrowser = false;
    int seconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--window-size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == u"--update-notice") {
            updateNotice = true;  // offered to the Android edition, which the scene then runs
            vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("AND desktop"));
        } else if (args[i] == u"--accept-without-browser") {
            acceptWithoutBrowser = updateNotice = true;
            vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("AND desktop"));
            vexilon::platform::Platform::instance()->setUrlOpenerForTesting([](const QUrl&) { return false; });
        } else if (args[i] == u"--notice") {
            notice = true;
        } else if (args[i] == u"--picker") {
            picker = true;
        } else if (args[i] == u"--seconds" && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        }
    }

    RoomFixture room;
    QString error;
    if (!room.start(&error, updateNotice)) {
        std::fprintf(stderr, "back end: %s\n", qPrintable(error));
        return 1;
    }
    room.signInOwner();
    waitFor([&] { return room.signedIn(); }, 10000);
    if (!room.signedIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    room.setRoomTitle(QStringLiteral("周末户外直播"));

    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    // Importing the module loads it (its library and its files), as the application does.
    QQmlComponent screen(view.engine());
    screen.setData("import Vexilon.Broadcast\nMobileView {}\n", QUrl(QStringLiteral("qrc:/broadcast_scene/Screen.qml")));
    QObject* item = screen.create();
    if (!item) {
        for (const auto& e : screen.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.setContent(screen.url(), &screen, item);
    view.setPosition(0, 0);
    view.show();
    QObject* controller = view.rootObject()->property("controller").value<QObject*>();
    waitFor([&] { return controller->property("created").toBool(); }, 5000);

    room.secondJoin();
    waitFor([&] { return room.secondInRoom(); }, 5000);
    pause(300);
    auto* roomChat = controller->property("roomChat").value<QObject*>();
    const QStringList lines{
        QStringLiteral("主播好！[img:3][img:12]"),
        QStringLiteral("#me 今天带大家去西湖边走走 @05"),
        QStringLiteral("好美[img:20]，画面很清楚[img:7][img:8]"),
        QStringLiteral("#me 谢谢支持[img:4][img:27]"),
        QStringLiteral("[img:16][img:16][img:16]"),
    };
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("#me ")))
            QMetaObject::invokeMethod(roomChat, "chatSendHandle", Q_ARG(QString, line.mid(4)));
        else
            room.secondSay(line);
        pause(400);
    }
    if (notice)
        QMetaObject::invokeMethod(roomChat, "disSystemMsgHander", Q_ARG(QString, QStringLiteral("房间连接被断开,请重新连接！")));
    if (picker)
        QMetaObject::invokeMethod(view.rootObject(), "enmotion_clickHandle");
    if (updateNotice)
        waitFor([&] { return controller->property("_curPopView").value<QObject*>() != nullptr; }, 3000);
    if (acceptWithoutBrowser) {
        if (QObject* dialog = controller->property("_curPopView").value<QObject*>())
            QMetaObject::invokeMethod(dialog, "accept");
    }
    pause(800);
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
