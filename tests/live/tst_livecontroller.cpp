// The broadcast state machine, driven through its parts as the room, the live server and
// the upload service would answer.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/errorinfo.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/sources.h>

#include "liveparts_testing.h"

using namespace vexilon;
using namespace vexilon::live;
using namespace vexilon::live::testing;
using core::ChatActionEvent;
using State = LiveController::State;

namespace {

struct Fixture {
    QList<RoomCall> roomCalls;
    LinkLog linkLog;
    TestRoom* room = nullptr;
    TestUploader* uploader = nullptr;
    TestDevices* devices = nullptr;
    TestLink* link = nullptr;  // the latest one made
    std::unique_ptr<LiveController> c;

    explicit Fixture(int cameras = 2, bool microphone = true, quint32 quality = 3)
    {
        LiveParts p;
        auto r = std::make_unique<TestRoom>(&roomCalls);
        r->quality = quality;
        room = r.get();
        p.room = std::move(r);
        p.linkFactory = [this] {
            auto l = std::make_unique<TestLink>(&linkLog);
            link = l.get();
            return l;
        };
        auto u = std::make_unique<TestUploader>();
        uploader = u.get();
        p.uploader = std::move(u);
        auto d = std::make_unique<TestDevices>();
        d->cameras = cameras;
        d->microphone = microphone;
        devices = d.get();
        p.devices = std::move(d);
        c = std::make_unique<LiveController>(std::move(p));
        c->setPreviewArea(QSizeF(320, 460));
        c->addListener();
        c->PreviewCam();
    }

    static void slot(quint32 user, bool old = false)
    {
        auto info = QSharedPointer<core::LiveVideoInfo>::create(user, user, 1, old, QDateTime::currentDateTimeUtc());
        ChatActionEvent::ChatActionDispatcher().send(ChatActionEvent(
            ChatActionEvent::ACTION_VIDEOLIVESTATUS, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO, std::nullopt, info));
    }

    void toPublished()
    {
        c->btFuncLiveHandle();
        slot(room->own);
        link->status("NetConnection.Connect.Success");
    }

    void toBroadcasting()
    {
        toPublished();
        link->path(QStringLiteral("800/20261223-001.flv"));
        uploader->complete();
    }
};

}  // namespace

class LiveControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init() { media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated); }

    void startsIdleWithTheStoredClass()
    {
        Fixture f(2, true, 2);
        QCOMPARE(f.c->state(), State::Idle);
        QCOMPARE(f.c->qualityRank(), 2u);
        QCOMPARE(f.c->qualityClass(), QStringLiteral("qualityMiddleClass"));
        QCOMPARE(f.c->liveButtonPicture(), QStringLiteral("btFuncLiveStart"));
        QVERIFY(f.c->liveStatusVisible());
        QVERIFY(!f.c->titleBusy());
        QCOMPARE(f.c->camWidth(), 150u);
        QCOMPARE(f.c->camHeight(), 200u);
        QCOMPARE(f.c->frameRate(), 10);
        QVERIFY(f.c->camera() && f.c->camera()->isActive());
        QTRY_VERIFY(!f.c->previewFrame().isNull());
        QCOMPARE(f.c->previewFrame().size(), QSize(200, 150));  // sensor orientation
    }

    void goingLiveStepByStep()
    {
        Fixture f;
        QSignalSpy titleAsked(f.c.get(), &LiveController::videoTitleRequested);
        QList<quint32> setEvents;
        QObject receiver;
        core::SetEvent::setDispatcher().subscribe(&receiver, [&](const core::SetEvent& e) { setEvents << e._setKind; });

        // Live button: ask the room for slot 1.
        f.c->btFuncLiveHandle();
        QCOMPARE(f.c->state(), State::Requested);
        QVERIFY(f.c->previewBusy());
        QCOMPARE(f.c->liveLayout(), 0.0);
        QCOMPARE(f.roomCalls.size(), 1);
        QCOMPARE(f.roomCalls[0].op, QStringLiteral("applyLive"));
        QCOMPARE(f.roomCalls[0].user, 800u);
        QCOMPARE(f.roomCalls[0].slot, 1u);
        QVERIFY(!f.c->bLive());
        QVERIFY(!f.c->microphone());

        // The room grants it (an old change counts as well): microphone, then the connection.
        Fixture::slot(800, true);
        QCOMPARE(f.c->state(), State::Connecting);
        QVERIFY(f.c->microphone());
        QCOMPARE(f.c->microphone()->gain(), 80);
        QCOMPARE(f.c->microphone()->silenceLevel(), 0);
        QCOMPARE(f.linkLog.ops, QStringList{QStringLiteral("connect")});
        QCOMPARE(f.linkLog.url, f.c->liveApp());
        QVERIFY(f.c->liveApp().startsWith(QStringLiteral("rtmp://")) && f.c->liveApp().endsWith(QStringLiteral("/MobileLive")));
        QVERIFY(f.linkLog.flag);
        QCOMPARE(f.linkLog.kind, f.c->clientKind());

        // Only the success status publishes.
        f.link->status("NetConnection.Connect.Rejected");
        QCOMPARE(f.c->state(), State::Connecting);
        f.link->status("NetConnection.Connect.Success");
        QCOMPARE(f.c->state(), State::Published);
        QVERIFY(f.c->bLive());
        QCOMPARE(f.c->liveButtonPicture(), QStringLiteral("btFuncLiveStop"));
        QVERIFY(!f.c->liveStatusVisible());
        QVERIFY(f.c->titleBusy());
        QCOMPARE(f.linkLog.ops.last(), QStringLiteral("publish 800 live"));

        // Nothing on the stream until the snapshot is uploaded.
        QTest::qWait(250);
        QCOMPARE(f.linkLog.video + f.linkLog.audio, 0);
        QVERIFY(!f.linkLog.ops.contains(QStringLiteral("meta")));

        const QString path = QStringLiteral("800/rec 1.flv");
        f.link->path(path);
        QCOMPARE(f.c->snapPath(), path);
        QCOMPARE(f.uploader->urls.size(), 1);
        QCOMPARE(f.uploader->urls[0], LiveController::snapshotUploadUrl(f.c->uploadUrl(), path));
        QVERIFY(f.c->uploadUrl().endsWith(QStringLiteral("/Mobile/upload_recordsnap.php")));
        QImage snap;
        QVERIFY(snap.loadFromData(f.uploader->bodies[0], "JPEG"));
        QCOMPARE(snap.size(), QSize(320, 460));
        QCOMPARE(f.linkLog.video, 0);

        f.uploader->complete();
        QCOMPARE(f.c->state(), State::Broadcasting);
        QVERIFY(!f.c->previewBusy());
        QVERIFY(f.c->cameraOnStream() && f.c->microphoneOnStream());
        QTRY_VERIFY(f.linkLog.video >= 3 && f.linkLog.audio >= 3);
        QCOMPARE(f.linkLog.ops.last(), QStringLiteral("meta"));
        QCOMPARE(f.linkLog.firstVideo[0].left(2), QByteArray("\x17\x00", 2));
        QCOMPARE(f.linkLog.firstVideo[1].left(2), QByteArray("\x17\x01", 2));
        QCOMPARE(f.linkLog.firstAudio[0].left(2), QByteArray("\xAF\x00", 2));

        // Stop from the live button: the room is told, stream and connection closed,
        // the recording title panel asked for.
        f.c->btFuncLiveHandle();
        QCOMPARE(f.c->state(), State::Idle);
        QVERIFY(!f.c->bLive());
        QCOMPARE(f.c->liveButtonPicture(), QStringLiteral("btFuncLiveStart"));
        QVERIFY(f.c->liveStatusVisible());
        QVERIFY(!f.c->titleBusy());
        QCOMPARE(f.c->liveLayout(), 1.0);
        QCOMPARE(f.roomCalls.last().op, QStringLiteral("stopLive"));
        QCOMPARE(f.roomCalls.last().user, 800u);
        QCOMPARE(f.roomCalls.last().slot, 1u);
        QCOMPARE(f.linkLog.ops.mid(f.linkLog.ops.size() - 2), QStringList({QStringLiteral("closeStream"), QStringLiteral("close")}));
        QCOMPARE(titleAsked.size(), 1);
        QCOMPARE(setEvents, QList<quint32>{core::SetEvent::SET_VIDEOTITLE});
        QCOMPARE(f.c->snapPath(), path);  // kept for the title panel
        QVERIFY(!f.c->cameraOnStream());
        QVERIFY(f.c->camera() && f.c->camera()->isActive());  // the preview goes on
        const int sent = f.linkLog.video;
        QTest::qWait(300);
        QCOMPARE(f.linkLog.video, sent);
    }

    // Notifications that must not start anything.
    void ignoredNotifications_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<quint32>("user");
        QTest::newRow("another user's slot") << ChatActionEvent::ACTION_VIDEOLIVESTATUS << ChatActionEvent::VIDEOSTATUS_LIVEVIDEO << 801u;
        QTest::newRow("own slot freed") << ChatActionEvent::ACTION_VIDEOLIVESTATUS << ChatActionEvent::VIDEOSTATUS_STOPVIDEO << 800u;
        QTest::newRow("refusal") << ChatActionEvent::ACTION_VIDEOLIVESTATUS << ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR << 0u;
        QTest::newRow("other kind") << ChatActionEvent::ACTION_USERSTATUS << ChatActionEvent::VIDEOSTATUS_LIVEVIDEO << 800u;
    }
    void ignoredNotifications()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, code);
        QFETCH(quint32, user);
        Fixture f;
        f.c->btFuncLiveHandle();
        QSharedPointer<core::Record> obj;
        if (code == ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR) {
            auto e = QSharedPointer<core::ErrorInfo>::create();
            e->setErrorCode(3);
            obj = e;
        } else {
            obj = QSharedPointer<core::LiveVideoInfo>::create(user, user, 1, false, QDateTime::currentDateTimeUtc());
        }
        ChatActionEvent::ChatActionDispatcher().send(ChatActionEvent(kind, code, std::nullopt, obj));
        QCOMPARE(f.c->state(), State::Requested);
        QCOMPARE(f.linkLog.links, 0);
        QVERIFY(!f.c->microphone());
        QVERIFY(f.c->previewBusy());
        // Pressing again while not live asks again.
        f.c->btFuncLiveHandle();
        QCOMPARE(f.roomCalls.size(), 2);
        QCOMPARE(f.roomCalls[1].op, QStringLiteral("applyLive"));
    }

    void ownSlotWithoutPressStartsTheConnection()
    {
        Fixture f;
        Fixture::slot(800);
        QCOMPARE(f.c->state(), State::Connecting);
        QCOMPARE(f.linkLog.links, 1);
        // Reported again while connecting: the connection is kept.
        Fixture::slot(800);
        QCOMPARE(f.linkLog.links, 1);
        // After a failure the next grant connects afresh.
        f.link->status("NetConnection.Connect.Failed");
        Fixture::slot(800);
        QCOMPARE(f.linkLog.links, 2);
    }

    // A broadcast whose connection was lost, granted again: the old stream is ended and
    // the new one starts without media, as the first one did.
    void grantAfterALostConnectionStartsOver()
    {
        Fixture f;
        f.toBroadcasting();
        QTRY_VERIFY(f.linkLog.video > 2);
        f.link->status("NetConnection.Connect.Closed");
        QCOMPARE(f.c->state(), State::Broadcasting);  // a lost connection is not reported
        Fixture::slot(800);
        QCOMPARE(f.linkLog.links, 2);
        QCOMPARE(f.c->state(), State::Connecting);
        QVERIFY(!f.c->bLive());
        QVERIFY(!f.c->cameraOnStream());
        QVERIFY(f.linkLog.ops.contains(QStringLiteral("closeStream")));
        const int sent = f.linkLog.video;
        f.link->status("NetConnection.Connect.Success");
        QCOMPARE(f.c->state(), State::Published);
        QTest::qWait(300);
        QCOMPARE(f.linkLog.video, sent);
        QCOMPARE(f.roomCalls.count(), 1);  // only the first applyLive; no stopLive
    }

    void noCameraNoConnection()
    {
        Fixture f(0);
        QVERIFY(!f.c->hasCamera());
        QVERIFY(!f.c->camera());
        f.c->btFuncLiveHandle();
        Fixture::slot(800);
        QCOMPARE(f.linkLog.links, 0);
    }

    void stopBeforeUploadAttachesNothing()
    {
        Fixture f;
        f.toPublished();
        f.link->path(QStringLiteral("p.flv"));
        f.c->stopLive();
        QCOMPARE(f.roomCalls.last().op, QStringLiteral("stopLive"));
        f.uploader->complete();
        QCOMPARE(f.c->state(), State::Idle);
        QVERIFY(!f.c->cameraOnStream());
        QVERIFY(f.c->previewBusy());  // only a completed upload while live hides it
        QTest::qWait(200);
        QCOMPARE(f.linkLog.video + f.linkLog.audio, 0);
    }

    void failedUploadLeavesThePublishedStreamEmpty()
    {
        Fixture f;
        f.toPublished();
        f.link->path(QStringLiteral("p.flv"));
        // No completion arrives.
        QTest::qWait(200);
        QCOMPARE(f.c->state(), State::Published);
        QVERIFY(f.c->previewBusy());
        QCOMPARE(f.linkLog.video, 0);
    }

    // The recording path goes into the query as it came; what would end or split the
    // query value is escaped, so the upload service reads back exactly that path.
    void snapshotAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("rec_800_20261223_ab12.flv")
                               << QStringLiteral("http://h:1/Mobile/upload_recordsnap.php?parameter=rec_800_20261223_ab12.flv");
        QTest::newRow("folders") << QStringLiteral("800/2026/rec-1.flv")
                                 << QStringLiteral("http://h:1/Mobile/upload_recordsnap.php?parameter=800/2026/rec-1.flv");
        QTest::newRow("query characters") << QStringLiteral("a b&c=d#e+f%g")
                                          << QStringLiteral("http://h:1/Mobile/upload_recordsnap.php?parameter=a%20b%26c%3Dd%23e%2Bf%25g");
    }
    void snapshotAddress()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QUrl url = LiveController::snapshotUploadUrl(QStringLiteral("http://h:1/Mobile/upload_recordsnap.php"), path);
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).mid(10).toLatin1()), path);
    }

    void stopWithNothingLiveStillTellsTheRoom()
    {
        Fixture f;
        f.c->stopLive();
        QCOMPARE(f.roomCalls.size(), 1);
        QCOMPARE(f.roomCalls[0].op, QStringLiteral("stopLive"));
        QCOMPARE(f.c->state(), State::Idle);
    }

    void mutingBeforeTheMicrophoneExists()
    {
        Fixture f;
        f.c->btFuncAudioHandle();
        QVERIFY(!f.c->bSendAudio());
        QCOMPARE(f.c->audioPicture(), QStringLiteral("btFuncAudioClose"));
        QVERIFY(!f.c->microphone());
        f.toPublished();
        QCOMPARE(f.c->microphone()->gain(), 80);  // opened with the standard settings
        f.link->path(QStringLiteral("p.flv"));
        f.uploader->complete();
        QCOMPARE(f.c->microphone()->gain(), 0);   // the flag decides once attached
        f.c->btFuncAudioHandle();
        QCOMPARE(f.c->microphone()->gain(), 80);
        QCOMPARE(f.c->audioPicture(), QStringLiteral("btFuncAudioOpen"));
        QVERIFY(f.c->microphoneOnStream());       // muting never detaches
    }

    void focusFrameRate_data()
    {
        QTest::addColumn<quint32>("cls");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("afterFocus");
        QTest::newRow("low") << 1u << 10 << 10;
        QTest::newRow("middle") << 2u << 10 << 5;
        QTest::newRow("high") << 3u << 5 << 5;
    }
    void focusFrameRate()
    {
        QFETCH(quint32, cls);
        QFETCH(int, before);
        QFETCH(int, afterFocus);
        Fixture f(2, true, cls);
        QCOMPARE(f.c->camera()->frameRate(), before);
        const QSize size = f.c->camera()->captureSize();
        f.c->btFuncFocusHandle();
        QCOMPARE(f.c->camera()->frameRate(), afterFocus);
        QCOMPARE(f.c->camera()->captureSize(), size);
        // Leaving and returning to the live tab restarts the preview with the class's rate.
        f.c->StopPreviewCam();
        f.c->PreviewCam();
        QCOMPARE(f.c->camera()->frameRate(), before);
    }

    void cameraSwitchWithTwoCameras()
    {
        Fixture f(2);
        f.toBroadcasting();
        QTRY_VERIFY(f.linkLog.video > 2);
        f.c->camSwitchHandle();
        QCOMPARE(f.c->camName(), 1u);
        QVERIFY(f.c->camSwitchVisible());
        auto* cam = qobject_cast<media::TestPatternCamera*>(f.c->camera());
        QVERIFY(cam && cam->index() == 1 && cam->isActive());
        QCOMPARE(cam->captureSize(), QSize(240, 320));
        // The new camera is on the stream at once.
        const int sent = f.linkLog.video;
        QTRY_VERIFY(f.linkLog.video > sent + 1);
        f.c->camSwitchHandle();
        QCOMPARE(f.c->camName(), 0u);
    }

    void oneCameraHidesTheSwitchForGood()
    {
        Fixture f(1);
        QVERIFY(f.c->camSwitchVisible());
        f.c->camSwitchHandle();
        QVERIFY(!f.c->camSwitchVisible());
        QCOMPARE(f.c->camName(), 0u);
        f.c->camSwitchHandle();
        f.c->StopPreviewCam();
        f.c->PreviewCam();
        QVERIFY(!f.c->camSwitchVisible());
    }

    void qualityEvents()
    {
        Fixture f(2, true, 3);
        core::QualityEvent::qualitySelectDispatcher().send(core::QualityEvent(1));
        QCOMPARE(f.c->qualityRank(), 1u);
        QCOMPARE(f.c->qualityClass(), QStringLiteral("qualityLowClass"));
        // The camera keeps its settings until the preview starts again.
        QCOMPARE(f.c->camera()->captureSize(), QSize(240, 320));
        f.c->StopPreviewCam();
        f.c->PreviewCam();
        QCOMPARE(f.c->camera()->captureSize(), QSize(150, 200));
        QCOMPARE(f.c->camera()->frameRate(), 10);
        // A class outside 1..3 leaves the badge and the capture size as they were.
        core::QualityEvent::qualitySelectDispatcher().send(core::QualityEvent(7));
        QCOMPARE(f.c->qualityRank(), 7u);
        QCOMPARE(f.c->qualityClass(), QStringLiteral("qualityLowClass"));
        f.c->PreviewCam();
        QCOMPARE(f.c->camera()->captureSize(), QSize(150, 200));
        // After removeListener the events no longer arrive.
        f.c->removeListener();
        core::QualityEvent::qualitySelectDispatcher().send(core::QualityEvent(2));
        QCOMPARE(f.c->qualityRank(), 7u);
    }

    void leavingTheTabKeepsTheBroadcast()
    {
        Fixture f(2, true, 3);
        f.toBroadcasting();
        f.c->StopPreviewCam();
        QVERIFY(!f.c->previewActive());
        QVERIFY(f.c->previewFrame().isNull());
        QVERIFY(f.c->camera() && f.c->camera()->isActive());
        const int sent = f.linkLog.video;
        QTRY_VERIFY(f.linkLog.video > sent + 1);
        // A new class chosen meanwhile takes effect on the running stream on return.
        core::QualityEvent::qualitySelectDispatcher().send(core::QualityEvent(2));
        QCOMPARE(f.c->encoder()->settings().size, QSize(240, 320));
        f.c->PreviewCam();
        QCOMPARE(f.c->camera()->captureSize(), QSize(150, 200));
        QCOMPARE(f.c->encoder()->settings().size, QSize(150, 200));
        QCOMPARE(f.c->state(), State::Broadcasting);
        // The stream goes on in the same timeline, with new sequence headers.
        const int before = f.linkLog.video;
        QTRY_VERIFY(f.linkLog.video > before + 3);
        QCOMPARE(f.linkLog.timeWentBack, 0);
        QCOMPARE(f.linkLog.ops.count(QStringLiteral("meta")), 2);
        // Stopping with the tab left releases the camera.
        f.c->StopPreviewCam();
        f.c->stopLive();
        QVERIFY(!f.c->camera());
    }

    void withoutMicrophoneVideoOnly()
    {
        Fixture f(2, false);
        f.toBroadcasting();
        QVERIFY(!f.c->microphone());
        QTRY_VERIFY(f.linkLog.video > 2);
        QTest::qWait(100);
        QCOMPARE(f.linkLog.audio, 0);
    }
};

QTEST_MAIN(LiveControllerTest)
#include "tst_livecontroller.moc"
