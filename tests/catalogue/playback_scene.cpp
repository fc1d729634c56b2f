// Shows the broadcast screen with the playback panel playing a recording that the live path
// made (the test-pattern camera), against an in-process development back end, for looking
// at under Xvfb (playback-shots.sh). Prints "ready" once the video has played a moment.
//
//   playback_scene [--window-size WxH] [--seconds N] [--windowed]
#include "playbackfixture.h"
#include "../support/scene.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const SceneOptions options(app.arguments());
    const bool windowed = options.rest.contains(QStringLiteral("--windowed"));
    PlaybackFixture fixture;
    QString error;
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "back end: %s\n", qPrintable(error));
        return 1;
    }
    QQuickView view;
    QObject* controller = showBroadcastScreen(view, options.size);
    if (!controller)
        return 1;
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
    return standReady(app, options.seconds, state->property("skinState").toString());
}
