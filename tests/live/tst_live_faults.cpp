// Broadcasting and the room session under network faults: the development back end runs as
// a process, and a fault proxy of ours sits between the application's parts and it, cutting,
// refusing or stalling connections on command. The recordings are checked with ffprobe and
// decoded with ffmpeg.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <vexilon/broadcast/mobileview.h>
#include <vexilon/chat/roomchat.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/commandnotifyevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/signin/logincontroller.h>

#include "e2e_support.h"
#include "faultproxy.h"

using namespace vexilon;
using core::ChatActionEvent;
using State = live::LiveController::State;

namespace {

// A web server that answers every request with one status line, or a closed port.
class FixedHttpServer : public QObject {
public:
    int status = 500;
    int requests = 0;
    QTcpServer server;
    FixedHttpServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray in = s->readAll();
                    buffered_ += in;
                    // Answer once the headers and the announced body are in.
                    const qsizetype end = buffered_.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const qsizetype lenAt = buffered_.toLower().indexOf("content-length:");
                    const qsizetype len = lenAt < 0 ? 0 : buffered_.mid(lenAt + 15, buffered_.indexOf("\r\n", lenAt) - lenAt - 15).trimmed().toLongLong();
                    if (buffered_.size() < end + 4 + len)
                        return;
                    buffered_.clear();
                    ++requests;
                    s->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server.serverPort()); }

private:
    QByteArray buffered_;
};

QStringList chatLines(chat::RoomChat& rc)
{
    QStringList out;
    auto* model = rc.txtVd();
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->plainText(i);
    return out;
}

}  // namespace

class LiveFaultsTest : public QObject {
    Q_OBJECT

    e2e::DevServer server_;
    session::ChatClass* chat_ = nullptr;
    std::unique_ptr<e2e::FaultProxy> roomProxy_;

    QString roomUrl() const { return QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(roomProxy_->port()); }

    bool signIn() { return e2e::signIn(chat_, server_, roomUrl()); }

