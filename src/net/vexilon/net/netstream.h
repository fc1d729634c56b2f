#pragma once
// A published stream on a NetConnection: createStream, publish "live", then metadata,
// audio and video tags. Sending never blocks: a queue in front of the socket drops video
// inter frames (never key frames, sequence headers or audio) when the network is slower
// than the encoder, so that every tag reaches the socket within a bound (about a second)
// of its capture. Each arriving tag's time to the socket is foreseen from the bytes ahead
// of it and the rate the network has been taking them: an inter frame that would be late
// is dropped with the rest of its group; a tag that is always delivered (a key frame,
// sound) has the inter frames ahead of it dropped, the oldest group's end first, so what
// is sent stays decodable. The queue is bounded by bytes as well. Dropping ends at the
// first key frame that can be on time.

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
    std::uint64_t bytesSent = 0;    // message bodies handed to the socket
    // The longest time from a tag's capture (or its hand-over, without one) to the socket.
    std::uint64_t maxDelayMs = 0;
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
    // FLV tag bodies (see protocol/flv.h). timestamp in milliseconds from the stream start;
    // captureNs on monotonicNs()'s clock, when the tag's capture time is known (for the
    // delay figure).
    void sendVideo(std::uint32_t timestampMs, const QByteArray& tagBody, bool keyFrame,
                   std::int64_t captureNs = -1);
    void sendAudio(std::uint32_t timestampMs, const QByteArray& tagBody, std::int64_t captureNs = -1);

    // Ends publishing (FCUnpublish / deleteStream) and forgets the stream.
    void close();

    StreamStats stats() const;
    // Upper bound of bytes waiting before inter frames are dropped (default 2 MiB).
    void setQueueLimit(std::size_t bytes);
    // Bound of a tag's time from capture (or hand-over) to the socket, in milliseconds,
    // past which inter frames are dropped (default 1000).
    void setQueueDuration(int ms);
    // The steady clock the capture times are read on (the media sources' clock).
    static std::int64_t monotonicNs();

signals:
    void netStatus(const QString& code, const vexilon::amf0::Value& info);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vexilon::net
