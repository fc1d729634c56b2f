#pragma once
// RTMP chunk stream: reader (bytes -> messages), writer (messages -> bytes) and a session that
// combines both and answers the protocol-control traffic. No I/O, no clock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vexilon/protocol/amf0.h>

namespace vexilon::rtmp {

using Bytes = amf0::Bytes;
using ByteView = amf0::ByteView;

inline constexpr std::uint32_t kDefaultChunkSize = 128;
inline constexpr std::uint32_t kMaxChunkStreamId = 65599;  // 3-byte basic header limit

// The chunk stream ids this system writes on (any id from 2 up is valid on the wire; these
// are the one table, for the client and the server side alike).
struct ChunkStreamId {
    enum : std::uint32_t {
        Control = 2,        // protocol control and user control messages
        Command = 3,        // commands on message stream 0
        Audio = 4,
        StreamCommand = 5,  // commands and data messages on a created stream
        Video = 6,
        SharedObject = 8,   // shared-object messages
        Data = StreamCommand,
    };
};

struct Message {
    std::uint8_t type = 0;
    std::uint32_t streamId = 0;
    std::uint32_t timestamp = 0;  // milliseconds, absolute (wraps at 2^32)
    std::uint32_t csid = ChunkStreamId::Command;
    Bytes payload;

    friend bool operator==(const Message&, const Message&) = default;
};

struct ChunkLimits {
    std::uint32_t maxChunkSize = 1u << 24;          // largest Set Chunk Size accepted from the peer
    std::uint32_t maxMessageLength = 16u << 20;     // largest announced message length
    std::size_t maxChunkStreams = 256;              // chunk stream ids with state at once
    std::size_t maxBufferedBytes = 32u << 20;       // payload held in unfinished messages
};

enum class ChunkError : std::uint8_t {
    None,
    NoPreviousHeader,     // format 1-3 on a chunk stream that has no earlier header
    MessageTooLong,       // announced length above the limit
    BadChunkSize,         // Set Chunk Size of 0, with the top bit set, or above the limit
    TooManyChunkStreams,
    BufferLimit,          // unfinished messages together above the limit
    BadControlMessage,    // protocol control message with a short payload
    BadChunkStreamId,     // writer: csid outside 2..65599
};
const char* toString(ChunkError e);

// Turns chunk-stream bytes into complete messages. Set Chunk Size (type 1) and Abort (type 2)
// take effect inside the reader the moment they are complete, because they govern how the very
// next bytes are read; they are still handed out like every other message.
class ChunkReader {
public:
    explicit ChunkReader(ChunkLimits limits = {});

    // Consumes all of input and appends each completed message to out. Returns false once
    // the reader has failed; it then ignores further input.
    bool feed(ByteView input, std::vector<Message>& out);

    bool failed() const { return error_ != ChunkError::None; }
    ChunkError error() const { return error_; }
    std::uint32_t chunkSize() const { return chunkSize_; }
    // For a caller that learns the chunk size some other way; normally not needed.
    void setChunkSize(std::uint32_t size) { chunkSize_ = size; }
    std::uint64_t bytesConsumed() const { return consumed_; }
    // Payload bytes held in messages that have not completed yet.
    std::size_t bufferedBytes() const { return buffered_; }
    const ChunkLimits& limits() const { return limits_; }

private:
    struct Stream {
        std::uint32_t csid = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t streamId = 0;
        std::uint32_t extValue = 0;  // last extended-timestamp field seen
        std::uint8_t type = 0;
        bool hasHeader = false;
        bool extended = false;       // last header carried an extended timestamp
        bool inProgress = false;     // some payload of the current message has arrived
        Bytes payload;
    };
    enum class State : std::uint8_t { Header, Payload, Failed };

    // Parses one chunk header from p[0..n). Returns bytes used, 0 if more input is needed,
    // or -1 on error.
    long parseHeader(const std::uint8_t* p, std::size_t n);
    Stream* stream(std::uint32_t csid);
    bool run(const std::uint8_t* p, std::size_t n, std::vector<Message>& out);
    void complete(Stream& s, std::vector<Message>& out);
    bool fail(ChunkError e);

    ChunkLimits limits_;
    State state_ = State::Header;
    ChunkError error_ = ChunkError::None;
    std::uint32_t chunkSize_ = kDefaultChunkSize;
    std::vector<Stream> streams_;
    std::size_t current_ = 0;        // index of the stream whose chunk payload is being read
    std::uint32_t chunkLeft_ = 0;    // payload bytes left in the current chunk
    std::size_t buffered_ = 0;       // bytes in unfinished messages
    std::uint64_t consumed_ = 0;
    std::uint8_t header_[18] = {};   // a header split across feeds
    std::size_t headerLen_ = 0;
};

// Turns messages into chunk-stream bytes, compressing headers (formats 0-3) against the
// previous message on the same chunk stream id.
class ChunkWriter {
public:
    ChunkWriter() = default;

    // Outgoing chunk size. The peer must be told first (Set Chunk Size); ChunkSession does both.
    void setChunkSize(std::uint32_t size);
    std::uint32_t chunkSize() const { return chunkSize_; }

