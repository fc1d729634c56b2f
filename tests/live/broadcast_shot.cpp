// Shows the broadcast screen signed in to a development back end, goes live with the
// test-pattern camera and the tone microphone, and saves the window once broadcasting.
// A tool for looking at the screen (see broadcast-shot.sh), not a test.
//   live_broadcast_shot --rtmp-port P --http-port H --user ID --password PW --out shot.png
#include <QCommandLineParser>
#include <vexilon_config.h>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

using namespace vexilon;

// Control runs through callbacks: sign-in success loads the screen, a timer then finds its
// controller and goes live, and reaching Broadcasting starts the hold before the shot. The exit
// code is 0 after the shot, and 1 on a refused sign-in, a screen without its controller or the
// time limit.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption rtmp(QStringLiteral("rtmp-port"), QStringLiteral("RTMP port"), QStringLiteral("P"));
    const QCommandLineOption http(QStringLiteral("http-port"), QStringLiteral("HTTP port"), QStringLiteral("P"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("user ID"), QStringLiteral("ID"));
    const QCommandLineOption pw(QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("PW"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("PNG file"), QStringLiteral("FILE"));
    const QCommandLineOption hold(QStringLiteral("hold"), QStringLiteral("seconds to stay live before the shot"),
                                  QStringLiteral("S"), QStringLiteral("3"));
    const QCommandLineOption size(QStringLiteral("window-size"), QStringLiteral("window size"), QStringLiteral("WxH"),
                                  QStringLiteral("640x920"));
    p.addOptions({rtmp, http, user, pw, out, hold, size});
    p.process(app);

    // Device mode and default addresses are set before the QML is loaded, so they are in place by
    // the time the screen's controller exists.
    media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
    const QString rtmpBase = QStringLiteral("rtmp://127.0.0.1:") + p.value(rtmp);
    live::LiveController::setDefaultAddresses(
        rtmpBase + QStringLiteral("/MobileLive"),
        QStringLiteral("http://127.0.0.1:") + p.value(http) + QStringLiteral("/Mobile/upload_recordsnap.php"));

    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QStringList wh = p.value(size).split(u'x');
    // Each side falls back by itself: "800" gives 800x920, and text without numbers gives 640x920.
    view.resize(wh.value(0).toInt() > 0 ? wh.value(0).toInt() : 640, wh.value(1).toInt() > 0 ? wh.value(1).toInt() : 920);

    auto* chat = session::ChatClass::getInstance();
    QObject ctx;
    // Subscribed before the login call below, so the answer cannot come first. The lambda captures
    // main's locals by reference; they stay alive because main remains in app.exec() while
    // callbacks run.
    core::ChatActionEvent::ChatActionDispatcher().subscribe(&ctx, [&](const core::ChatActionEvent& e) {
        if (e._actionkind != core::ChatActionEvent::ACTION_LIVELOGIN)
            return;
        if (e._actionsubKind != core::ChatActionEvent::LIVELOGIN_SUCCESS) {
            std::fprintf(stderr, "sign-in refused (%u)\n", e._actionsubKind);
            app.exit(1);
            return;
        }
        // The application's door to the screen: importing its module loads it.
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(vexilon::config::kSourceDir) +
                                       QStringLiteral("/src/signin/BroadcastScreen.qml")));
        view.show();
        // Gives the screen 1.5 seconds to build. The controller is then looked up by the object
        // name "liveGroup" and its "controller" property, so renaming either in the QML ends the
        // run with "did not load".
        QTimer::singleShot(1500, &view, [&] {
            auto* group = view.rootObject() ? view.rootObject()->findChild<QObject*>(QStringLiteral("liveGroup")) : nullptr;
            auto* ctl = group ? group->property("controller").value<live::LiveController*>() : nullptr;
            if (!ctl) {
                std::fprintf(stderr, "the live group did not load\n");
                app.exit(1);
                return;
            }
            ctl->btFuncLiveHandle();
            // The controller pointer is captured by value, since ctl is a local of the timer
            // callback, which has returned by the time later state changes arrive.
            QObject::connect(ctl, &live::LiveController::stateChanged, &view, [&, ctl] {
                if (ctl->state() != live::LiveController::State::Broadcasting)
                    return;
                // The hold is in whole seconds: the default 3 waits 3000 ms, and text that is not
                // a number counts as 0.
                QTimer::singleShot(p.value(hold).toInt() * 1000, &view, [&, ctl] {
                    view.grabWindow().save(p.value(out));
                    std::printf("broadcasting; saved %s\n", qPrintable(p.value(out)));
                    std::fflush(stdout);
                    ctl->stopLive();
                    // Half a second more of event loop after stopLive(), so that closing the
                    // stream can proceed before the process ends.
                    QTimer::singleShot(500, &app, [&] { app.exit(0); });
                });
            });
        });
    });
    // The account details are set before the login that uses them. The user ID is also the login's
    // second argument, so the tool enters the account's own room.
    chat->setMyInfoPass(p.value(user).toUInt(), p.value(pw), QStringLiteral("1.1.0.0"), QStringLiteral("IOS"));
    chat->ChatPassLogin(rtmpBase + QStringLiteral("/MobileLiveRoom"), p.value(user).toUInt());
    // One limit for the whole run, sign-in and hold included; a --hold of 60 or more therefore
    // ends here, before the picture is taken.
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "timed out\n");
        app.exit(1);
    });
    return app.exec();
}
