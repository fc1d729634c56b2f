#pragma once
// RTMP handshake, client and server side, as sans-IO state machines: bytes in, bytes out.
// The simple (non-digest) form is sent; a peer using the digest form is accepted (its digests
// are echoed, not validated). No clock: the caller passes the epoch written into C1/S1 and a
// seed for the filler bytes.

#include <cstddef>
#include <cstdint>

#include <vexilon/protocol/amf0.h>

namespace vexilon::rtmp {

using Bytes = amf0::Bytes;
using ByteView = amf0::ByteView;

inline constexpr std::uint8_t kRtmpVersion = 3;
inline constexpr std::size_t kHandshakePacketSize = 1536;  // C1, S1, C2, S2

enum class HandshakeError : std::uint8_t {
    None,
    BadVersion,   // C0/S0 is not 3
    NotStarted,   // client fed before start()
};
const char* toString(HandshakeError e);

namespace detail {
// What both sides read from the peer: version byte + first packet, then the echo of ours.
class PeerPackets {
public:
    enum class Step : std::uint8_t { NeedMore, Failed, Complete };
    // Version byte and first packet (C0+C1 or S0+S1), starting at input[pos].
    Step readFirst(ByteView input, std::size_t& pos);
    // The peer's echo (C2 or S2); bytes after it become the leftover.
    bool readEcho(ByteView input, std::size_t& pos);
    const std::uint8_t* firstPacket() const { return buffer_.data() + 1; }
    void keep(ByteView input, std::size_t pos);
    const Bytes& leftover() const { return leftover_; }
    Bytes takeLeftover();
    std::uint32_t peerEpoch() const { return peerEpoch_; }
    std::uint32_t peerVersionField() const { return peerVersionField_; }

private:
    std::uint32_t peerEpoch_ = 0;
    std::uint32_t peerVersionField_ = 0;
    Bytes buffer_;  // the part of the peer's packet read so far
    Bytes leftover_;
};
}  // namespace detail

class ClientHandshake {
public:
    enum class State : std::uint8_t {
        Initial,       // start() not called yet
        AwaitS0S1,     // C0+C1 sent
        AwaitS2,       // C2 sent
        Done,
        Failed,
    };

    explicit ClientHandshake(std::uint32_t epoch = 0, std::uint64_t seed = 0);

    // C0+C1 to send.
    Bytes start();
    // Consumes input and gives the bytes to send in answer (C2 once S1 is complete).
    // Bytes after S2 are kept as leftover(): they already belong to the chunk stream.
    Bytes feed(ByteView input);

    State state() const { return state_; }
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    HandshakeError error() const { return error_; }
    // Chunk-stream bytes that arrived together with the end of the handshake.
    const Bytes& leftover() const { return peer_.leftover(); }
    Bytes takeLeftover() { return peer_.takeLeftover(); }
    // The peer's S1 epoch and version field (zero for the simple form).
    std::uint32_t peerEpoch() const { return peer_.peerEpoch(); }
    std::uint32_t peerVersionField() const { return peer_.peerVersionField(); }

private:
    State state_ = State::Initial;
    HandshakeError error_ = HandshakeError::None;
    std::uint32_t epoch_;
    std::uint64_t seed_;
    detail::PeerPackets peer_;
};

class ServerHandshake {
public:
    enum class State : std::uint8_t {
        AwaitC0C1,
        AwaitC2,       // S0+S1+S2 sent
        Done,
        Failed,
    };

    explicit ServerHandshake(std::uint32_t epoch = 0, std::uint64_t seed = 0);

    // Nothing: the server speaks once C0+C1 have arrived. Present for symmetry.
    Bytes start() { return {}; }
    // Consumes input; gives S0+S1+S2 once C0+C1 are complete.
    Bytes feed(ByteView input);

    State state() const { return state_; }
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    HandshakeError error() const { return error_; }
    const Bytes& leftover() const { return peer_.leftover(); }
    Bytes takeLeftover() { return peer_.takeLeftover(); }
    std::uint32_t peerEpoch() const { return peer_.peerEpoch(); }
    std::uint32_t peerVersionField() const { return peer_.peerVersionField(); }

private:
    State state_ = State::AwaitC0C1;
    HandshakeError error_ = HandshakeError::None;
    std::uint32_t epoch_;
    std::uint64_t seed_;
    detail::PeerPackets peer_;
};

}  // namespace vexilon::rtmp
