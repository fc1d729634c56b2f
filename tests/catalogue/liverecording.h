#pragma once
// A recording made as the application makes one: the user signs in to their room with the
// session client and broadcasts through the live controller (test-pattern camera and tone
// microphone) for a while; the back end records it. Used by the playback tests, its scene
// and its benchmark.
#include <vexilon/core/chatactionevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

#include <QSizeF>
#include <QString>
#include <QTest>

// Broadcasts `seconds` as user `userId` (password `password`) to the back end at the given
// ports in the given quality class (2 unless told) and gives the recording's file name; empty with `error` set on
// failure. The session stays signed in.
inline QString recordThroughLivePath(quint32 userId, const QString& password, quint16 rtmpPort, quint16 httpPort,
                                     int seconds, QString* error, quint32 quality = 2)
{
    using namespace vexilon;
    media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
    auto* chat = session::ChatClass::getInstance();
    chat->setLiveQuality(quality);
    bool in = false;
    QObject ctx;
    core::ChatActionEvent::ChatActionDispatcher().subscribe(&ctx, [&](const core::ChatActionEvent& e) {
        if (e._actionkind == core::ChatActionEvent::ACTION_LIVELOGIN &&
            e._actionsubKind == core::ChatActionEvent::LIVELOGIN_SUCCESS)
            in = true;
    });
    chat->setMyInfoPass(userId, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
    chat->ChatPassLogin(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(rtmpPort), userId);
    if (!QTest::qWaitFor([&] { return in; }, 10000)) {
        *error = QStringLiteral("the user could not sign in");
        return {};
    }
    live::LiveController c(live::applicationParts());
    c.setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(rtmpPort));
    c.setUploadUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(httpPort));
    c.setPreviewArea(QSizeF(320, 460));
    c.addListener();
    c.PreviewCam();
    c.btFuncLiveHandle();
    if (!QTest::qWaitFor([&] { return c.state() == live::LiveController::State::Broadcasting; }, 10000)) {
        *error = QStringLiteral("the broadcast did not start");
        return {};
    }
    const QString file = c.snapPath();
    QTest::qWait(seconds * 1000);
    c.btFuncLiveHandle();
    c.StopPreviewCam();
    c.removeListener();
    return file;
}
