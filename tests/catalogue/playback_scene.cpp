// Shows the broadcast screen with the playback panel playing a recording that the live path
// made (the test-pattern camera), against an in-process development back end, for looking
// at under Xvfb (playback-shots.sh). Prints "ready" once the video has played a moment.
//
//   playback_scene [--window-size WxH] [--seconds N] [--windowed]
#include "playbackfixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>
#include <vexilon_config.h>

namespace {
void waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSize size(640, 920);
    int seconds = 30;
    bool windowed = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--window-size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == u"--seconds" && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == u"--windowed") {
            windowed = true;
        }
    }
    PlaybackFixture fixture;
    QString error;
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "back end: %s\n", qPrintable(error));
        return 1;
    }
    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    // The broadcast screen as the signed-in application shows it: importing its module loads it.
    QTemporaryDir screenDir;
    const QString screenFile = screenDir.filePath(QStringLiteral("Screen.qml"));
    {
        QFile f(screenFile);
        if (!f.open(QIODevice::WriteOnly) || f.write("import Vexilon.Broadcast\nMobileView {}\n") <= 0)
            return 1;
    }
    view.setSource(QUrl::fromLocalFile(screenFile));
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.setPosition(0, 0);
    view.show();
    QObject* controller = view.rootObject()->property("controller").value<QObject*>();
    waitFor([&] { return controller->property("created").toBool(); }, 5000);
    fixture.sendPlay(fixture.property("recordingUrl").toString());
    QObject* panel = nullptr;
    QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, panel),
                              Q_ARG(QString, QStringLiteral("_videoHistoryPanel")));
    if (!panel) {
        std::fprintf(stderr, "no playback panel\n");
        return 1;
    }
    auto* player = panel->property("_historyvideo").value<QObject*>();
    auto* state = player->property("playerState").value<QObject*>();
    if (windowed)
        QMetaObject::invokeMethod(player, "toggleFullScreen");
    waitFor([&] { return state->property("position").toLongLong() > 3200; }, 10000);
    std::printf("ready %s\n", qPrintable(state->property("skinState").toString()));
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
