#pragma once
// The options the application was started with that reach screens loaded later (the
// broadcast screen's live stream and media sources). The application object fills them in
// before any screen is created; the screens read them when they start.

#include <QString>

namespace vexilon::core {

struct AppSettings {
    // The live server's application address ("rtmp://host:port/MobileLive"); empty: built-in.
    QString liveApp;
    // The snapshot upload's address ("http://host:port/Mobile/upload_recordsnap.php"); empty: built-in.
    QString uploadUrl;
    // The web site's "host:port" that the broadcast screen names for the room search; empty: built-in.
    QString siteHost;
    // The test-pattern camera and tone microphone even where the device has its own.
    bool simulatedMedia = false;

    static AppSettings& current();
};

}  // namespace vexilon::core
