#pragma once
// Where pictures and sound come from. A VideoSource delivers frames as the camera
// sensor sees them in portrait use: landscape, capture height × capture width, so that
// the preview's quarter turn clockwise shows them upright. An AudioSource delivers mono
// 16-bit PCM at kAudioSampleRate with its gain already applied.
//
// The Qt Multimedia sources use the device's hardware; the test-pattern camera and the
// tone microphone stand in for them on machines that have none.

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <memory>

class QPainter;

namespace vexilon::media {

inline constexpr int kAudioSampleRate = 44100;

// Nanoseconds on one monotonic clock shared by every source and the encoder.
qint64 monotonicNs();

// The sensor-orientation size for a portrait capture size (width and height swapped).
inline QSize sensorSize(QSize portrait) { return {portrait.height(), portrait.width()}; }

class VideoSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoSource() override = default;

    // Capture size (portrait) and frame rate; may be called again while running.
    virtual void setCaptureMode(QSize portraitSize, int frameRate) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    QSize captureSize() const { return size_; }
    int frameRate() const { return fps_; }

signals:
    // image: sensor orientation (landscape); captureNs: monotonicNs() at capture.
    void frameCaptured(const QImage& image, qint64 captureNs);

protected:
    QSize size_;
    int fps_ = 0;
};

class AudioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioSource() override = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // 0..100; 50 leaves the level as captured, 0 silences.
    void setGain(int gain);
    int gain() const { return gain_; }
    // What the platform offers is used; reports whether echo suppression is on.
    virtual bool setEchoSuppression(bool on) { Q_UNUSED(on); return false; }
    // Sound below the level counts as silence (0: never); after timeoutMs of silence the
    // source would stop delivering. Only level 0 is supported: every sample is delivered.
    void setSilenceLevel(int level, int timeoutMs) { silenceLevel_ = level; silenceTimeoutMs_ = timeoutMs; }
    int silenceLevel() const { return silenceLevel_; }

signals:
    void pcmCaptured(const QByteArray& s16Mono, qint64 captureNs);

protected:
    // Applies the gain in place and emits.
    void deliver(QByteArray pcm, qint64 captureNs);

private:
    int gain_ = 50;
    int silenceLevel_ = 0;
    int silenceTimeoutMs_ = 0;
};

// A moving picture with a clock and a frame counter, so consecutive frames differ.
// `index` 0 and 1 draw in different colours, like a back and a front camera.
class TestPatternCamera : public VideoSource {
    Q_OBJECT
public:
    explicit TestPatternCamera(int index = 0, QObject* parent = nullptr);
    void setCaptureMode(QSize portraitSize, int frameRate) override;
    void start() override;
    void stop() override;
    bool isActive() const override { return timer_.isActive(); }
    int index() const { return index_; }
    // Draws frame number n at the current capture size (sensor orientation).
    QImage renderFrame(quint64 n) const;

    // The capture clock that a viewer's picture can be read against: the wall clock's
    // milliseconds (the low 32 bits) as a code across the bottom of the upright picture,
    // 16 cells a row of size.width() / 16, centred: rows 1 and 2 hold bits 31..16 and
    // 15..0 (a white cell is a one), rows 3 and 4 the same bits inverted.
    static constexpr int kCaptureCodeColumns = 16;
    static void drawCaptureCode(QPainter& p, QSize size, quint32 value);

private:
    void tick();
    int index_;
    QTimer timer_;
    quint64 frames_ = 0;
};

// A 440 Hz tone (660 Hz for odd seconds, so the sound changes) delivered every 50 ms.
class ToneMicrophone : public AudioSource {
    Q_OBJECT
public:
    explicit ToneMicrophone(QObject* parent = nullptr);
    void start() override;
    void stop() override;
    bool isActive() const override { return timer_.isActive(); }

private:
    void tick();
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 samples_ = 0;
    double phase_ = 0;
};

class QtCameraSource;      // sources_qt.cpp
class QtMicrophoneSource;  // sources_qt.cpp

// Which sources the application uses.
class MediaDevices {
public:
    enum class Mode { Automatic, Simulated, Hardware };
    // Automatic: the hardware where it exists, the test pattern / tone otherwise.
    static void setMode(Mode mode);
    static Mode mode();
    // Number of simulated cameras (1 or 2; default 2).
    static void setSimulatedCameraCount(int n);

    static bool usesTestCamera();
    static bool usesToneMicrophone();
    static int cameraCount();      // 0 on a device without a camera
    static bool hasMicrophone();
    static std::unique_ptr<VideoSource> createCamera(int index, QObject* parent = nullptr);
    static std::unique_ptr<AudioSource> createMicrophone(QObject* parent = nullptr);
};

}  // namespace vexilon::media