    // Appends the chunks of m (on m.csid) to out. Returns false, writing nothing, if m.csid is
    // outside 2..65599 or the payload is longer than 0xFFFFFF bytes.
    bool write(const Message& m, Bytes& out);
    bool write(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId,
               std::uint32_t timestamp, ByteView payload, Bytes& out);

    // Messages on this chunk stream always get a full header (format 0), so that their
    // chunks are the same for every peer with the same chunk size: a server can cut a
    // message for many peers once (0: none).
    void setFullHeaders(std::uint32_t csid) { fullHeaderCsid_ = csid; }
    std::uint32_t fullHeaders() const { return fullHeaderCsid_; }

private:
    struct Stream {
        std::uint32_t csid = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t streamId = 0;
        std::uint8_t type = 0;
        bool hasDelta = false;   // last header was format 1 or 2 (a delta is established)
    };
    Stream& stream(std::uint32_t csid);

    std::uint32_t chunkSize_ = kDefaultChunkSize;
    std::uint32_t fullHeaderCsid_ = 0;
    std::vector<Stream> streams_;
};

// Bandwidth limit types of Set Peer Bandwidth.
enum class BandwidthLimit : std::uint8_t { Hard = 0, Soft = 1, Dynamic = 2 };

// Reader + writer + protocol control. Set Chunk Size, Abort, Acknowledgement, Window
// Acknowledgement Size and Set Peer Bandwidth are handled here and not passed up; a User
// Control Ping Request is answered with a Ping Response and not passed up; everything else
// (including other user control events) is passed up as a message. Bytes to send collect in
// an output buffer the caller drains with takeOutput().
class ChunkSession {
public:
    explicit ChunkSession(ChunkLimits limits = {});

    // Consumes peer bytes, appends the messages for the caller to out. False once failed.
    bool feed(ByteView input, std::vector<Message>& out);

    // Queues a message for the peer.
    bool send(const Message& m);
    bool send(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId,
              std::uint32_t timestamp, ByteView payload);

    // Sends Set Chunk Size and uses the new size from the next message on.
    void setChunkSize(std::uint32_t size);
    // Sends Window Acknowledgement Size: the peer should acknowledge every `size` bytes.
    void sendWindowAckSize(std::uint32_t size);
    void sendSetPeerBandwidth(std::uint32_t size, BandwidthLimit limit);
    void sendStreamBegin(std::uint32_t streamId);
    void sendStreamEof(std::uint32_t streamId);
    void sendPingRequest(std::uint32_t timestamp);
    void sendSetBufferLength(std::uint32_t streamId, std::uint32_t milliseconds);
    void sendAbort(std::uint32_t csid);

    void setFullHeaders(std::uint32_t csid) { writer_.setFullHeaders(csid); }
    std::uint32_t fullHeaders() const { return writer_.fullHeaders(); }
    // Chunks cut elsewhere (by a writer with this session's chunk size and full headers on
    // their stream) for this peer: appended to output(), or only counted when they went out
    // beside it.
    void appendOutput(ByteView chunks) { output_.insert(output_.end(), chunks.begin(), chunks.end()); }
    void countSent(std::size_t bytes) { sent_ += bytes; }

    bool hasOutput() const { return !output_.empty(); }
    Bytes takeOutput();
    const Bytes& output() const { return output_; }
    // For a caller that wrote output() itself: empties it and keeps its memory.
    void clearOutput() { output_.clear(); }

    bool failed() const { return error_ != ChunkError::None; }
    ChunkError error() const { return error_; }

    std::uint32_t peerChunkSize() const { return reader_.chunkSize(); }
    std::uint32_t ownChunkSize() const { return writer_.chunkSize(); }
    // Window the peer asked us to acknowledge by (0: none asked).
    std::uint32_t peerWindowAckSize() const { return peerWindow_; }
    // Window we last announced to the peer (0: none).
    std::uint32_t ownWindowAckSize() const { return ownWindow_; }
    // Outgoing bandwidth the peer set with Set Peer Bandwidth (0: never set).
    std::uint32_t peerBandwidth() const { return peerBandwidth_; }
    std::uint64_t bytesReceived() const { return received_; }
    std::size_t unfinishedInputBytes() const { return reader_.bufferedBytes(); }
    std::uint64_t bytesSent() const { return sent_; }
    // Sequence number of the last Acknowledgement the peer sent us.
    std::uint32_t lastAckFromPeer() const { return lastPeerAck_; }
    // Timestamp echoed by the last Ping Response.
    std::uint32_t lastPingResponse() const { return lastPong_; }

private:
    bool handleControl(const Message& m);
    void queue(std::uint32_t csid, std::uint8_t type, ByteView payload);

    // What sending touches first: a server fanning out writes to many sessions in a row.
    ChunkWriter writer_;
    Bytes output_;
    std::uint64_t sent_ = 0;
    ChunkReader reader_;
    ChunkError error_ = ChunkError::None;
    std::vector<Message> scratch_;
    std::uint32_t peerWindow_ = 0;
    std::uint32_t ownWindow_ = 0;
    std::uint32_t peerBandwidth_ = 0;
    BandwidthLimit lastLimit_ = BandwidthLimit::Hard;
    std::uint64_t received_ = 0;
    std::uint64_t lastAcked_ = 0;
    std::uint32_t lastPeerAck_ = 0;
    std::uint32_t lastPong_ = 0;
};

}  // namespace vexilon::rtmp