    std::unique_ptr<live::LiveController> makeController(quint16 livePort, const QString& uploadUrl = QString())
    {
        auto c = std::make_unique<live::LiveController>(live::applicationParts());
        c->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(livePort));
        c->setUploadUrl(uploadUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server_.httpPort)
                                            : uploadUrl);
        c->setReconnectDelays(250, 1000);
        c->setPreviewArea(QSizeF(320, 460));
        c->addListener();
        c->PreviewCam();
        return c;
    }

    // Both the ffprobe view and a full decode of a finished recording.
    void checkRecording(const QString& file, double minSeconds)
    {
        QVERIFY2(QTest::qWaitFor([&] { return e2e::finishedRecording(file); }, 15000), qPrintable(file));
        const e2e::Recording r = e2e::summarise(e2e::probe(file));
        QCOMPARE(r.videoCodec, QStringLiteral("h264"));
        QCOMPARE(r.audioCodec, QStringLiteral("aac"));
        QVERIFY2(r.duration >= minSeconds, qPrintable(QStringLiteral("%1: %2 s").arg(file).arg(r.duration)));
        const QString errors = e2e::decodeErrors(file);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

private slots:
    void initTestCase()
    {
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
        QVERIFY(server_.start());
        roomProxy_ = std::make_unique<e2e::FaultProxy>();
        QVERIFY(roomProxy_->listen(server_.rtmpPort));
        chat_ = session::ChatClass::getInstance();
        chat_->setLiveQuality(3);
        chat_->setRejoinDelays(250, 1000);
    }

    void init()
    {
        roomProxy_->setRefusing(false);
        if (!chat_->isSignedIn())
            QVERIFY(signIn());
    }

    void cleanupTestCase()
    {
        if (chat_)
            chat_->ChatLogout();
    }

    // The live connection is lost while broadcasting, cut (the peer closes) or stalled (the
    // path goes dead without a word, which only the application's own watch finds: nothing
    // leaves its socket): the broadcaster sees it on the status and in the chat, the
    // connection is made again, the back end records a second file, and the recordings
    // decode without an error.
    void lostLiveConnectionIsMadeAgain_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("cut") << false;
        QTest::newRow("stalled") << true;
    }
    void lostLiveConnectionIsMadeAgain()
    {
        QFETCH(bool, stall);
        e2e::FaultProxy liveProxy;
        QVERIFY(liveProxy.listen(server_.rtmpPort));
        chat::RoomChat roomChat;
        roomChat.addListenter();
        auto c = makeController(liveProxy.port());
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 10000);
        const QString first = c->snapPath();
        QTest::qWait(3000);

        // Every state passed through: the way back may be quick once the back end has let go
        // of the old stream.
        QList<State> states;
        bool shownWhileReconnecting = false;
        QObject::connect(c.get(), &live::LiveController::stateChanged, c.get(), [&] {
            states << c->state();
            if (c->state() == State::Reconnecting)
                shownWhileReconnecting = c->bLive() && c->liveStatusVisible();
        });
        if (stall) {
            liveProxy.stallOpenConnections();
            // Found by the link's stall time (10 s) once its buffers are full, not at once.
            QTest::qWait(3000);
            QCOMPARE(c->state(), State::Broadcasting);
        } else {
            liveProxy.cutAll();
        }
        QTRY_VERIFY_WITH_TIMEOUT(states.contains(State::Reconnecting), stall ? 20000 : 5000);
        QVERIFY(shownWhileReconnecting);
        QVERIFY(chatLines(roomChat).join(u'\n').contains(live::LiveController::kLiveLostNotice));

        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 15000);
        const QString second = c->snapPath();
        QVERIFY(second != first);
        QVERIFY(chatLines(roomChat).join(u'\n').contains(live::LiveController::kLiveResumedNotice));
        QTest::qWait(3000);
        QVERIFY(c->sentKbps() > 0);
        // The figure is of media, not of the new stream's sequence headers (which carry no
        // capture time).
        if (!stall)
            QVERIFY2(c->maxSendDelayMs() < 5000, qPrintable(QString::number(c->maxSendDelayMs())));
        c->btFuncLiveHandle();
        QCOMPARE(c->state(), State::Idle);

        // About 3 s each; a loaded machine starts the encoder late. A stalled recording ends
        // where the path died, which may be inside a tag.
        const QDir media(server_.mediaDir());
        if (!stall)
            checkRecording(media.filePath(first), 1.0);
        checkRecording(media.filePath(second), 1.0);
    }

    // The live server cannot be reached: attempts follow one another with growing waits,
    // and the user's stop ends them.
    void stopDuringTheWaitEndsTheAttempts()
    {
        e2e::FaultProxy liveProxy;
        QVERIFY(liveProxy.listen(server_.rtmpPort));
        liveProxy.setRefusing(true);
        auto c = makeController(liveProxy.port());
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Reconnecting, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(liveProxy.connectionsAccepted() >= 3, 5000);
        QVERIFY(c->reconnectAttempts() >= 2);
        c->btFuncLiveHandle();
        QCOMPARE(c->state(), State::Idle);
        const int attempts = liveProxy.connectionsAccepted();
        QTest::qWait(2500);  // more than the longest wait
        QCOMPARE(liveProxy.connectionsAccepted(), attempts);
    }

    // The upload service fails every snapshot: after the retries the camera and the
    // microphone go on anyway, and the back end records them.
    void failingSnapshotUploadStillBroadcasts()
    {
        FixedHttpServer upload;
        upload.status = 500;
        auto c = makeController(server_.rtmpPort, upload.url());
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Published, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 10000);
        QCOMPARE(upload.requests, live::LiveController::kUploadAttempts);
        QVERIFY(!c->previewBusy());
        QTest::qWait(2500);
        const QString rec = QDir(server_.mediaDir()).filePath(c->snapPath());
        c->btFuncLiveHandle();
        checkRecording(rec, 1.5);
    }

    // The application's own uploader tells success from each kind of failure.
    void snapshotUploaderOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("refused connection") << 0 << false;
    }
    void snapshotUploaderOutcomes()
    {
        QFETCH(int, status);
        QFETCH(bool, ok);
        FixedHttpServer web;
        web.status = status;
        const QUrl url = status == 0 ? QUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php?parameter=a.flv").arg(e2e::freePort()))
                                     : QUrl(web.url() + QStringLiteral("?parameter=a.flv"));
        live::HttpSnapshotUploader uploader;
        QSignalSpy completed(&uploader, &live::SnapshotUploader::completed);
        QSignalSpy failed(&uploader, &live::SnapshotUploader::failed);
        uploader.upload(url, QByteArray(2048, 'j'));
        QTRY_COMPARE_WITH_TIMEOUT(completed.size() + failed.size(), 1, 10000);
        QCOMPARE(completed.size(), ok ? 1 : 0);
        if (!ok)
            QVERIFY2(!failed.first().first().toString().isEmpty(), "a failure says why");
        QTest::qWait(100);
        QCOMPARE(completed.size() + failed.size(), 1);
        if (status != 0)
            QCOMPARE(web.requests, 1);
    }

    // The room connection is lost while broadcasting, cut or stalled (found when the server
    // answers no ping): the notice, then the session comes back with its key, the online list
    // is rebuilt, chat reaches another user again, and the broadcast asks for its slot again
    // and goes on in a new recording.
    void lostRoomConnectionRejoinsAndResumes_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("cut") << false;
        QTest::newRow("stalled") << true;
    }
    void lostRoomConnectionRejoinsAndResumes()
    {
        QFETCH(bool, stall);
        e2e::Viewer viewer;
        QVERIFY(viewer.registerAndEnter(server_.rtmpPort, server_.demoId));
        QTRY_VERIFY_WITH_TIMEOUT(chat_->getOnlineList() && chat_->getOnlineList()->count() == 2, 5000);
        chat::RoomChat roomChat;
        roomChat.addListenter();
        QStringList notices;
        QObject ctx;
        core::CommandNotifyEvent::ChatCommandNotifyEventDispatcher().subscribe(
            &ctx, [&](const core::CommandNotifyEvent& e) { notices << e._notifyMsg; });
        const QDir media(server_.mediaDir());
        const auto recordings = [&] { return media.entryList({QStringLiteral("rec_*.flv")}).size(); };
        const qsizetype before = recordings();
        auto c = makeController(server_.rtmpPort);
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 10000);
        const QString first = c->snapPath();
        QTest::qWait(3000);

        QList<State> states;
        QObject::connect(c.get(), &live::LiveController::stateChanged, c.get(), [&] { states << c->state(); });
        if (stall)
            roomProxy_->stallOpenConnections();
        else
            roomProxy_->cutAll();
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), stall ? session::ChatClass::kRoomSilenceTimeoutMs + 10000 : 5000);
        QCOMPARE(notices.first(), core::CommandNotifyEvent::ROOM_CONNECTION_LOST);
        QVERIFY(chatLines(roomChat).join(u'\n').contains(session::ChatClass::kRoomLostNotice));
        QCOMPARE(chat_->roomStatus(), QStringLiteral("IN"));
        // The back end frees the slot of a user who left, and ends the stream with it.
        QTRY_VERIFY_WITH_TIMEOUT(states.contains(State::Reconnecting), 10000);

        QTRY_VERIFY_WITH_TIMEOUT(!chat_->isRejoining() && chat_->isRoomSynchronised(), 10000);
        QVERIFY(chatLines(roomChat).join(u'\n').contains(session::ChatClass::kRoomBackNotice));
        QTRY_COMPARE_WITH_TIMEOUT(chat_->getOnlineList()->count(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 15000);
        QVERIFY(c->snapPath() != first);

        // Chat works both ways again.
        const QString mine = QStringLiteral("回来了 %1").arg(QDateTime::currentMSecsSinceEpoch());
        roomChat.chatSendHandle(mine);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.lines.contains(mine), 5000);
        const QString theirs = QStringLiteral("欢迎回来 %1").arg(QDateTime::currentMSecsSinceEpoch());
        viewer.say(theirs);
        QTRY_VERIFY_WITH_TIMEOUT(chatLines(roomChat).join(u'\n').contains(theirs), 5000);

        QTest::qWait(2000);
        const QString second = c->snapPath();
        c->btFuncLiveHandle();
        // One recording before the cut and one after, nothing started in between.
        QCOMPARE(recordings(), before + 2);
        // The first recording ends when the back end frees the slot; on a loaded machine
        // the last tags before the cut may still have been on their way.
        checkRecording(media.filePath(first), 0.5);
        checkRecording(media.filePath(second), 0.5);
    }

    // The session key is no longer valid when the connection comes back (the account signed
    // in elsewhere meanwhile): the session ends, the broadcast screen goes back to the login
    // screen, and the login screen says why.
    void refusedRejoinReturnsToTheLoginScreen()
    {
        broadcast::MobileViewController screen;
        screen.addListenter();
        QSignalSpy toLogin(&screen, &broadcast::MobileViewController::showLoginView);
        QVERIFY(!chat_->sessionEndNotice().size());

        roomProxy_->setRefusing(true);
        roomProxy_->cutAll();
        QTRY_VERIFY_WITH_TIMEOUT(chat_->isRejoining(), 5000);
        // Signed in elsewhere: the back end gives that sign-in a new key.
        e2e::Viewer other;
        other.nc.setClient([&](const QString& method, const amf0::Array& args) {
            if (method == QLatin1String("showLoginLiveMsg") && !args.empty() && args[0].toString() == "success")
                other.in = true;
            return amf0::Value();
        });
        QTest::qWait(300);  // the back end has seen the old connection go
        other.nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(server_.rtmpPort).arg(server_.demoId),
                           {amf0::Value::number(server_.demoId), amf0::Value::string(e2e::Viewer::md5Hex(server_.password).toStdString()),
                            amf0::Value::boolean(true), amf0::Value::boolean(true), amf0::Value::string("PC")});
        QTRY_VERIFY_WITH_TIMEOUT(other.in, 10000);
        other.nc.close();
        QTest::qWait(300);
        roomProxy_->setRefusing(false);

        QTRY_COMPARE_WITH_TIMEOUT(toLogin.size(), 1, 10000);
        QCOMPARE(chat_->roomStatus(), QStringLiteral("OUT"));
        QVERIFY(!chat_->hasRoomConnection());
        QCOMPARE(chat_->sessionEndNotice(), ChatActionEvent::LIVELOGIN_CLOSED_DESC);
        signin::LoginController login;
        login.initialise(false);
        QCOMPARE(login.sessionNotice(), ChatActionEvent::LIVELOGIN_CLOSED_DESC);
        const int attempts = roomProxy_->connectionsAccepted();
        QTest::qWait(1500);
        QCOMPARE(roomProxy_->connectionsAccepted(), attempts);
    }
};

QTEST_MAIN(LiveFaultsTest)
#include "tst_live_faults.moc"
