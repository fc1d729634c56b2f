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
    virtual void sendVideo(quint32 timestampMs, const QByteArray& body, bool keyFrame) = 0;
    virtual void sendAudio(quint32 timestampMs, const QByteArray& body) = 0;

signals:
    void netStatus(const QString& code);
    // The live server's recoedpathmsg callback.
    void recordPath(const QString& path);
};

class SnapshotUploader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SnapshotUploader() override = default;
    // POSTs jpeg as application/octet-stream. `completed` follows only a successful upload.
    virtual void upload(const QUrl& url, const QByteArray& jpeg) = 0;

signals:
    void completed();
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
