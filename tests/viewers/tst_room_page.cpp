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

#include "room_page_support.h"

using namespace vexilon;

using roompage::BrowserRun;

class RoomPageTest : public QObject {
    Q_OBJECT

    e2e::DevServer server_;
    session::ChatClass* chat_ = nullptr;
    roompage::Broadcaster broadcaster_;

    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/live/%2").arg(server_.httpPort).arg(server_.demoId); }
    void goLive() { QVERIFY(broadcaster_.goLive(server_)); }
    void stopLive() { QVERIFY(broadcaster_.stop()); }
    QSize recordedSize(const QString& name) { return roompage::recordedSize(server_, name); }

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

    void cleanup() { broadcaster_.stop(); }

    void cleanupTestCase()
    {
        broadcaster_.stop();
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
        const QSize size = recordedSize(broadcaster_.lastRecording);
        const QJsonObject after = playing.value(QStringLiteral("after")).toObject();
        QVERIFY(size.isValid());
        QCOMPARE(QSize(after.value(QStringLiteral("width")).toInt(), after.value(QStringLiteral("height")).toInt()), size);
    }

    void pageOfARoomNotLiveShowsTheCoverThenPlaysWhenTheBroadcastStarts()
    {
        QVERIFY(!broadcaster_.live);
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
        QVERIFY(!broadcaster_.lastRecording.isEmpty());
        QVERIFY(recordedSize(broadcaster_.lastRecording).isValid());  // closed and indexed
        BrowserRun browser;
        QVERIFY2(browser.start({QStringLiteral("stored"), pageUrl(), QStringLiteral("/media/") + broadcaster_.lastRecording}),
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
