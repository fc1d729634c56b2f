// The broadcast screen with the modules behind it (chat, live with the camera, encoders and
// FFmpeg, settings), built as a module that the application loads once the login screen is
// on show: nothing before needs it, and loading its libraries at process start costs about
// as much as the rest of the start-up. The code it shares with the application (core,
// session, network, platform, controls) is not in the module: it binds to the application's
// copy, which the executable exports.
#include <QString>
#include <QtQml/qqmlextensionplugin.h>

#include "vexilon_broadcast_plugins.h"
#if __has_include(<vexilon/live/livecontroller.h>)
#include <vexilon/live/livecontroller.h>
#include <vexilon/media/sources.h>
#define VEXILON_SCREEN_HAS_LIVE 1
#endif

// The desktop options that reach the live stream: its server application address (empty:
// built-in) and the test-pattern camera with the tone microphone.
extern "C" Q_DECL_EXPORT void vexilon_broadcast_configure(const QString* liveApp, bool testCamera) {
#ifdef VEXILON_SCREEN_HAS_LIVE
    if (liveApp && !liveApp->isEmpty()) vexilon::live::LiveController::setDefaultAddresses(*liveApp);
    if (testCamera) vexilon::media::MediaDevices::setMode(vexilon::media::MediaDevices::Mode::Simulated);
#else
    (void)liveApp;
    (void)testCamera;
#endif
}
