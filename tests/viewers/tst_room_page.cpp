// The room page in headless chromium against the development back end, fed by the app's own
// live path (test-pattern camera, tone microphone): the page plays the broadcast and shows
// the room's chat as text and emoticon pictures; a page opened while the owner is not live
// shows the cover and starts playing by itself when the broadcast begins; a stored video
// plays and seeks.
#include <QGuiApplication>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <vexilon/core/chatmessage.h>
#include <vexilon/core/record.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

#include "e2e_support.h"

using namespace vexilon;
using State = live::LiveController::State;

namespace {

// One scenario of the browser driver: its JSON lines, read as they come.
struct BrowserRun {
    QProcess proc;
    QByteArray pending;
    QString failure;

    bool start(const QStringList& args)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            failure = QStringLiteral("node is not installed");
            return false;
        }
        if (!QFile::exists(QStringLiteral("/usr/lib/chromium/chromium"))) {
            failure = QStringLiteral("chromium is not installed (/usr/lib/chromium/chromium)");
            return false;
        }
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(node, QStringList{QStringLiteral(VEXILON_ROOM_PAGE_DRIVER)} + args);
        if (!proc.waitForStarted(5000)) {
            failure = QStringLiteral("node cannot be started");
            return false;
        }
        return true;
    }
    // The next event named `name`; a "fail" event or the driver's end gives an empty object
    // with failure set.
    QJsonObject waitEvent(const QString& name, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            pending += proc.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
                pending.remove(0, nl + 1);
                const QString event = o.value(QStringLiteral("event")).toString();
                if (event == name)
                    return o;
                if (event == QLatin1String("fail")) {
                    failure = o.value(QStringLiteral("why")).toString();
                    return {};
                }
            }
            if (proc.state() == QProcess::NotRunning && proc.bytesAvailable() == 0) {
                failure = QStringLiteral("the browser driver ended (exit %1)").arg(proc.exitCode());
                return {};
            }
            QTest::qWait(50);
        }
        failure = QStringLiteral("no \"%1\" from the browser within %2 ms").arg(name).arg(timeoutMs);
        return {};
    }
    void tell() { proc.write("go\n"); }
    bool finish()
    {
        proc.closeWriteChannel();
        return QTest::qWaitFor([&] { return proc.state() == QProcess::NotRunning; }, 20000) &&
               proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }
    ~BrowserRun() { e2e::stopProcess(proc); }
};

}  // namespace

class RoomPageTest : public QObject {
    Q_OBJECT

    e2e::DevServer server_;
    session::ChatClass* chat_ = nullptr;
    std::unique_ptr<live::LiveController> live_;
    QString lastRecording_;

    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/live/%2").arg(server_.httpPort).arg(server_.demoId); }

