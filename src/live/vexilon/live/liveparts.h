#pragma once
// What the broadcast state machine talks to: the room (slot requests), the live server
// (connection and published stream), the upload service (snapshot) and the capture
// devices. The application uses the implementations in liveparts_real.h; tests drive the
// state machine through these same interfaces.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <vexilon/media/sources.h>
#include <vexilon/protocol/amf0.h>

namespace vexilon::live {

class LiveRoom {
public:
    virtual ~LiveRoom() = default;
    virtual quint32 ownUserId() const = 0;
    // The stored quality class (3 when none is stored).
    virtual quint32 liveQuality() const = 0;
    virtual void applyLive(quint32 userId, quint32 videoId) = 0;
    virtual void stopLive(quint32 userId, quint32 videoId) = 0;
};

// What a live connection has sent so far (figures for the broadcaster).
struct LinkStats {
    quint64 bytesSent = 0;
    quint64 videoFramesSent = 0;
    quint64 audioFramesSent = 0;
    quint64 videoFramesDropped = 0;  // shed by the send queue of a slow network
    quint64 maxDelayMs = 0;          // longest capture-to-socket time of a tag
};

// One live connection with at most one published stream on it.
class LiveLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LiveLink() override = default;

    // Connects with the two connect arguments: the Boolean true, then the client kind.
    virtual void connectTo(const QString& url, bool flag, const QString& clientKind) = 0;
    // Stops reporting status and closes the connection.
    virtual void close() = 0;
    // Creates the stream and publishes it (its status reports are not used).
    virtual void publish(const QString& name, const QString& type) = 0;
    virtual bool hasStream() const = 0;
    virtual void closeStream() = 0;
    virtual void sendMetaData(const amf0::Properties& metaData) = 0;
    // captureNs: media::monotonicNs() at the capture of what the tag carries (-1 unknown).
    virtual void sendVideo(quint32 timestampMs, const QByteArray& body, bool keyFrame, qint64 captureNs) = 0;
    virtual void sendAudio(quint32 timestampMs, const QByteArray& body, qint64 captureNs) = 0;
    virtual LinkStats stats() const = 0;

signals:
    // The connection's status codes, and a refused or failed publish of its stream
    // ("NetStream.Publish.BadName", "NetStream.Publish.Failed").
    void netStatus(const QString& code);
    // The live server's recoedpathmsg callback.
    void recordPath(const QString& path);
};

class SnapshotUploader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SnapshotUploader() override = default;
    // POSTs jpeg as application/octet-stream. Then either `completed` (a 2xx answer) or
    // `failed` (an error answer, a refused or lost connection, a time-out).
    virtual void upload(const QUrl& url, const QByteArray& jpeg) = 0;

signals:
    void completed();
    void failed(const QString& reason);
};

class CaptureDevices {
public:
    virtual ~CaptureDevices() = default;
    virtual int cameraCount() const = 0;
    virtual std::unique_ptr<media::VideoSource> createCamera(int index) = 0;
    virtual std::unique_ptr<media::AudioSource> createMicrophone() = 0;
};

struct LiveParts {
    std::unique_ptr<LiveRoom> room;
    std::function<std::unique_ptr<LiveLink>()> linkFactory;
    std::unique_ptr<SnapshotUploader> uploader;
    std::unique_ptr<CaptureDevices> devices;
};

}  // namespace vexilon::live
