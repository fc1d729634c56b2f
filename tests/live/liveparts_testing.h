#pragma once
// Parts for driving LiveController in tests: a room and a live link that record what the
// controller asks of them and let the test answer as the servers would, an uploader the
// test completes, and devices that hand out the real test-pattern camera and tone
// microphone (or none).
#include <QList>
#include <QStringList>

#include <vexilon/live/liveparts.h>

namespace vexilon::live::testing {

struct RoomCall { QString op; quint32 user; quint32 slot; };

class TestRoom : public LiveRoom {
public:
    quint32 own = 800;
    quint32 quality = 3;
    QList<RoomCall>* calls;
    explicit TestRoom(QList<RoomCall>* log) : calls(log) {}
    quint32 ownUserId() const override { return own; }
    quint32 liveQuality() const override { return quality; }
    void applyLive(quint32 u, quint32 s) override { calls->append({QStringLiteral("applyLive"), u, s}); }
    void stopLive(quint32 u, quint32 s) override { calls->append({QStringLiteral("stopLive"), u, s}); }
};

struct LinkLog {
    QStringList ops;          // "connect", "publish 800 live", "closeStream", "close", "meta"
    QString url;
    bool flag = false;
    QString kind;
    int video = 0;
    int audio = 0;
    QList<QByteArray> firstVideo;  // first few video bodies
    QList<QByteArray> firstAudio;
    int links = 0;
    quint32 lastVideoTs = 0;
    quint32 lastAudioTs = 0;
    int timeWentBack = 0;     // tags whose time is before the one sent before them
};

class TestLink : public LiveLink {
public:
    explicit TestLink(LinkLog* log) : log_(log) { ++log_->links; }
    void connectTo(const QString& url, bool flag, const QString& kind) override
    {
        log_->ops << QStringLiteral("connect");
        log_->url = url;
        log_->flag = flag;
        log_->kind = kind;
    }
    void close() override { log_->ops << QStringLiteral("close"); }
    void publish(const QString& name, const QString& type) override
    {
        log_->ops << QStringLiteral("publish ") + name + QLatin1Char(' ') + type;
        stream_ = true;
    }
    bool hasStream() const override { return stream_; }
    void closeStream() override { log_->ops << QStringLiteral("closeStream"); stream_ = false; }
    void sendMetaData(const amf0::Properties&) override { log_->ops << QStringLiteral("meta"); }
    void sendVideo(quint32 ts, const QByteArray& body, bool, qint64) override
    {
        if (log_->video > 0 && ts < log_->lastVideoTs)
            ++log_->timeWentBack;
        log_->lastVideoTs = ts;
        if (log_->firstVideo.size() < 3)
            log_->firstVideo << body;
        ++log_->video;
    }
    void sendAudio(quint32 ts, const QByteArray& body, qint64) override
    {
        if (log_->audio > 0 && ts < log_->lastAudioTs)
            ++log_->timeWentBack;
        log_->lastAudioTs = ts;
        if (log_->firstAudio.size() < 3)
            log_->firstAudio << body;
        ++log_->audio;
    }
    LinkStats stats() const override { return {}; }
    // The server's side.
    void status(const char* code) { emit netStatus(QString::fromLatin1(code)); }
    void path(const QString& p) { emit recordPath(p); }

private:
    LinkLog* log_;
    bool stream_ = false;
};

class TestUploader : public SnapshotUploader {
public:
    QList<QUrl> urls;
    QList<QByteArray> bodies;
    void upload(const QUrl& url, const QByteArray& jpeg) override { urls << url; bodies << jpeg; }
    void complete() { emit completed(); }
    void fail() { emit failed(QStringLiteral("HTTP 500")); }
};

class TestDevices : public CaptureDevices {
public:
    int cameras = 2;
    bool microphone = true;
    int cameraCount() const override { return cameras; }
    std::unique_ptr<media::VideoSource> createCamera(int index) override
    {
        if (index < 0 || index >= cameras)
            return nullptr;
        return std::make_unique<media::TestPatternCamera>(index);
    }
    std::unique_ptr<media::AudioSource> createMicrophone() override
    {
        if (!microphone)
            return nullptr;
        return std::make_unique<media::ToneMicrophone>();
    }
};

}  // namespace vexilon::live::testing
