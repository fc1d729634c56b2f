/*
 * Declares the camera and microphone classes that wrap Qt Multimedia objects behind the common
 * source interfaces, each with a static query that tells whether hardware is present before an
 * instance is made.
 */
#pragma once
// The hardware sources, through Qt Multimedia.

#include <QAudioSource>
#include <QCamera>
#include <QMediaCaptureSession>
#include <QVideoSink>
#include <memory>

#include <vexilon/media/sources.h>

namespace vexilon::media {

class QtCameraSource : public VideoSource {
    Q_OBJECT
public:
    QtCameraSource(int index, QObject* parent = nullptr);
    ~QtCameraSource() override;
    static int deviceCount();

    void setCaptureMode(QSize portraitSize, int frameRate) override;
    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    void onFrame(const QVideoFrame& frame);
    QMediaCaptureSession session_;
    // Set in the constructor and kept for the object's lifetime; capture modes change its format,
    // not the camera itself.
    std::unique_ptr<QCamera> camera_;
    QVideoSink sink_;
    // Monotonic time of the last frame that passed the rate check; 0 means none yet.
    qint64 lastNs_ = 0;
};

class QtMicrophoneSource : public AudioSource {
    Q_OBJECT
public:
    explicit QtMicrophoneSource(QObject* parent = nullptr);
    ~QtMicrophoneSource() override;
    static bool deviceExists();

    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    void readAvailable();
    std::unique_ptr<QAudioSource> source_;
    // Borrowed from source_ and non-null only between a successful start() and stop().
    QIODevice* io_ = nullptr;
};

}  // namespace vexilon::media
