// Capture settings, the sources, the preview's quarter turn and the snapshot.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <vexilon/media/capturesettings.h>
#include <vexilon/media/preview.h>
#include <vexilon/media/sources.h>

using namespace vexilon::media;

namespace {
// An upright portrait picture with four differently coloured quadrants.
QImage quadrants(QSize size)
{
    // The halves are integer divisions: a 150 by 200 picture changes colour at x = 75 and y = 100.
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red over blue on the left, green over yellow on the right. No two corners match, so
            // a wrong turn or a mirrored picture puts a wrong colour at some corner.
            QRgb c = x < w / 2 ? (y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                               : (y < h / 2 ? qRgb(0, 255, 0) : qRgb(255, 255, 0));
            img.setPixel(x, y, c);
        }
    return img;
}

// Scaling and JPEG shift colours slightly, so each channel may differ by up to 39. The quadrant
// colours differ from one another by 255 in at least one channel and cannot be mistaken for each
// other.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
}
}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows.
class CaptureTest : public QObject {
    Q_OBJECT
private slots:
    void classTable_data()
    {
        QTest::addColumn<unsigned>("cls");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("bandwidth");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("focusFps");
        // For an unknown class the size, rate, bandwidth and quality cells are only fillers that
        // are not compared. The focus rate still is, because it is defined outside the table too:
        // 10 for class 0, 5 for class 4.
        QTest::newRow("0 unknown") << 0u << false << QSize() << 0 << 0 << 0 << 10;
        QTest::newRow("1 low") << 1u << true << QSize(150, 200) << 10 << 38000 << 85 << 10;
        QTest::newRow("2 middle") << 2u << true << QSize(150, 200) << 10 << 38000 << 85 << 5;
        QTest::newRow("3 high") << 3u << true << QSize(240, 320) << 5 << 40000 << 88 << 5;
        QTest::newRow("4 unknown") << 4u << false << QSize() << 0 << 0 << 0 << 5;
    }
    void classTable()
    {
        QFETCH(unsigned, cls);
        QFETCH(bool, known);
        const auto s = captureSettingsForClass(cls);
        QCOMPARE(s.has_value(), known);
        // The settings are read only when present; an empty optional must not be dereferenced.
        if (known) {
            QFETCH(QSize, size);
            QFETCH(int, fps);
            QFETCH(int, bandwidth);
            QFETCH(int, quality);
            QCOMPARE(s->size, size);
            QCOMPARE(s->frameRate, fps);
            QCOMPARE(s->bandwidthBytes, bandwidth);
            QCOMPARE(s->pictureQuality, quality);
            // The same for each known class, hence no column.
            QCOMPARE(s->keyFrameInterval, 48);
        }
        QFETCH(int, focusFps);
        QCOMPARE(focusFrameRate(cls), focusFps);
    }

    void crfFollowsQuality()
    {
        QCOMPARE(crfForPictureQuality(100), 18);
        QCOMPARE(crfForPictureQuality(1), 51);
        // A lower CRF means finer encoding, so the better picture quality must give the smaller
        // number.
        QVERIFY(crfForPictureQuality(88) < crfForPictureQuality(85));
        // Out-of-range qualities are clamped to the ends: 500 gives the result of 100, and -3 that
        // of 1.
        QCOMPARE(crfForPictureQuality(500), 18);
        QCOMPARE(crfForPictureQuality(-3), 51);
    }

    // A camera frame arrives in sensor orientation; the preview and the stream show it upright.
    void quarterTurnShowsUpright()
    {
        const QImage upright = quadrants(QSize(150, 200));
        // A quarter turn counterclockwise swaps the sides and only moves pixels, so turning back
        // can be compared exactly, without a tolerance.
        const QImage sensor = upright.transformed(QTransform().rotate(-90));
        QCOMPARE(sensor.size(), QSize(200, 150));
        QCOMPARE(uprightFrame(sensor), upright);

        const QSize area(300, 400);
        // The picture is laid out before it is turned, so its width is the area's height: 300 by
        // 400 gives 400 by 300.
        QCOMPARE(previewPictureSize(QSizeF(area)), QSizeF(400, 300));
        // The turned picture covers exactly the area.
        QCOMPARE(previewTransform(QSizeF(area)).mapRect(QRectF(0, 0, 400, 300)), QRectF(0, 0, 300, 400));
        const QImage shown = renderPreview(sensor, area);
        QCOMPARE(shown.size(), area);
        // The probes lie 40 pixels in from the corners, well away from the colour borders at x =
        // 150 and y = 200 where scaling may blend.
        QVERIFY(near(shown.pixel(40, 40), qRgb(255, 0, 0)));
        QVERIFY(near(shown.pixel(260, 40), qRgb(0, 255, 0)));
        QVERIFY(near(shown.pixel(40, 360), qRgb(0, 0, 255)));
        QVERIFY(near(shown.pixel(260, 360), qRgb(255, 255, 0)));
    }

