/*
 * Feeds camera pictures and microphone sound from Qt Multimedia into the common source signals.
 * Camera frames reach a video sink, are thinned to the requested rate, cropped to portrait, scaled
 * and turned into sensor orientation before being emitted. Microphone data is pulled whenever the
 * audio device reports some ready, and goes out through the shared gain step. Frames are discarded
 * until a capture mode has been set.
 */
#include "sources_qt.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <cstdlib>
#include <limits>

namespace vexilon::media {

QtCameraSource::QtCameraSource(int index, QObject* parent) : VideoSource(parent)
{
    const auto inputs = QMediaDevices::videoInputs();
    // An index outside the current device list falls back to the system's default camera, so
    // camera_ is never null and the other methods use it unchecked.
    if (index >= 0 && index < inputs.size())
        camera_ = std::make_unique<QCamera>(inputs.at(index));
    else
        camera_ = std::make_unique<QCamera>();
    session_.setCamera(camera_.get());
    session_.setVideoSink(&sink_);
    connect(&sink_, &QVideoSink::videoFrameChanged, this, &QtCameraSource::onFrame);
}

QtCameraSource::~QtCameraSource()
{
    // Members are destroyed in reverse order, sink and camera before the session, so the session
    // lets go of both first.
    session_.setVideoSink(nullptr);
    session_.setCamera(nullptr);
}

int QtCameraSource::deviceCount()
{
    return static_cast<int>(QMediaDevices::videoInputs().size());
}

void QtCameraSource::setCaptureMode(QSize portraitSize, int frameRate)
{
    size_ = portraitSize;
    fps_ = frameRate;
    // The device format nearest in pixel count to the capture size that reaches the rate.
    const QSize want = portraitSize;
    QCameraFormat best;
    qint64 bestScore = std::numeric_limits<qint64>::max();
    for (const QCameraFormat& f : camera_->cameraDevice().videoFormats()) {
        const QSize r = f.resolution();
        // For 240×320, a 320×240 format scores 0 and 640×480 scores 230400. The 2^40 penalty
        // outweighs any realistic pixel difference, so a format that is too slow wins only when
        // none reaches the rate. On a tie the first one listed stays.
        qint64 score = std::llabs(qint64(r.width()) * r.height() - qint64(want.width()) * want.height());
        if (f.maxFrameRate() < frameRate)
            score += qint64(1) << 40;
        if (score < bestScore) {
            bestScore = score;
            best = f;
        }
    }
    if (!best.isNull())
        camera_->setCameraFormat(best);
}

void QtCameraSource::start() { camera_->start(); }
void QtCameraSource::stop() { camera_->stop(); }
bool QtCameraSource::isActive() const { return camera_->isActive(); }

void QtCameraSource::onFrame(const QVideoFrame& frame)
{
    if (!frame.isValid() || size_.isEmpty() || fps_ <= 0)
        return;
    const qint64 now = monotonicNs();
    // The device may run faster than the class's rate: keep the rate asked for.
    if (lastNs_ != 0 && now - lastNs_ < 1'000'000'000LL / fps_ * 9 / 10)
        return;
    lastNs_ = now;
    QImage img = frame.toImage();
    if (img.isNull())
        return;
    // A desktop camera delivers upright pictures: the portrait middle of the picture is
    // taken at the capture size and turned into the sensor orientation the preview expects.
    const QSize want = size_.scaled(img.size(), Qt::KeepAspectRatio);
    const QRect middle(QPoint((img.width() - want.width()) / 2, (img.height() - want.height()) / 2), want);
    img = img.copy(middle)
              .scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB32)
              .transformed(QTransform().rotate(-90));
    emit frameCaptured(img, now);
}

// ---- microphone ---------------------------------------------------------------------

QtMicrophoneSource::QtMicrophoneSource(QObject* parent) : AudioSource(parent)
{
    QAudioFormat fmt;
    fmt.setSampleRate(kAudioSampleRate);
    fmt.setChannelCount(1);
    fmt.setSampleFormat(QAudioFormat::Int16);
    source_ = std::make_unique<QAudioSource>(QMediaDevices::defaultAudioInput(), fmt);
}

QtMicrophoneSource::~QtMicrophoneSource()
{
    stop();
}

bool QtMicrophoneSource::deviceExists()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

void QtMicrophoneSource::start()
{
    // io_ doubles as the running flag. It stays null if the device fails to open, so isActive()
    // reports false and a later start() tries again.
    if (io_)
        return;
    io_ = source_->start();
    if (io_)
        connect(io_, &QIODevice::readyRead, this, &QtMicrophoneSource::readAvailable);
}

void QtMicrophoneSource::stop()
{
    if (!io_)
        return;
    // Disconnected before stopping so that readAvailable() can't run during the shutdown; the
    // QAudioSource owns the device, hence the pointer is only cleared, not deleted.
    disconnect(io_, nullptr, this, nullptr);
    source_->stop();
    io_ = nullptr;
}

bool QtMicrophoneSource::isActive() const
{
    return io_ != nullptr;
}

void QtMicrophoneSource::readAvailable()
{
    QByteArray data = io_->readAll();
    data.truncate(data.size() & ~qsizetype(1));
    if (!data.isEmpty())
        deliver(std::move(data), monotonicNs());
}

}  // namespace vexilon::media
