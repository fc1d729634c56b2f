#pragma once
// A published stream on a NetConnection: createStream, publish "live", then metadata,
// audio and video tags. Sending never blocks: a bounded queue in front of the socket
// drops video inter frames first (never key frames, sequence headers or audio) when
// the network is slower than the encoder.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

#include <vexilon/net/netconnection.h>

namespace vexilon::net {

inline constexpr char kPublishStart[] = "NetStream.Publish.Start";
inline constexpr char kPublishBadName[] = "NetStream.Publish.BadName";
inline constexpr char kUnpublishSuccess[] = "NetStream.Unpublish.Success";
// Reported when publishing cannot start: no connection, or createStream refused.
inline constexpr char kPublishFailed[] = "NetStream.Publish.Failed";

struct StreamStats {
    std::uint64_t videoFramesSent = 0;
    std::uint64_t audioFramesSent = 0;
    std::uint64_t videoFramesDropped = 0;
    std::uint64_t bytesQueued = 0;  // now waiting in front of the socket
};

class NetStream : public QObject {
    Q_OBJECT
public:
    explicit NetStream(NetConnection* nc, QObject* parent = nullptr);
    ~NetStream() override;

    // Creates the stream on the server (createStream) and publishes it under name.
    // Reports kPublishStart (or the server's refusal code) through netStatus().
    void publish(const QString& name, const QString& type = QStringLiteral("live"));
    bool isPublishing() const;

    // "@setDataFrame" "onMetaData" with the given ECMA array / object.
    void sendMetaData(const amf0::Value& metaData);
    // FLV tag bodies (see protocol/flv.h). timestamp in milliseconds from the stream start.
    void sendVideo(std::uint32_t timestampMs, const QByteArray& tagBody, bool keyFrame);
    void sendAudio(std::uint32_t timestampMs, const QByteArray& tagBody);

    // Ends publishing (FCUnpublish / deleteStream) and forgets the stream.
    void close();

    StreamStats stats() const;
    // Upper bound of bytes waiting before inter frames are dropped (default 2 MiB).
    void setQueueLimit(std::size_t bytes);

signals:
    void netStatus(const QString& code, const vexilon::amf0::Value& info);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vexilon::net
