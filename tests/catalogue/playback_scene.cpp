// Shows the broadcast screen with the playback panel playing a recording that the live path
// made (the test-pattern camera), against an in-process development back end, for looking
// at under Xvfb (playback-shots.sh). Prints "ready" once the video has played a moment.
// --seeded plays one of the back end's seeded videos (24 s) instead.
//
//   playback_scene [--window-size WxH] [--seconds N] [--windowed] [--seeded]
#include "playbackfixture.h"
#include "../support/scene.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const SceneOptions options(app.arguments());
    const bool windowed = options.rest.contains(QStringLiteral("--windowed"));
    const bool seeded = options.rest.contains(QStringLiteral("--seeded"));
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
    fixture.sendPlay(fixture.property(seeded ? "seededUrl" : "recordingUrl").toString());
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
    waitFor([&] { return state->property("position").toLongLong() > 5200; }, 15000);
    return standReady(app, options.seconds, state->property("skinState").toString());
}
