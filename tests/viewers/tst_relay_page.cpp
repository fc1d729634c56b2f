// The room page of a back end that relays its live streams to a streaming engine (Debian's
// nginx with its RTMP module, started here with HLS on): the app's live path broadcasts, the
// back end passes the stream on, and the page in headless chromium plays the engine's HLS
// (and the back end's own HTTP-FLV when asked for it).
// When the engine goes away the broadcast goes on, the back end says so in its log and keeps
// trying, and once the engine is back the page plays its HLS again.
#include <QGuiApplication>
#include <QTest>

#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

#include "nginx_peer.h"
#include "room_page_support.h"

using namespace vexilon;
using roompage::BrowserRun;

class RelayPageTest : public QObject {
    Q_OBJECT

    e2e::Nginx nginx_;
    e2e::DevServer server_;
    session::ChatClass* chat_ = nullptr;
    roompage::Broadcaster broadcaster_;

    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/live/%2").arg(server_.httpPort).arg(server_.demoId); }
    QString playlist() const { return QStringLiteral("%1/%2.m3u8").arg(nginx_.hlsUrl()).arg(server_.demoId); }

    QJsonObject playsThePage(const QString& url, const QString& screenshot = {})
    {
        BrowserRun browser;
        QStringList args{QStringLiteral("play"), url, QStringLiteral("60000")};
        if (!screenshot.isEmpty())
            args << screenshot;
        if (!browser.start(args)) {
            qWarning("%s", qPrintable(browser.failure));
            return {};
        }
        QJsonObject playing = browser.waitEvent(QStringLiteral("playing"), 90000);
        if (playing.isEmpty())
            qWarning("%s", qPrintable(browser.failure));
        else
            qInfo("%s playing %d ms after the page loaded", qPrintable(url), playing.value(QStringLiteral("firstFrameMs")).toInt());
        if (!browser.finish())
            return {};
        return playing;
    }
    // The page plays the engine's playlist, never the back end's own stream.
    QJsonObject playsTheEngineHls(const QString& screenshot = {})
    {
        const QJsonObject playing = playsThePage(pageUrl(), screenshot);
        const QJsonObject fetched = playing.value(QStringLiteral("fetched")).toObject();
        if (fetched.value(QStringLiteral("hls")).toInt() == 0 || fetched.value(QStringLiteral("segments")).toInt() == 0 ||
            fetched.value(QStringLiteral("flv")).toInt() != 0 ||
            fetched.value(QStringLiteral("hlsUrls")).toArray().first().toString() != playlist()) {
            qWarning("not the engine's HLS: %s", QJsonDocument(fetched).toJson().constData());
            return {};
        }
        return playing;
    }

private slots:
    void initTestCase()
    {
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
        if (!QFile::exists(QStringLiteral("/usr/sbin/nginx")) ||
            !QFile::exists(QStringLiteral("/usr/lib/nginx/modules/ngx_rtmp_module.so")))
            QFAIL("nginx with its RTMP module is not installed (nginx, libnginx-mod-rtmp)");
        nginx_.record = false;
        nginx_.hls = true;
        QVERIFY(nginx_.start());
        server_.extraArgs = {QStringLiteral("--relay-rtmp"), nginx_.liveUrl(), QStringLiteral("--relay-hls"), nginx_.hlsUrl()};
        server_.keepLog = true;
        QVERIFY(server_.start());
        chat_ = session::ChatClass::getInstance();
        chat_->setLiveQuality(1);  // ten frames a second: a key frame, and so a segment, every 4.8 s
        QVERIFY(e2e::signIn(chat_, server_, QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server_.rtmpPort)));
    }

    void cleanupTestCase()
    {
        broadcaster_.stop();
        if (chat_)
            chat_->ChatLogout();
    }

    void pagePlaysTheEngineHlsAndTheBroadcastOutlivesTheEngine()
    {
        QVERIFY(broadcaster_.goLive(server_));
        QTRY_VERIFY_WITH_TIMEOUT(server_.log().contains(QStringLiteral("relay of room %1 to %2: publishing")
                                                            .arg(server_.demoId).arg(nginx_.liveUrl())), 10000);

        QDir().mkpath(QStringLiteral(VEXILON_SCREENSHOT_DIR));
        const QJsonObject first = playsTheEngineHls(QStringLiteral(VEXILON_SCREENSHOT_DIR "/room-page-hls.png"));
        QVERIFY(!first.isEmpty());
        // "?live=flv" keeps the back end's own low-latency stream.
        const QJsonObject own = playsThePage(pageUrl() + QStringLiteral("?live=flv"));
        QVERIFY(!own.isEmpty());
        const QJsonObject fetched = own.value(QStringLiteral("fetched")).toObject();
        QCOMPARE(fetched.value(QStringLiteral("flv")).toInt(), 1);
        QCOMPARE(fetched.value(QStringLiteral("hls")).toInt(), 0);

        // The engine goes away, and with it what it had packaged: the broadcast goes on, the
        // log tells of the loss and of the attempts that find nobody.
        nginx_.stop();
        QDir(QDir(nginx_.dir.path()).filePath(QStringLiteral("hls"))).removeRecursively();
        QTRY_VERIFY_WITH_TIMEOUT(server_.log().contains(QStringLiteral("relay of room %1 to %2 lost").arg(server_.demoId).arg(nginx_.liveUrl())), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(server_.log().contains(QStringLiteral("relay of room %1 to %2 failed").arg(server_.demoId).arg(nginx_.liveUrl())), 10000);
        QVERIFY(broadcaster_.broadcasting());
        QVERIFY(server_.proc.state() == QProcess::Running);

        QVERIFY(nginx_.start());
        QTRY_VERIFY_WITH_TIMEOUT(server_.log().contains(QStringLiteral("relay of room %1 to %2: publishing again")
                                                            .arg(server_.demoId).arg(nginx_.liveUrl())), 20000);
        QVERIFY(broadcaster_.broadcasting());
        const QJsonObject again = playsTheEngineHls();
        QVERIFY(!again.isEmpty());

        QVERIFY(broadcaster_.stop());
        // The page showed the stream's own picture size.
        const QSize size = roompage::recordedSize(server_, broadcaster_.lastRecording);
        QVERIFY(size.isValid());
        for (const QJsonObject& run : {first, own, again}) {
            const QJsonObject after = run.value(QStringLiteral("after")).toObject();
            QCOMPARE(QSize(after.value(QStringLiteral("width")).toInt(), after.value(QStringLiteral("height")).toInt()), size);
        }
    }
};

QTEST_MAIN(RelayPageTest)
#include "tst_relay_page.moc"
