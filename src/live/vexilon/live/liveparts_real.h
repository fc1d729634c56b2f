#pragma once
// The application's implementations of the live parts: the room through ChatClass, the
// live server through net::NetConnection / NetStream, the snapshot through the web API
// layer's uploads, and the capture devices of media::MediaDevices.

#include <memory>

#include <vexilon/live/liveparts.h>

namespace vexilon::net {
class NetConnection;
class NetStream;
}

namespace vexilon::live {

class RtmpLiveLink : public LiveLink {
    Q_OBJECT
public:
    explicit RtmpLiveLink(QObject* parent = nullptr);
    ~RtmpLiveLink() override;
    void connectTo(const QString& url, bool flag, const QString& clientKind) override;
    void close() override;
    void publish(const QString& name, const QString& type) override;
    bool hasStream() const override { return stream_ != nullptr; }
    void closeStream() override;
    void sendMetaData(const amf0::Properties& metaData) override;
    void sendVideo(quint32 timestampMs, const QByteArray& body, bool keyFrame, qint64 captureNs) override;
    void sendAudio(quint32 timestampMs, const QByteArray& body, qint64 captureNs) override;
    LinkStats stats() const override;
    net::NetStream* stream() const { return stream_.get(); }

private:
    // What is sent before the server has confirmed the publish waits here (the stream
    // would drop it, and without its sequence headers it could not be decoded).
    struct Pending {
        enum Kind { Meta, Video, Audio } kind;
        quint32 ts;
        QByteArray body;
        bool key;
        qint64 captureNs;
        amf0::Properties meta;
    };
    bool holding() const;
    void flushPending();

    std::unique_ptr<net::NetConnection> nc_;
    std::unique_ptr<net::NetStream> stream_;
    std::vector<Pending> pending_;
    LinkStats closedStreams_;  // figures of streams closed on this connection
};

// webapi::WebRequest::upload: the application's one HTTP client, with its transfer time-out.
class HttpSnapshotUploader : public SnapshotUploader {
    Q_OBJECT
public:
    using SnapshotUploader::SnapshotUploader;
    void upload(const QUrl& url, const QByteArray& jpeg) override;
};

class MediaCaptureDevices : public CaptureDevices {
public:
    int cameraCount() const override;
    std::unique_ptr<media::VideoSource> createCamera(int index) override;
    std::unique_ptr<media::AudioSource> createMicrophone() override;
};

// ChatClass's applyLive / stopLive with the own user ID.
class SessionLiveRoom : public LiveRoom {
public:
    quint32 ownUserId() const override;
    quint32 liveQuality() const override;
    void applyLive(quint32 userId, quint32 videoId) override;
    void stopLive(quint32 userId, quint32 videoId) override;
};

LiveParts applicationParts();

}  // namespace vexilon::live