    void goLive()
    {
        live_ = std::make_unique<live::LiveController>(live::applicationParts());
        live_->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server_.rtmpPort));
        live_->setUploadUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server_.httpPort));
        live_->setPreviewArea(QSizeF(320, 460));
        live_->addListener();
        live_->PreviewCam();
        live_->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(live_->state(), State::Broadcasting, 10000);
    }
    void stopLive()
    {
        live_->btFuncLiveHandle();
        QCOMPARE(live_->state(), State::Idle);
        lastRecording_ = live_->snapPath();
        live_.reset();
    }
    // The recording's picture size, as ffprobe reads the file once the server has closed it.
    QSize recordedSize(const QString& name)
    {
        QJsonObject info;
        const QString file = QDir(server_.mediaDir()).filePath(name);
        (void)QTest::qWaitFor([&] { return (info = e2e::probe(file)).value(QStringLiteral("streams")).toArray().size() == 2; }, 15000);
        for (const auto& s : info.value(QStringLiteral("streams")).toArray())
            if (s.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
                return {s.toObject().value(QStringLiteral("width")).toInt(), s.toObject().value(QStringLiteral("height")).toInt()};
        return {};
    }

private slots:
    void initTestCase()
    {
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
        QVERIFY(server_.start());
        chat_ = session::ChatClass::getInstance();
        chat_->setLiveQuality(3);
        QVERIFY(e2e::signIn(chat_, server_, QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server_.rtmpPort)));
        QDir().mkpath(QStringLiteral(VEXILON_SCREENSHOT_DIR));
    }

    void cleanup()
    {
        if (live_ && live_->state() != State::Idle)
            stopLive();
        live_.reset();
    }

    void cleanupTestCase()
    {
        live_.reset();
        if (chat_)
            chat_->ChatLogout();
    }

    void livePagePlaysTheBroadcastAndShowsChatAsText()
    {
        goLive();
        BrowserRun browser;
        const QString marker = QStringLiteral("观众好 <b>粗</b><img src=x onerror=alert(1)> @01[img:3] [img:99]");
        const QString shot = QStringLiteral(VEXILON_SCREENSHOT_DIR "/room-page-live.png");
        QVERIFY2(browser.start({QStringLiteral("live"), pageUrl(), QStringLiteral("观众好"), shot}), qPrintable(browser.failure));
        const QJsonObject playing = browser.waitEvent(QStringLiteral("playing"), 30000);
        QVERIFY2(!playing.isEmpty(), qPrintable(browser.failure));
        qInfo("first frame %d ms after the page loaded", playing.value(QStringLiteral("firstFrameMs")).toInt());

        auto msg = core::makeRecord<core::ChatMessage>();
        msg->setUserid(server_.demoId);
        msg->setMsg(marker);
        msg->setTime(QDateTime::currentDateTimeUtc());
        chat_->sendChatMessage(msg);
        browser.tell();
        const QJsonObject line = browser.waitEvent(QStringLiteral("chat"), 20000);
        QVERIFY2(!line.isEmpty(), qPrintable(browser.failure));
        // The markup of the line reached the page as text: only our own spans and the two
        // emoticons that the set has are elements; an unknown code stays as typed.
        const QString text = line.value(QStringLiteral("text")).toString();
        QVERIFY2(text.contains(QStringLiteral("观众好 <b>粗</b><img src=x onerror=alert(1)> ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("[img:99]")), qPrintable(text));
        QCOMPARE(line.value(QStringLiteral("pictures")).toArray(),
                 (QJsonArray{QStringLiteral("/web/emotion0.gif"), QStringLiteral("/web/emotion3.gif")}));
        QVERIFY(line.value(QStringLiteral("pictureLoaded")).toBool());
        for (const auto& e : line.value(QStringLiteral("elements")).toArray())
            QVERIFY2(e.toString() == QLatin1String("span") || e.toString() == QLatin1String("img"), qPrintable(e.toString()));
        QCOMPARE(line.value(QStringLiteral("online")).toString(), QStringLiteral("1"));
        QVERIFY(browser.finish());
        QVERIFY(QFile::exists(shot));
        stopLive();

        // The page showed the stream's own picture size.
        const QSize size = recordedSize(lastRecording_);
        const QJsonObject after = playing.value(QStringLiteral("after")).toObject();
        QVERIFY(size.isValid());
        QCOMPARE(QSize(after.value(QStringLiteral("width")).toInt(), after.value(QStringLiteral("height")).toInt()), size);
    }

    void pageOfARoomNotLiveShowsTheCoverThenPlaysWhenTheBroadcastStarts()
    {
        QVERIFY(!live_);
        BrowserRun browser;
        QVERIFY2(browser.start({QStringLiteral("offline"), pageUrl()}), qPrintable(browser.failure));
        const QJsonObject offline = browser.waitEvent(QStringLiteral("offline"), 20000);
        QVERIFY2(!offline.isEmpty(), qPrintable(browser.failure));
        QVERIFY(offline.value(QStringLiteral("coverShown")).toBool());
        QVERIFY(offline.value(QStringLiteral("videoHidden")).toBool());
        QCOMPARE(offline.value(QStringLiteral("status")).toString(), QStringLiteral("主播现在不在直播"));
        goLive();
        const QJsonObject playing = browser.waitEvent(QStringLiteral("playing"), 30000);
        QVERIFY2(!playing.isEmpty(), qPrintable(browser.failure));
        QVERIFY(browser.finish());
        QTest::qWait(4000);  // a recording long enough to seek in
        stopLive();
    }

    void storedVideoPlaysAndSeeks()
    {
        QVERIFY(!lastRecording_.isEmpty());
        QVERIFY(recordedSize(lastRecording_).isValid());  // closed and indexed
        BrowserRun browser;
        QVERIFY2(browser.start({QStringLiteral("stored"), pageUrl(), QStringLiteral("/media/") + lastRecording_}),
                 qPrintable(browser.failure));
        const QJsonObject seeked = browser.waitEvent(QStringLiteral("seeked"), 60000);
        QVERIFY2(!seeked.isEmpty(), qPrintable(browser.failure));
        QVERIFY(seeked.value(QStringLiteral("after")).toObject().value(QStringLiteral("currentTime")).toDouble() >=
                seeked.value(QStringLiteral("target")).toDouble());
        QVERIFY(browser.finish());
    }
};

QTEST_MAIN(RoomPageTest)
#include "tst_room_page.moc"
