// Shows the broadcast screen in a window with a chat of text and emoticons between the
// signed-in owner and a second user, against an in-process development back end, for
// screenshots (scripts/screenshots.sh). Prints "ready" once the scene stands.
//
//   broadcast_scene [--window-size WxH] [--picker] [--update-notice] [--notice] [--seconds N]
//
// --notice ends the chat with a system notice; --accept-without-browser accepts the update
// notice on a device where no browser opens the address.
#include "roomfixture.h"
#include "../support/scene.h"

#include <vexilon/platform/platform.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const SceneOptions options(app.arguments());
    bool picker = false;
    bool updateNotice = false;
    bool notice = false;
    bool acceptWithoutBrowser = false;
    for (const QString& arg : options.rest) {
        if (arg == u"--update-notice") {
            updateNotice = true;  // offered to the Android edition, which the scene then runs
            vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("AND desktop"));
        } else if (arg == u"--accept-without-browser") {
            acceptWithoutBrowser = updateNotice = true;
            vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("AND desktop"));
            vexilon::platform::Platform::instance()->setUrlOpenerForTesting([](const QUrl&) { return false; });
        } else if (arg == u"--notice") {
            notice = true;
        } else if (arg == u"--picker") {
            picker = true;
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
    QObject* controller = showBroadcastScreen(view, options.size);
    if (!controller)
        return 1;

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
    return standReady(app, options.seconds);
}
