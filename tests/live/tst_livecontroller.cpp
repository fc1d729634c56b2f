// The broadcast state machine, driven through its parts as the room, the live server and
// the upload service would answer.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/errorinfo.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <QElapsedTimer>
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

// The notices the controller puts in the room chat.
struct NoticeLog {
    QStringList lines;
    QObject receiver;
    NoticeLog()
    {
        core::RoomChatMsgEvent::RoomChatMsgDispatcher().subscribe(&receiver, [this](const core::RoomChatMsgEvent& e) {
            if (e._msg_Type == core::RoomChatMsgEvent::ROOM_CHAT_NOTICE)
                lines << e._msg_Object->msg();
        });
    }
};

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

    // A live connection that fails, is refused or is lost while the user wants to be live:
    // shown, made again after a growing wait, and the broadcast resumes through the
    // snapshot step with fresh sequence headers; the room is not asked again.
    void lostConnectionIsShownAndMadeAgain_data()
    {
        QTest::addColumn<State>("from");
        QTest::addColumn<QString>("code");
        QTest::newRow("refused while connecting") << State::Connecting << QStringLiteral("NetConnection.Connect.Rejected");
        QTest::newRow("failed while connecting") << State::Connecting << QStringLiteral("NetConnection.Connect.Failed");
        QTest::newRow("publish refused") << State::Published << QStringLiteral("NetStream.Publish.BadName");
        QTest::newRow("lost before the snapshot") << State::Published << QStringLiteral("NetConnection.Connect.Closed");
        QTest::newRow("lost while broadcasting") << State::Broadcasting << QStringLiteral("NetConnection.Connect.Closed");
    }
    void lostConnectionIsShownAndMadeAgain()
    {
        QFETCH(State, from);
        QFETCH(QString, code);
        Fixture f;
        f.c->setReconnectDelays(40, 160);
        const NoticeLog log;
        const QStringList& notices = log.lines;
        f.c->btFuncLiveHandle();
        Fixture::slot(800);
        if (from != State::Connecting)
            f.link->status("NetConnection.Connect.Success");
        if (from == State::Broadcasting) {
            f.link->path(QStringLiteral("a.flv"));
            f.uploader->complete();
            QTRY_VERIFY(f.linkLog.video > 2);
        }
        QCOMPARE(f.c->state(), from);

        emit f.link->netStatus(code);
        QCOMPARE(f.c->state(), State::Reconnecting);
        QVERIFY(f.c->bLive());
        QCOMPARE(f.c->liveButtonPicture(), QStringLiteral("btFuncLiveStop"));
        QVERIFY(f.c->liveStatusVisible());
        QCOMPARE(f.c->liveStatusPicture(), QStringLiteral("statusPause"));
        QVERIFY(!f.c->liveStatusText().isEmpty());
        QVERIFY(!f.c->cameraOnStream());
        QCOMPARE(notices, QStringList{LiveController::kLiveLostNotice});
        QVERIFY(f.linkLog.ops.endsWith(QStringLiteral("close")));

        // Attempts that fail again wait longer each time and say nothing new.
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.linkLog.links, 2, 2000);
        const qint64 first = clock.restart();
        f.link->status("NetConnection.Connect.Failed");
        QTRY_COMPARE_WITH_TIMEOUT(f.linkLog.links, 3, 2000);
        const qint64 second = clock.elapsed();
        // Timers never fire early: the second wait is at least double the first delay.
        QVERIFY2(first >= 38 && second >= 78, qPrintable(QStringLiteral("%1 then %2 ms").arg(first).arg(second)));
        QCOMPARE(notices.size(), 1);

        // The third connection takes: publish, snapshot, then media with new headers.
        const int videoBefore = f.linkLog.video;
        const int metaBefore = int(f.linkLog.ops.count(QStringLiteral("meta")));
        f.link->status("NetConnection.Connect.Success");
        QCOMPARE(f.c->state(), State::Published);
        f.link->path(QStringLiteral("b.flv"));
        QCOMPARE(f.c->snapPath(), QStringLiteral("b.flv"));
        f.uploader->complete();
        QCOMPARE(f.c->state(), State::Broadcasting);
        QTRY_VERIFY(f.linkLog.video > videoBefore + 2);
        QCOMPARE(f.linkLog.ops.count(QStringLiteral("meta")), metaBefore + 1);
        QCOMPARE(notices, (QStringList{LiveController::kLiveLostNotice, LiveController::kLiveResumedNotice}));
        QCOMPARE(f.c->reconnectAttempts(), 0);
        QCOMPARE(f.roomCalls.count(), 1);  // only the first applyLive
    }

    void reconnectionWaits_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("first") << 0 << 1000;
        QTest::newRow("second") << 1 << 2000;
        QTest::newRow("third") << 2 << 4000;
        QTest::newRow("fifth") << 4 << 16000;
        QTest::newRow("capped") << 5 << 30000;
        QTest::newRow("long after") << 40 << 30000;
    }
    void reconnectionWaits()
    {
        QFETCH(int, attempt);
        QFETCH(int, waitMs);
        Fixture f;
        QCOMPARE(f.c->reconnectDelayMs(attempt), waitMs);
    }

    // The user's stop ends the attempts: no connection is made afterwards.
    void stopDuringTheWaitEndsTheAttempts()
    {
        Fixture f;
        f.c->setReconnectDelays(50, 50);
        f.toBroadcasting();
        f.link->status("NetConnection.Connect.Closed");
        QCOMPARE(f.c->state(), State::Reconnecting);
        f.c->btFuncLiveHandle();
        QCOMPARE(f.c->state(), State::Idle);
        QCOMPARE(f.roomCalls.last().op, QStringLiteral("stopLive"));
        QTest::qWait(300);
        QCOMPARE(f.linkLog.links, 1);
        QCOMPARE(f.c->state(), State::Idle);
        // Also when the stop falls while an attempt is connecting.
        Fixture g;
        g.c->setReconnectDelays(20, 20);
        g.toPublished();
        g.link->status("NetConnection.Connect.Closed");
        QTRY_COMPARE(g.linkLog.links, 2);
        g.c->stopLive();
        QCOMPARE(g.c->state(), State::Idle);
        QVERIFY(g.linkLog.ops.endsWith(QStringLiteral("close")));  // the attempt is given up
        QTest::qWait(150);
        QCOMPARE(g.linkLog.links, 2);
    }

    // Back in the room after a lost room connection: a broadcast in progress asks for its
    // slot again, and the grant connects at once instead of waiting out the back-off.
    void rejoinedRoomAsksForTheSlotAgain()
    {
        Fixture f;
        f.c->setReconnectDelays(60000, 60000);
        auto rejoined = [] {
            ChatActionEvent::ChatActionDispatcher().send(
                ChatActionEvent(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_REJOINED));
        };
        rejoined();
        QVERIFY(f.roomCalls.isEmpty());  // nothing live: nothing to ask for
        f.toBroadcasting();
        f.link->status("NetConnection.Connect.Closed");
        rejoined();
        QCOMPARE(f.roomCalls.size(), 2);
        QCOMPARE(f.roomCalls.last().op, QStringLiteral("applyLive"));
        QCOMPARE(f.linkLog.links, 1);
        Fixture::slot(800);
        QCOMPARE(f.linkLog.links, 2);
        f.link->status("NetConnection.Connect.Success");
        QCOMPARE(f.c->state(), State::Published);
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

    // A failed snapshot upload is tried again; after the last failure the camera and the
    // microphone go on anyway (with a notice), and a later success attaches without one.
    void failedUploadIsRetriedThenMediaGoesOn_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("notice");
        QTest::newRow("one failure, then uploaded") << 1 << false;
        QTest::newRow("every attempt fails") << LiveController::kUploadAttempts << true;
    }
    void failedUploadIsRetriedThenMediaGoesOn()
    {
        QFETCH(int, failures);
        QFETCH(bool, notice);
        Fixture f;
        f.c->setReconnectDelays(20, 40);
        const NoticeLog log;
        const QStringList& notices = log.lines;
        f.toPublished();
        f.link->path(QStringLiteral("p.flv"));
        for (int i = 0; i < failures; ++i) {
            QCOMPARE(f.uploader->urls.size(), i + 1);
            QCOMPARE(f.c->state(), State::Published);
            f.uploader->fail();
            if (i + 1 < LiveController::kUploadAttempts)
                QTRY_COMPARE(f.uploader->urls.size(), i + 2);
        }
        if (!notice)
            f.uploader->complete();
        QCOMPARE(f.c->state(), State::Broadcasting);
        QVERIFY(!f.c->previewBusy());
        QVERIFY(f.c->cameraOnStream() && f.c->microphoneOnStream());
        QCOMPARE(f.uploader->bodies.size(), std::min(failures + 1, LiveController::kUploadAttempts));
        QCOMPARE(f.uploader->bodies.first(), f.uploader->bodies.last());  // the same picture
        QCOMPARE(notices, notice ? QStringList{LiveController::kSnapshotFailedNotice} : QStringList{});
        QTRY_VERIFY(f.linkLog.video > 2);
        // Nothing is tried after the stream is on.
        QTest::qWait(100);
        QCOMPARE(f.uploader->urls.size(), std::min(failures + 1, LiveController::kUploadAttempts));
    }

    // A failure after the user stopped does nothing.
    void uploadFailureAfterTheStopIsIgnored()
    {
        Fixture f;
        f.c->setReconnectDelays(10, 10);
        f.toPublished();
        f.link->path(QStringLiteral("p.flv"));
        f.c->stopLive();
        f.uploader->fail();
        QTest::qWait(60);
        QCOMPARE(f.uploader->urls.size(), 1);
        QCOMPARE(f.c->state(), State::Idle);
        QVERIFY(!f.c->cameraOnStream());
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

    // While published (before the snapshot upload) the camera is not yet on the stream; a
    // switch then puts the new camera on it, as it does for any switch while live.
    void cameraSwitchWhilePublishedAttachesTheCamera()
    {
        Fixture f(2);
        f.toPublished();
        QVERIFY(!f.c->cameraOnStream());
        f.c->camSwitchHandle();
        QCOMPARE(f.c->camName(), 1u);
        QVERIFY(f.c->cameraOnStream());
        QVERIFY(!f.c->microphoneOnStream());
        QTRY_VERIFY(f.linkLog.video > 2);
        QCOMPARE(f.linkLog.firstVideo[0].left(2), QByteArray("\x17\x00", 2));
        // The snapshot upload then adds the microphone and keeps the one encoder running.
        f.link->path(QStringLiteral("p.flv"));
        f.uploader->complete();
        QVERIFY(f.c->microphoneOnStream());
        QCOMPARE(f.linkLog.ops.count(QStringLiteral("meta")), 1);
        // Not live: a switch changes only the preview.
        Fixture g(2);
        g.c->camSwitchHandle();
        QVERIFY(!g.c->cameraOnStream());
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
