// Shows the broadcast screen with the video square (" 我的" tab) and, on request, a channel
// video list or my video space over it, against an in-process development back end with its
// seeded catalogue, for looking at under Xvfb. Prints "ready" once the panel stands and its
// covers are drawn.
//
//   catalogue_scene [--window-size WxH] [--seconds N] square | channel | myspace
#include <vexilon/catalogue/myspacepanelcontrol.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <vexilon_config.h>

#include "broadcastscene.h"
#include "../support/ownerroom.h"
#include <cstdio>


int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    vexilon::media::MediaDevices::setMode(vexilon::media::MediaDevices::Mode::Simulated);
    const SceneOptions sceneOptions(app.arguments());
    const QString shot = sceneOptions.rest.isEmpty() ? QStringLiteral("square") : sceneOptions.rest.last();

    QTemporaryDir dir;
    vexilon::devserver::DevServer server;
    vexilon::devserver::Options options = testServerOptions(dir);
    options.demoPassword = QStringLiteral("demo-pass-1");
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "back end: %s\n", qPrintable(error));
        return 1;
    }
    if (!signIn(server.rtmpPort(), server.httpPort(), server.demoUserId(), QStringLiteral("demo-pass-1"))) return 1;
    auto* chat = vexilon::session::ChatClass::getInstance();
    QQuickView view;
    QObject* square = nullptr;
    QObject* controller = showSquare(view, sceneOptions.size, &square);
    if (!controller) return 1;

    using vexilon::core::SquareEvent;
    QObject* panel = nullptr;
    if (shot == u"channel") {
        SquareEvent::setDispatcher().send(SquareEvent(
            SquareEvent::CHANNEL_INFO, 0, QVariantMap{{QStringLiteral("label"), QStringLiteral("风景")}, {QStringLiteral("id"), 2.0}}));
        QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, panel), Q_ARG(QString, QStringLiteral("_videoSpacePanel")));
    } else if (shot == u"myspace") {
        SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::MY_INFO, 11));
        QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, panel), Q_ARG(QString, QStringLiteral("_mySpacePanel")));
    }
    if (panel) {
        waitFor([&] { return coversReady(panel, 1); }, 8000);
        if (shot == u"myspace") {
            // A delete the back end refuses (a stale session key) leaves its row greyed.
            auto* control = panel->property("panelControl").value<vexilon::catalogue::MySpacePanelControl*>();
            auto* row = control ? static_cast<vexilon::catalogue::MyVideoRow*>(control->myList()->at(2)) : nullptr;
            if (row) {
                auto* me = chat->getMyInfo();
                const QString key = me->session();
                me->setSession(QStringLiteral("stale"));
                row->deletePressed();
                me->setSession(key);
                waitFor([&] { return row->pendingCount() == 0; }, 3000);
            }
        }
    }
    pause(600);
    return standReady(app, sceneOptions.seconds);
}