    void snapshotIsJpegOfTheShownSize()
    {
        // 320 by 460 is not the frame's 3:4 shape, yet the result must have exactly the requested
        // size.
        const QImage shown = renderPreview(quadrants(QSize(150, 200)).transformed(QTransform().rotate(-90)),
                                           QSize(320, 460));
        const QByteArray jpeg = encodeJpeg(shown);
        // The start-of-image marker that opens a JPEG stream.
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QImage back;
        QVERIFY(back.loadFromData(jpeg, "JPEG"));
        QCOMPARE(back.size(), QSize(320, 460));
        QVERIFY(near(back.pixel(20, 20), qRgb(255, 0, 0)));
    }

    void testPatternMovesAndKeepsTheSensorSize()
    {
        TestPatternCamera cam(0);
        // The mode is given upright, while frames come out with the sides swapped: 240 by 320
        // yields 320 by 240.
        cam.setCaptureMode(QSize(240, 320), 5);
        const QImage a = cam.renderFrame(0);
        const QImage b = cam.renderFrame(1);
        QCOMPARE(a.size(), QSize(320, 240));
        QVERIFY(a != b);
        TestPatternCamera front(1);
        front.setCaptureMode(QSize(240, 320), 5);
        QVERIFY(front.renderFrame(0) != a);

        QSignalSpy spy(&cam, &VideoSource::frameCaptured);
        // A rate of 50 keeps the wait for a first frame short, and the new size shows that a mode
        // set later replaces the earlier one.
        cam.setCaptureMode(QSize(150, 200), 50);
        cam.start();
        QVERIFY(spy.wait(2000));
        cam.stop();
        QCOMPARE(spy.first().at(0).value<QImage>().size(), QSize(200, 150));
    }

    // Gain 50 leaves the tone as generated, 80 raises it by 80/50, 0 silences it.
    void toneGain_data()
    {
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("minPeak");
        QTest::addColumn<int>("maxPeak");
        QTest::newRow("muted") << 0 << 0 << 0;
        QTest::newRow("unity") << 50 << 7000 << 8000;
        // The unity range times 1.6 is 11200 to 12800, far below the 16-bit limit of 32767, so the
        // peak is not clipped.
        QTest::newRow("sending") << 80 << 11500 << 12800;
    }
    void toneGain()
    {
        QFETCH(int, gain);
        QFETCH(int, minPeak);
        QFETCH(int, maxPeak);
        ToneMicrophone mic;
        mic.setGain(gain);
        mic.setSilenceLevel(0, 5);
        QByteArray all;
        connect(&mic, &AudioSource::pcmCaptured, this, [&](const QByteArray& pcm, qint64) { all += pcm; });
        mic.start();
        // Waits for over 2000 samples of two bytes. The muted row needs them as well: gain 0 must
        // deliver zero samples, not stop delivery.
        QTRY_VERIFY_WITH_TIMEOUT(all.size() > 4000, 3000);
        mic.stop();
        int peak = 0;
        const auto* s = reinterpret_cast<const qint16*>(all.constData());
        // Widening to int before taking the absolute value keeps -32768 representable.
        for (qsizetype i = 0; i < all.size() / 2; ++i)
            peak = std::max(peak, std::abs(int(s[i])));
        QVERIFY2(peak >= minPeak && peak <= maxPeak, qPrintable(QString::number(peak)));
    }

    void simulatedDevices()
    {
        MediaDevices::setMode(MediaDevices::Mode::Simulated);
        MediaDevices::setSimulatedCameraCount(1);
        QCOMPARE(MediaDevices::cameraCount(), 1);
        QVERIFY(MediaDevices::createCamera(0) != nullptr);
        // With one camera only index 0 exists; a higher index yields null.
        QVERIFY(MediaDevices::createCamera(1) == nullptr);
        MediaDevices::setSimulatedCameraCount(2);
        auto back = MediaDevices::createCamera(1);
        // The cast gives null for a missing object as well as for a wrong type, so both are
        // checked.
        QVERIFY(qobject_cast<TestPatternCamera*>(back.get()));
        QVERIFY(qobject_cast<ToneMicrophone*>(MediaDevices::createMicrophone().get()));
        // The mode is static and would otherwise carry over to whatever uses the devices next.
        MediaDevices::setMode(MediaDevices::Mode::Automatic);
    }
};

QTEST_MAIN(CaptureTest)
#include "tst_capture.moc"
