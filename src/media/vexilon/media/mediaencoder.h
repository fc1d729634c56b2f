#pragma once
// Encodes camera frames and microphone sound into FLV tag bodies on a worker thread.
// Calls on the UI side return at once; the tags come back as queued signals, sequence
// headers first, then frames in capture order. A frame that finds two frames still
// waiting for the encoder is dropped rather than delaying the UI.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include <vexilon/media/capturesettings.h>
#include <vexilon/protocol/amf0.h>

namespace vexilon::media {

class EncoderWorker;

class MediaEncoder : public QObject {
    Q_OBJECT
public:
    explicit MediaEncoder(QObject* parent = nullptr);
    ~MediaEncoder() override;

    // x264 preset ("ultrafast" unless set before start).
    void setPreset(const QByteArray& preset) { preset_ = preset; }
    // Opens the encoders for these settings. Time 0 of the tags is the capture time of the
    // first frame or sound pushed after start. A second start restarts from scratch.
    void start(const CaptureSettings& settings, bool withAudio = true);
    // New settings for a running stream: fresh sequence headers, the same timeline.
    void reconfigure(const CaptureSettings& settings);
    void stop();
    bool isRunning() const { return running_; }
    CaptureSettings settings() const { return settings_; }

    // Sensor-orientation frame (turned upright here) and 16-bit mono PCM at 44.1 kHz.
    void pushVideo(const QImage& sensorFrame, qint64 captureNs);
    void pushAudio(const QByteArray& s16Mono, qint64 captureNs);

    // The onMetaData properties of a stream with these settings.
    static amf0::Properties metaData(const CaptureSettings& settings, bool withAudio);

    std::uint64_t videoFramesDropped() const { return dropped_; }

signals:
    // body: an FLV video tag body (the first one is the AVC sequence header).
    void videoTag(quint32 timestampMs, const QByteArray& body, bool keyFrame, qint64 captureNs);
    // body: an FLV audio tag body (the first one is the AAC sequence header).
    void audioTag(quint32 timestampMs, const QByteArray& body);
    void failed(const QString& reason);

private:
    qint64 epoch(qint64 captureNs);
    void open(const CaptureSettings& settings, bool withAudio, qint64 epochNs);
    QThread thread_;
    EncoderWorker* worker_ = nullptr;
    CaptureSettings settings_;
    QByteArray preset_ = "ultrafast";
    bool running_ = false;
    bool withAudio_ = false;
    quint64 generation_ = 0;
    qint64 epochNs_ = -1;
    quint32 lastVideoTs_ = 0;
    quint32 lastAudioTs_ = 0;
    std::shared_ptr<std::atomic<int>> pendingVideo_;
    std::uint64_t dropped_ = 0;
    qint64 lastVideoPtsMs_ = -1;  // of the last frame taken
};

}  // namespace vexilon::media
