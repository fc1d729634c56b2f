// H.264 / AAC encoding and the threaded FLV tag producer.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vexilon/media/encoders.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/preview.h>
#include <vexilon/media/sources.h>

using namespace vexilon::media;

namespace {
// Decodes an Annex B stream with libavcodec's own H.264 decoder; returns frame sizes.
QList<QSize> decodeH264(const QByteArray& extradata, const QList<QByteArray>& packets)
{
    QList<QSize> sizes;
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(dec);
    avcodec_open2(c, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(c, frame) >= 0)
            sizes.append(QSize(frame->width, frame->height));
    };
    QList<QByteArray> all;
    all.append(extradata + packets.value(0));
    all.append(packets.mid(1));
    for (QByteArray p : all) {
        av_new_packet(pkt, int(p.size()));
        memcpy(pkt->data, p.constData(), size_t(p.size()));
        avcodec_send_packet(c, pkt);
        av_packet_unref(pkt);
        receive();
    }
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return sizes;
}
}  // namespace

class EncodingTest : public QObject {
    Q_OBJECT
private slots:
    void h264KeyFramesSizeAndNoReordering_data()
    {
        QTest::addColumn<unsigned>("cls");
        QTest::newRow("middle") << 2u;
        QTest::newRow("high") << 3u;
    }
    void h264KeyFramesSizeAndNoReordering()
    {
        QFETCH(unsigned, cls);
        const CaptureSettings s = *captureSettingsForClass(cls);
        H264Encoder enc;
        QString err;
        QVERIFY2(enc.open(s, "ultrafast", &err), qPrintable(err));
        TestPatternCamera cam;
        cam.setCaptureMode(s.size, s.frameRate);
        QList<QByteArray> packets;
        QList<int> keyIndexes;
        const int frames = 100;
        for (int i = 0; i < frames; ++i) {
            // Zero latency: every frame comes out at once, in order, pts == dts.
            const auto out = enc.encode(uprightFrame(cam.renderFrame(i)), i * 1000 / s.frameRate, i);
            QCOMPARE(int(out.size()), 1);
            QCOMPARE(out[0].ptsMs, out[0].dtsMs);
            QCOMPARE(out[0].ptsMs, i * 1000 / s.frameRate);
            QCOMPARE(out[0].captureNs, qint64(i));
            if (out[0].keyFrame)
                keyIndexes.append(i);
            packets.append(out[0].annexB);
        }
        QCOMPARE(keyIndexes, (QList<int>{0, 48, 96}));
        const QList<QSize> decoded = decodeH264(enc.extradata(), packets);
        QCOMPARE(decoded.size(), frames);
        QCOMPARE(decoded.first(), s.size);
    }

    // The class's bandwidth limit caps a busy picture (random 8×8 blocks, new every frame)
    // that the quality target alone would let grow.
    void h264RateCapApplies()
    {
        auto bytesPerSecond = [](int bandwidth) {
            CaptureSettings s = *captureSettingsForClass(3);
            s.bandwidthBytes = bandwidth;
            H264Encoder enc;
            if (!enc.open(s))
                return -1.0;
            QImage img(s.size, QImage::Format_RGB32);
            quint32 seed = 1;
            qint64 bytes = 0;
            const int frames = s.frameRate * 4;
            for (int i = 0; i < frames; ++i) {
                for (int by = 0; by < img.height(); by += 8)
                    for (int bx = 0; bx < img.width(); bx += 8) {
                        seed = seed * 1664525u + 1013904223u;
                        const bool change = (seed >> 28) < 8;  // half of the blocks
                        if (i == 0 || change)
                            for (int y = by; y < by + 8; ++y)
                                for (int x = bx; x < bx + 8; ++x)
                                    img.setPixel(x, y, (seed >> 4) | 0xff000000u);
                    }
                for (const auto& p : enc.encode(img, i * 1000 / s.frameRate))
                    bytes += p.annexB.size();
            }
            return bytes / 4.0;
        };
        const double capped = bytesPerSecond(40000);
        const double free = bytesPerSecond(0);
        QVERIFY2(capped > 0 && capped < free * 0.85, qPrintable(QStringLiteral("%1 vs %2").arg(capped).arg(free)));
        QVERIFY2(capped < 40000 * 1.25, qPrintable(QString::number(capped)));
    }

    void aacFramesAndConfig()
    {
        AacEncoder enc;
        QString err;
        QVERIFY2(enc.open(44100, 64000, &err), qPrintable(err));
        // AAC LC (2), 44100 Hz (index 4), one channel: 00010 0100 0001 000
        QCOMPARE(enc.audioSpecificConfig().left(2), QByteArray("\x12\x08", 2));
        QByteArray second(44100 * 2, '\0');
        std::vector<AudioPacket> all;
        for (int i = 0; i < 10; ++i) {
            auto out = enc.encode(second.mid(i * 8820, 8820), 500);
            all.insert(all.end(), out.begin(), out.end());
        }
        // 44100 samples make 43 full frames; the encoder holds back its priming frame.
        QVERIFY(all.size() >= 41 && all.size() <= 43);
        QCOMPARE(all.front().ptsMs, 500);
        for (std::size_t i = 1; i < all.size(); ++i)
            QVERIFY(all[i].ptsMs > all[i - 1].ptsMs);
        QVERIFY(std::abs(all.back().ptsMs - (500 + 41 * 1024 * 1000 / 44100)) <= 30);
    }

