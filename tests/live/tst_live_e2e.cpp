// A whole broadcast with the test-pattern camera and the tone microphone: signed in to the
// development back end's room, published to its live server (or to nginx-rtmp), stopped,
// and the recording examined with ffprobe.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/sources.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/session/chatclass.h>

#include "e2e_support.h"

using namespace vexilon;
using core::ChatActionEvent;
using State = live::LiveController::State;

class LiveE2ETest : public QObject {
    Q_OBJECT

    static constexpr int kBroadcastMs = 4000;

    e2e::DevServer server_;
    session::ChatClass* chat_ = nullptr;

    std::unique_ptr<live::LiveController> makeController()
    {
        auto c = std::make_unique<live::LiveController>(live::applicationParts());
        c->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server_.rtmpPort));
        c->setUploadUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server_.httpPort));
        c->setPreviewArea(QSizeF(320, 460));
        c->addListener();
        c->PreviewCam();
        return c;
    }

private slots:
    void initTestCase()
    {
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
        QVERIFY(server_.start());
        chat_ = session::ChatClass::getInstance();
        chat_->setLiveQuality(3);
        QVERIFY(e2e::signIn(chat_, server_, QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server_.rtmpPort)));
    }

    void cleanupTestCase()
    {
        if (chat_)
            chat_->ChatLogout();
    }

    void broadcastIsRecordedWithItsSnapshot()
    {
        auto c = makeController();
        // Every picture the encoder hands to the live link from the moment the camera goes
        // on the stream (the encoder starts as the state turns Broadcasting; its tags come
        // back through the event loop, so none can be missed here).
        int encodedFrames = 0;
        connect(c.get(), &live::LiveController::stateChanged, this, [&] {
            if (c->state() != State::Broadcasting || !c->encoder())
                return;
            connect(c->encoder(), &media::MediaEncoder::videoTag, this,
                    [&](quint32, const QByteArray& body, bool, qint64) {
                        if (body.size() > 1 && body.at(1) == 1)  // an AVC NAL unit, not the sequence header
                            ++encodedFrames;
                    });
        });
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Broadcasting, 10000);
        QVERIFY(c->snapPath().startsWith(QStringLiteral("rec_%1_").arg(server_.demoId)));
        QElapsedTimer onAir;
        onAir.start();
        QTest::qWait(kBroadcastMs);
        const double onAirS = onAir.elapsed() / 1000.0;
        // Frames the send queue shed on a slow network are counted by the link; the rest
        // must all reach the recording (the stop hands what is queued to the socket).
        QVERIFY(c->link());
        const quint64 shedFrames = c->link()->stats().videoFramesDropped;
        c->btFuncLiveHandle();
        QCOMPARE(c->state(), State::Idle);
        const QString rec = QDir(server_.mediaDir()).filePath(c->snapPath());

        // The server finishes the file once the stream and the connection have ended.
        QTRY_VERIFY_WITH_TIMEOUT(e2e::finishedRecording(rec), 15000);
        const QJsonObject info = e2e::probe(rec);
        QCOMPARE(info.value(QStringLiteral("streams")).toArray().size(), 2);
        QJsonObject video, audio;
        for (const auto& s : info.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject o = s.toObject();
            (o.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video") ? video : audio) = o;
        }
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 240);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 320);
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        const double duration = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
        // As long as the broadcast was on air (the encoder's first frame may come a little
        // late on a loaded machine).
        QVERIFY2(duration > onAirS - 1.0 && duration < onAirS + 0.5,
                 qPrintable(QStringLiteral("%1 s recorded, %2 s on air").arg(duration).arg(onAirS)));
        // Decoded whole, the recording raises no complaint (timestamps in order per track).
        const QString complaints = e2e::decodeErrors(rec);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        // Nothing is lost between the encoder and the recording. (How many pictures the
        // camera's timer delivers depends on the machine's load, so that is not the measure.)
        const int recordedFrames = video.value(QStringLiteral("nb_read_packets")).toString().toInt();
        QVERIFY2(encodedFrames > 0, "the encoder produced pictures");
        QVERIFY2(recordedFrames == encodedFrames - static_cast<int>(shedFrames),
                 qPrintable(QStringLiteral("%1 frames recorded, %2 encoded, %3 shed by the send queue")
                                .arg(recordedFrames).arg(encodedFrames).arg(shedFrames)));
        // The stream runs at the class's 5 frames a second, not at a faster preview's rate;
        // a loaded machine can only make it slower.
        const double fps = recordedFrames / duration;
        QVERIFY2(fps < 5.8, qPrintable(QStringLiteral("%1 frames in %2 s").arg(recordedFrames).arg(duration)));

        // The cover is the uploaded snapshot: a JPEG of the preview's size.
        const QString cover = rec.left(rec.size() - 4) + QStringLiteral(".jpg");
        QImage img;
        QVERIFY(img.load(cover, "JPEG"));
        QCOMPARE(img.size(), QSize(320, 460));
    }

    // nginx accepts the same publish; without recoedpathmsg no snapshot is taken, so the
    // stream stays without media and that is what nginx records.
    void nginxRecordsTheEmptyStream()
    {
        e2e::Nginx nginx;
        QVERIFY(nginx.start());
        QCOMPARE(server_.proc.state(), QProcess::Running);
        auto c = makeController();
        c->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(nginx.port));
        c->btFuncLiveHandle();
        QTRY_COMPARE_WITH_TIMEOUT(c->state(), State::Published, 10000);
        const QString file = QDir(nginx.recordDir()).filePath(QString::number(server_.demoId) + QStringLiteral(".flv"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
        QTest::qWait(2000);
        QCOMPARE(c->state(), State::Published);
        QVERIFY(c->previewBusy());
        QVERIFY(c->snapPath().isEmpty());
        c->btFuncLiveHandle();
        QTest::qWait(500);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // nginx writes the FLV header with the first data; after it only metadata may follow,
        // no audio or video tag.
        QVERIFY(bytes.isEmpty() || bytes.startsWith("FLV\x01"));
        qsizetype pos = 13;
        while (pos + 11 <= bytes.size()) {
            const int type = static_cast<unsigned char>(bytes.at(pos)) & 0x1f;
            QVERIFY2(type != 8 && type != 9, "media tag recorded");
            const int size = (static_cast<unsigned char>(bytes.at(pos + 1)) << 16) |
                             (static_cast<unsigned char>(bytes.at(pos + 2)) << 8) | static_cast<unsigned char>(bytes.at(pos + 3));
            pos += 11 + size + 4;
        }
    }

    // The tags that a broadcast carries, sent through the application's live link, are
    // taken by nginx-rtmp as H.264 and AAC of the class's size.
    void nginxTakesOurMediaTags()
    {
        e2e::Nginx nginx;
        QVERIFY(nginx.start());
        live::RtmpLiveLink link;
        bool up = false;
        connect(&link, &live::LiveLink::netStatus, this, [&](const QString& code) { up = code == QLatin1String(net::kConnectSuccess); });
        link.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(nginx.port), true, QStringLiteral("IOS"));
        QTRY_VERIFY_WITH_TIMEOUT(up, 5000);
        // Sent at once: what comes before the server confirms the publish must not be lost.
        link.publish(QStringLiteral("tags"), QStringLiteral("live"));
        const media::CaptureSettings s = *media::captureSettingsForClass(2);
        media::MediaEncoder enc;
        connect(&enc, &media::MediaEncoder::videoTag, this,
                [&](quint32 ts, const QByteArray& b, bool key, qint64) { link.sendVideo(ts, b, key, -1); });
        connect(&enc, &media::MediaEncoder::audioTag, this, [&](quint32 ts, const QByteArray& b) { link.sendAudio(ts, b, -1); });
        media::TestPatternCamera cam;
        media::ToneMicrophone mic;
        cam.setCaptureMode(s.size, s.frameRate);
        connect(&cam, &media::VideoSource::frameCaptured, &enc, &media::MediaEncoder::pushVideo);
        connect(&mic, &media::AudioSource::pcmCaptured, &enc, &media::MediaEncoder::pushAudio);
        link.sendMetaData(media::MediaEncoder::metaData(s, true));
        enc.start(s, true);
        cam.start();
        mic.start();
        QTest::qWait(3000);
        cam.stop();
        mic.stop();
        QTest::qWait(200);
        enc.stop();
        link.close();
        const QString file = QDir(nginx.recordDir()).filePath(QStringLiteral("tags.flv"));
        QJsonObject info;
        QTRY_VERIFY_WITH_TIMEOUT((info = e2e::probe(file)).value(QStringLiteral("streams")).toArray().size() == 2, 5000);
        QStringList codecs;
        for (const auto& v : info.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject o = v.toObject();
            codecs << o.value(QStringLiteral("codec_name")).toString();
            if (o.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video")) {
                QCOMPARE(o.value(QStringLiteral("width")).toInt(), 150);
                QCOMPARE(o.value(QStringLiteral("height")).toInt(), 200);
            }
        }
        codecs.sort();
        QCOMPARE(codecs, (QStringList{QStringLiteral("aac"), QStringLiteral("h264")}));
        const double duration = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
        QVERIFY2(duration > 2.5 && duration < 3.8, qPrintable(QString::number(duration)));
    }
};

QTEST_MAIN(LiveE2ETest)
#include "tst_live_e2e.moc"
