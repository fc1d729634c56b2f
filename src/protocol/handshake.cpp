#include <vexilon/protocol/handshake.h>

#include <algorithm>

#include "bigendian_p.h"

namespace vexilon::rtmp {

namespace {

std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void putU32(std::uint8_t* p, std::uint32_t v) { bigendian::writeU32(p, v); }
using bigendian::readU32;

// Simple-form C1/S1: time, four zero bytes, 1528 filler bytes.
void appendPacket1(Bytes& out, std::uint32_t epoch, std::uint64_t seed)
{
    const std::size_t at = out.size();
    out.resize(at + kHandshakePacketSize);
    std::uint8_t* p = out.data() + at;
    putU32(p, epoch);
    putU32(p + 4, 0);
    std::uint64_t state = seed;
    for (std::size_t i = 8; i < kHandshakePacketSize; i += 8) {
        const std::uint64_t r = splitmix64(state);
        for (std::size_t k = 0; k < 8 && i + k < kHandshakePacketSize; ++k)
            p[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
}

// C2/S2: the peer's packet echoed, with our time of reading it in the second field. A peer
// using the digest form gets its own bytes back unchanged apart from that field.
void appendEcho(Bytes& out, const std::uint8_t* peerPacket, std::uint32_t epoch)
{
    const std::size_t at = out.size();
    out.insert(out.end(), peerPacket, peerPacket + kHandshakePacketSize);
    putU32(out.data() + at + 4, epoch);
}

// Moves up to `want` bytes from input[pos..] into buffer, so that buffer holds `want` bytes.
bool fill(Bytes& buffer, std::size_t want, ByteView input, std::size_t& pos)
{
    const std::size_t need = want - std::min(want, buffer.size());
    const std::size_t take = std::min(need, input.size() - pos);
    buffer.insert(buffer.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                  input.begin() + static_cast<std::ptrdiff_t>(pos + take));
    pos += take;
    return buffer.size() == want;
}

}  // namespace

const char* toString(HandshakeError e)
{
    switch (e) {
    case HandshakeError::None: return "none";
    case HandshakeError::BadVersion: return "unsupported RTMP version";
    case HandshakeError::NotStarted: return "handshake not started";
    }
    return "unknown";
}

// ---- Client ------------------------------------------------------------------------------

ClientHandshake::ClientHandshake(std::uint32_t epoch, std::uint64_t seed) : epoch_(epoch), seed_(seed) {}

Bytes ClientHandshake::start()
{
    if (state_ != State::Initial)
        return {};
    Bytes out;
    out.reserve(1 + kHandshakePacketSize);
    out.push_back(kRtmpVersion);
    appendPacket1(out, epoch_, seed_);
    state_ = State::AwaitS0S1;
    return out;
}

Bytes ClientHandshake::feed(ByteView input)
{
    Bytes out;
    std::size_t pos = 0;
    switch (state_) {
    case State::Initial:
        if (!input.empty()) {
            state_ = State::Failed;
            error_ = HandshakeError::NotStarted;
        }
        return out;
    case State::Failed:
        return out;
    case State::Done:
        peer_.keep(input, 0);
        return out;
    case State::AwaitS0S1:
        switch (peer_.readFirst(input, pos)) {
        case detail::PeerPackets::Step::NeedMore:
            return out;
        case detail::PeerPackets::Step::Failed:
            state_ = State::Failed;
            error_ = HandshakeError::BadVersion;
            return out;
        case detail::PeerPackets::Step::Complete:
            break;
        }
        appendEcho(out, peer_.firstPacket(), epoch_);
        state_ = State::AwaitS2;
        [[fallthrough]];
    case State::AwaitS2:
        // S2 is not checked: a server using the digest form answers with its own bytes.
        if (peer_.readEcho(input, pos))
            state_ = State::Done;
        return out;
    }
    return out;
}

// ---- Server ------------------------------------------------------------------------------

ServerHandshake::ServerHandshake(std::uint32_t epoch, std::uint64_t seed) : epoch_(epoch), seed_(seed) {}

Bytes ServerHandshake::feed(ByteView input)
{
    Bytes out;
    std::size_t pos = 0;
    switch (state_) {
    case State::Failed:
        return out;
    case State::Done:
        peer_.keep(input, 0);
        return out;
    case State::AwaitC0C1:
        switch (peer_.readFirst(input, pos)) {
        case detail::PeerPackets::Step::NeedMore:
            return out;
        case detail::PeerPackets::Step::Failed:
            state_ = State::Failed;
            error_ = HandshakeError::BadVersion;
            return out;
        case detail::PeerPackets::Step::Complete:
            break;
        }
        out.reserve(1 + 2 * kHandshakePacketSize);
        out.push_back(kRtmpVersion);
        appendPacket1(out, epoch_, seed_);
        appendEcho(out, peer_.firstPacket(), epoch_);
        state_ = State::AwaitC2;
        [[fallthrough]];
    case State::AwaitC2:
        // C2 is not checked, for the same reason as S2 on the client.
        if (peer_.readEcho(input, pos))
            state_ = State::Done;
        return out;
    }
    return out;
}

// ---- Reading the peer's packets ----------------------------------------------------------

namespace detail {

PeerPackets::Step PeerPackets::readFirst(ByteView input, std::size_t& pos)
{
    const bool complete = fill(buffer_, 1 + kHandshakePacketSize, input, pos);
    // The version byte is judged as soon as it arrives.
    if (!buffer_.empty() && buffer_[0] != kRtmpVersion)
        return Step::Failed;
    if (!complete)
        return Step::NeedMore;
    peerEpoch_ = readU32(buffer_.data() + 1);
    peerVersionField_ = readU32(buffer_.data() + 5);
    return Step::Complete;
}

bool PeerPackets::readEcho(ByteView input, std::size_t& pos)
{
    // The first packet was answered before this is called; its bytes are no longer needed.
    if (buffer_.size() == 1 + kHandshakePacketSize)
        buffer_.clear();
    if (!fill(buffer_, kHandshakePacketSize, input, pos))
        return false;
    buffer_.clear();
    buffer_.shrink_to_fit();
    keep(input, pos);
    return true;
}

void PeerPackets::keep(ByteView input, std::size_t pos)
{
    leftover_.insert(leftover_.end(), input.begin() + static_cast<std::ptrdiff_t>(pos), input.end());
}

Bytes PeerPackets::takeLeftover()
{
    Bytes b;
    b.swap(leftover_);
    return b;
}

}  // namespace detail

}  // namespace vexilon::rtmp