    // Frames take the nearest slot of the class's frame grid; a camera that delivers two
    // frames for one slot (a late tick, then a punctual one) gets one of them on the stream.
    void framesCloserThanTheRateAreSkipped()
    {
        MediaEncoder enc;
        const CaptureSettings s = *captureSettingsForClass(3);  // 5 frames a second
        QList<quint32> times;
        connect(&enc, &MediaEncoder::videoTag, this, [&](quint32 ts, const QByteArray& b, bool, qint64) {
            if (b.size() > 1 && b.at(1) == 1)
                times << ts;
        });
        enc.start(s, false);
        TestPatternCamera cam;
        cam.setCaptureMode(s.size, s.frameRate);
        const qint64 t0 = monotonicNs();
        for (const qint64 ms : {0, 10, 200, 205, 400, 530, 600}) {
            enc.pushVideo(cam.renderFrame(int(ms)), t0 + ms * 1'000'000LL);
            QTRY_VERIFY(enc.videoFramesDropped() == 0);  // the encoder keeps up
            QTest::qWait(40);
        }
        QTRY_COMPARE(times.size(), 4);
        // 10 → 0 and 205 → 200 are taken; 530 → 600, so 600 itself finds its slot taken.
        QCOMPARE(times, (QList<quint32>{0, 200, 400, 600}));
    }

    // The tags arrive on the caller's thread, sequence headers first, times rising.
    void threadedTagsInOrder()
    {
        MediaEncoder enc;
        const CaptureSettings s = *captureSettingsForClass(2);
        struct Tag { quint32 ts; QByteArray body; bool key; };
        QList<Tag> video, audio;
        bool offThread = false;
        connect(&enc, &MediaEncoder::videoTag, this, [&](quint32 ts, const QByteArray& b, bool k, qint64) {
            offThread |= QThread::currentThread() != thread();
            video.append({ts, b, k});
        });
        connect(&enc, &MediaEncoder::audioTag, this, [&](quint32 ts, const QByteArray& b) {
            offThread |= QThread::currentThread() != thread();
            audio.append({ts, b, false});
        });
        QSignalSpy failed(&enc, &MediaEncoder::failed);
        enc.start(s, true);
        TestPatternCamera cam;
        cam.setCaptureMode(s.size, s.frameRate);
        const qint64 t0 = monotonicNs();
        // A frame that finds the encoder busy (a loaded machine) is dropped as it is pushed, at
        // any place, also at the end: the frames taken are known here.
        QList<quint32> taken;
        for (int i = 0; i < 20; ++i) {
            const auto droppedBefore = enc.videoFramesDropped();
            enc.pushVideo(cam.renderFrame(i), t0 + i * 100'000'000LL);
            if (enc.videoFramesDropped() == droppedBefore)
                taken << quint32(100 * i);
            enc.pushAudio(QByteArray(4410 * 2, '\x01'), t0 + (i + 1) * 100'000'000LL);
            QTest::qWait(5);
        }
        QTRY_VERIFY(video.size() >= taken.size() + 1 && audio.size() >= 30);
        QVERIFY(failed.isEmpty());
        QVERIFY(!offThread);
        QCOMPARE(video.first().body.left(2), QByteArray("\x17\x00", 2));  // AVC sequence header
        QCOMPARE(video.at(1).body.left(2), QByteArray("\x17\x01", 2));    // first frame: key
        QCOMPARE(audio.first().body.left(2), QByteArray("\xAF\x00", 2));  // AAC sequence header
        QCOMPARE(audio.at(1).body.left(2), QByteArray("\xAF\x01", 2));
        for (qsizetype i = 2; i < video.size(); ++i)
            QVERIFY(video[i].ts > video[i - 1].ts);
        // Each frame keeps its capture time (100 ms apart); dropped ones leave gaps.
        QList<quint32> times;
        for (qsizetype i = 1; i < video.size(); ++i)
            times << video[i].ts;
        QCOMPARE(times, taken);
        QCOMPARE(qsizetype(20 - enc.videoFramesDropped()), taken.size());

        // After stop nothing more comes, also for work already queued.
        enc.pushVideo(cam.renderFrame(99), t0 + 2'100'000'000LL);
        enc.stop();
        const auto n = video.size();
        QTest::qWait(200);
        QCOMPARE(video.size(), n);
    }

    void metaDataDescribesTheStream()
    {
        const auto p = MediaEncoder::metaData(*captureSettingsForClass(3), true);
        auto get = [&](const char* name) {
            for (const auto& [k, v] : p)
                if (k == name)
                    return v.toNumber(-1);
            return -1.0;
        };
        QCOMPARE(get("width"), 240.0);
        QCOMPARE(get("height"), 320.0);
        QCOMPARE(get("framerate"), 5.0);
        QCOMPARE(get("videocodecid"), 7.0);
        QCOMPARE(get("audiocodecid"), 10.0);
    }
};

QTEST_MAIN(EncodingTest)
#include "tst_encoding.moc"
