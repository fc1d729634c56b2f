/*
 * Turns a byte stream into RTMP messages and messages back into chunks, and runs the protocol
 * control traffic between the two. Input goes through ChunkSession::feed to ChunkReader, which
 * keeps one record per chunk stream so that messages can arrive interleaved. Finished messages
 * pass through handleControl, which answers or absorbs control messages and leaves the rest to the
 * caller. Outgoing messages go through send to ChunkWriter, which picks a header from what it last
 * wrote on that chunk stream, and pile up in output_ until takeOutput fetches them. A failed
 * reader or session stays failed and refuses further input.
 */
#include <vexilon/protocol/chunk.h>

#include <algorithm>
#include <cstring>

#include <vexilon/protocol/messages.h>

#include "bigendian_p.h"

namespace vexilon::rtmp {

namespace {

using bigendian::readU24;
using bigendian::readU32;
using bigendian::readU32LE;
using bigendian::writeU24;
using bigendian::writeU32;
using bigendian::writeU32LE;

// Picks the shortest of three forms for the chunk stream id and returns the position after it; p
// needs room for 3 bytes. Low bits of 0 or 1 in the first byte mark the longer forms, whose ids
// are stored less 64, low byte first. For example fmt 0 with csid 500 stores 436 (0x1B4) and gives
// 01 B4 01.
inline std::uint8_t* writeBasicHeader(std::uint8_t* p, unsigned fmt, std::uint32_t csid)
{
    const auto f = static_cast<std::uint8_t>(fmt << 6);
    if (csid < 64) {
        *p++ = static_cast<std::uint8_t>(f | csid);
    } else if (csid < 320) {
        *p++ = f;
        *p++ = static_cast<std::uint8_t>(csid - 64);
    } else {
        *p++ = static_cast<std::uint8_t>(f | 1);
        *p++ = static_cast<std::uint8_t>((csid - 64) & 0xFF);
        *p++ = static_cast<std::uint8_t>((csid - 64) >> 8);
    }
    return p;
}

// In the 24-bit timestamp field this value means that a 32-bit field follows the header. It can
// therefore never stand for itself: the writer escapes 0xFFFFFF as well as anything larger.
constexpr std::uint32_t kTimestampEscape = 0xFFFFFF;
// Payloads are reserved up front only up to this size: a peer announcing long messages must
// send their bytes before it costs more memory.
constexpr std::size_t kMaxReserve = 256u << 10;

}  // namespace

const char* toString(ChunkError e)
{
    switch (e) {
    case ChunkError::None: return "none";
    case ChunkError::NoPreviousHeader: return "chunk refers to a header never sent";
    case ChunkError::MessageTooLong: return "message too long";
    case ChunkError::BadChunkSize: return "bad chunk size";
    case ChunkError::TooManyChunkStreams: return "too many chunk streams";
    case ChunkError::BufferLimit: return "too much unfinished message data";
    case ChunkError::BadControlMessage: return "malformed protocol control message";
    case ChunkError::BadChunkStreamId: return "bad chunk stream id";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

// ---- Reader ------------------------------------------------------------------------------

ChunkReader::ChunkReader(ChunkLimits limits) : limits_(limits) {}

// Failure is final: feed() refuses everything once the state is Failed. The half-received payloads
// are replaced, not just cleared, so that a dead reader does not hold on to their storage, and
// buffered_ drops to 0 with them. It returns false so that callers can return its result directly.
bool ChunkReader::fail(ChunkError e)
{
    error_ = e;
    state_ = State::Failed;
    for (auto& s : streams_) {
        s.payload = Bytes{};
        s.inProgress = false;
    }
    buffered_ = 0;
    return false;
}

// Finds or creates the record of a chunk stream and makes it the current one; null means that the
// limit was hit and the reader has failed. The current record is tried first because successive
// chunks often share a stream. current_ is an index, so it stays good when streams_ grows.
ChunkReader::Stream* ChunkReader::stream(std::uint32_t csid)
{
    if (current_ < streams_.size() && streams_[current_].csid == csid)
        return &streams_[current_];
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].csid == csid) {
            current_ = i;
            return &streams_[i];
        }
    }
    if (streams_.size() >= limits_.maxChunkStreams) {
        fail(ChunkError::TooManyChunkStreams);
        return nullptr;
    }
    streams_.emplace_back();
    streams_.back().csid = csid;
    current_ = streams_.size() - 1;
    return &streams_.back();
}

// Returns the number of header bytes used, 0 if more input is needed, or -1 after a failure. After
// a 0 the same header is parsed again from its first byte, so message state must not change until
// the last return of 0 is passed. Otherwise a timestamp delta, for instance, would be added twice.
// Creating the stream record early is harmless, as the second attempt finds it again.
long ChunkReader::parseHeader(const std::uint8_t* p, std::size_t n)
{
    static constexpr std::size_t kMessageHeaderSize[4] = {11, 7, 3, 0};
    if (n < 1)
        return 0;
    const unsigned fmt = p[0] >> 6;
    std::uint32_t csid = p[0] & 0x3F;
    std::size_t i = 1;
    if (csid == 0) {
        if (n < 2)
            return 0;
        csid = 64u + p[1];
        i = 2;
    } else if (csid == 1) {
        if (n < 3)
            return 0;
        csid = 64u + p[1] + (std::uint32_t{p[2]} << 8);
        i = 3;
    }
    const std::size_t mh = kMessageHeaderSize[fmt];
    if (n < i + mh)
        return 0;

    Stream* s = stream(csid);
    if (!s)
        return -1;
    if (fmt != 0 && !s->hasHeader) {
        fail(ChunkError::NoPreviousHeader);
        return -1;
    }
    const std::uint8_t* h = p + i;
    i += mh;
    // A type 3 chunk continues the message in progress; with none in progress it starts a new one
    // that reuses the previous header's fields.
    const bool newMessage = fmt != 3 || !s->inProgress;
    const std::uint32_t tsField = fmt <= 2 ? readU24(h) : 0;
    // Type 3 carries no timestamp field to hold the escape, so the flag remembered from the last
    // header that had one decides.
    const bool ext = fmt <= 2 ? tsField == kTimestampEscape : s->extended;
    std::uint32_t extValue = 0;
    if (ext) {
        if (n < i + 4)
            return 0;
        extValue = readU32(p + i);
        // At the start of a message the field has to be there. In a continuation it counts as
        // present only if it repeats the value stored for this message.
        if (newMessage || extValue == s->extValue) {
            i += 4;
        }
        // else: a continuation chunk from a peer that leaves the field out there; those four
        // bytes are payload.
    }

    if (fmt <= 1) {
        const std::uint32_t length = readU24(h + 3);
        if (length > limits_.maxMessageLength) {
            fail(ChunkError::MessageTooLong);
            return -1;
        }
        s->length = length;
        s->type = h[6];
        if (fmt == 0)
            s->streamId = readU32LE(h + 7);
    }
    // Only the first chunk of a message moves the clock; continuation chunks must leave it alone.
    // Type 0 sets an absolute time, the others add a delta in unsigned arithmetic that wraps at 32
    // bits.
    if (newMessage) {
        if (fmt == 0) {
            s->timestamp = ext ? extValue : tsField;
            s->delta = 0;
        } else if (fmt <= 2) {
            s->delta = ext ? extValue : tsField;
            s->timestamp += s->delta;
        } else {
            if (ext)
                s->delta = extValue;
            s->timestamp += s->delta;
        }
        if (fmt <= 2)
            s->extended = ext;
        if (ext)
            s->extValue = extValue;
        if (s->inProgress) {
            // A new header in the middle of a message: the unfinished one is dropped.
            buffered_ -= s->payload.size();
            s->payload.clear();
        }
        s->inProgress = true;
        s->payload.reserve(std::min<std::size_t>(s->length, kMaxReserve));
    }
    s->hasHeader = true;
    // A chunk ends at the chunk size or at the end of the message, whichever is first. With a
    // length of 300 and a chunk size of 128 the values are 128, 128 and 44. The subtraction cannot
    // wrap: a dropped payload has been cleared above, and run() completes a message as soon as it
    // reaches its length.
    chunkLeft_ = std::min<std::uint32_t>(chunkSize_, s->length - static_cast<std::uint32_t>(s->payload.size()));
    state_ = State::Payload;
    return static_cast<long>(i);
}

// Detaches the finished message from its stream, then applies the two kinds that change how later
// chunks are read. Those two are still appended to out; ChunkSession swallows them. A malformed
// one fails the reader and is not appended.
void ChunkReader::complete(Stream& s, std::vector<Message>& out)
{
    Message msg;
    msg.type = s.type;
    msg.streamId = s.streamId;
    msg.timestamp = s.timestamp;
    msg.csid = s.csid;
    msg.payload = std::move(s.payload);
    s.payload = Bytes{};
    s.inProgress = false;
    buffered_ -= msg.payload.size();

    if (msg.type == MessageType::SetChunkSize) {
        std::uint32_t size = 0;
        if (!decodeU32Control(msg.payload, size)) {
            fail(ChunkError::BadControlMessage);
            return;
        }
        // The top bit of the field must be zero, and a size of 0 would let no payload through.
        if (size == 0 || (size & 0x80000000u) || size > limits_.maxChunkSize) {
            fail(ChunkError::BadChunkSize);
            return;
        }
        chunkSize_ = size;
    } else if (msg.type == MessageType::Abort) {
        std::uint32_t csid = 0;
        if (!decodeU32Control(msg.payload, csid)) {
            fail(ChunkError::BadControlMessage);
            return;
        }
        // Only the partial payload goes. The stream keeps its header fields, so its next type 3
        // chunk starts a new message from them.
        for (auto& other : streams_) {
            if (other.csid == csid && other.inProgress) {
                buffered_ -= other.payload.size();
                other.payload = Bytes{};
                other.inProgress = false;
            }
        }
    }
    out.push_back(std::move(msg));
}

bool ChunkReader::feed(ByteView input, std::vector<Message>& out)
{
    if (state_ == State::Failed)
        return false;
    // Counted here and not in run(), which calls itself on bytes that were already counted.
    consumed_ += input.size();
    return run(input.data(), input.size(), out);
}

// Alternates between reading a header and reading the payload of that chunk until the input is
// used up. Input may be split anywhere: an incomplete header waits in header_, a partial payload
// in its stream. Messages finished before a failure remain in out.
bool ChunkReader::run(const std::uint8_t* p, std::size_t n, std::vector<Message>& out)
{
    while (n > 0) {
        if (state_ == State::Header) {
            // Bytes held back in header_ that turned out to be payload (a continuation chunk
            // without the extended timestamp its header led us to expect).
            std::uint8_t surplus[sizeof(header_)];
            std::size_t surplusLen = 0;
            if (headerLen_ > 0) {
                // Tops up the held bytes with as much as fits and parses the lot. header_ must
                // hold the longest header, 3 + 11 + 4 = 18 bytes, or a full buffer could still be
                // too short to parse.
                const std::size_t take = std::min(n, sizeof(header_) - headerLen_);
                std::memcpy(header_ + headerLen_, p, take);
                const long used = parseHeader(header_, headerLen_ + take);
                if (used < 0)
                    return false;
                if (used == 0) {  // only possible when all of the input went into header_
                    headerLen_ += take;
                    return true;
                }
                const auto u = static_cast<std::size_t>(used);
                // Only the part of the header that came from this input is skipped. With 2 bytes
                // held and a 12-byte header, p moves on by 10; the other bytes copied into header_
                // are read again from p.
                if (u >= headerLen_) {
                    p += u - headerLen_;
                    n -= u - headerLen_;
                } else {
                    // Say 3 bytes were held, one of header and two of a supposed extended
                    // timestamp, and the parse used only 1. Then 2 bytes are payload and p does
                    // not move, since nothing from this input was used. They are copied out
                    // because the nested run() may itself store into header_.
                    surplusLen = headerLen_ - u;
                    std::memcpy(surplus, header_ + u, surplusLen);
                }
                headerLen_ = 0;
            } else {
                const long used = parseHeader(p, n);
                if (used < 0)
                    return false;
                if (used == 0) {  // n is below the longest header here
                    std::memcpy(header_, p, n);
                    headerLen_ = n;
                    return true;
                }
                p += used;
                n -= static_cast<std::size_t>(used);
            }
            if (chunkLeft_ == 0) {  // zero-length message
                // Completed here because the input may end with this header, and the loop would
                // then stop before delivering the message. The state is set before complete(),
                // which may change it to Failed.
                state_ = State::Header;
                complete(streams_[current_], out);
                if (state_ == State::Failed)
                    return false;
            }
            if (surplusLen > 0 && !run(surplus, surplusLen, out))
                return false;
            continue;
        }
        // Payload of the current chunk.
        Stream& s = streams_[current_];
        const std::size_t take = std::min<std::size_t>(n, chunkLeft_);
        // buffered_ counts unfinished payload over all chunk streams and never passes the limit.
        // Comparing with the room left avoids a sum that could overflow.
        if (take > limits_.maxBufferedBytes - buffered_)
            return fail(ChunkError::BufferLimit);
        s.payload.insert(s.payload.end(), p, p + take);
        buffered_ += take;
        p += take;
        n -= take;
        chunkLeft_ -= static_cast<std::uint32_t>(take);
        if (chunkLeft_ == 0) {
            state_ = State::Header;
            // If the message is not complete yet, its stream stays in progress while chunks of
            // other streams may come in between.
            if (s.payload.size() == s.length) {
                complete(s, out);
                if (state_ == State::Failed)
                    return false;
            }
        }
    }
    return true;
}

// ---- Writer ------------------------------------------------------------------------------

void ChunkWriter::setChunkSize(std::uint32_t size)
{
    // The lower bound also matters to write(), which divides by the chunk size.
    chunkSize_ = std::clamp<std::uint32_t>(size, 1, 0x7FFFFFFF);
}

ChunkWriter::Stream& ChunkWriter::stream(std::uint32_t csid)
{
    for (auto& s : streams_)
        if (s.csid == csid)
            return s;
    streams_.emplace_back();
    streams_.back().csid = csid;
    return streams_.back();
}

bool ChunkWriter::write(const Message& m, Bytes& out)
{
    return write(m.csid, m.type, m.streamId, m.timestamp, m.payload, out);
}

// Appends one whole message, split into chunks, with the smallest header that the stream's last
// message allows. An id out of range or a payload whose length does not fit 24 bits returns false,
// with out and the stream records untouched.
bool ChunkWriter::write(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId,
                        std::uint32_t timestamp, ByteView payload, Bytes& out)
{
    if (csid < 2 || csid > kMaxChunkStreamId || payload.size() > 0xFFFFFF)
        return false;
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto found = std::find_if(streams_.begin(), streams_.end(),
                                    [csid](const Stream& s) { return s.csid == csid; });
    // Messages on fullHeaderCsid_ are treated as if the stream were new, so each gets a full
    // header.
    const bool known = found != streams_.end() && csid != fullHeaderCsid_;
    Stream& s = known ? *found : stream(csid);
    // Unsigned subtraction carries over the 32-bit wrap: from 0xFFFFFFF0 to 0x10 the delta is
    // 0x20. A step back shows up as a negative number once cast to signed.
    const std::uint32_t delta = timestamp - s.timestamp;
    unsigned fmt = 0;
    // A timestamp going backwards cannot be a delta: such a message gets a full header.
    if (known && streamId == s.streamId && static_cast<std::int32_t>(delta) >= 0) {
        // Messages of equal type, length and stream id at times 0, 20 and 40 get types 0, 2 and 3:
        // the second has to state the delta, the third repeats it.
        if (type != s.type || length != s.length)
            fmt = 1;
        else if (s.hasDelta && delta == s.delta)
            fmt = 3;
        else
            fmt = 2;
    }
    const std::uint32_t tsValue = fmt == 0 ? timestamp : delta;
    const bool ext = tsValue >= kTimestampEscape;

    const std::size_t basic = csid < 64 ? 1 : csid < 320 ? 2 : 3;
    static constexpr std::size_t kMessageHeaderSize[4] = {11, 7, 3, 0};
    // Rounds up, and an empty payload still needs one chunk to carry its header. For 300 bytes at
    // chunk size 128 that is 3 chunks; with a one-byte basic header, type 0 and no extended
    // timestamp, total is 1 + 11 + 300 + 2 * 1 = 314.
    const std::size_t chunks = length == 0 ? 1 : (length + chunkSize_ - 1) / chunkSize_;
    // The extended timestamp is repeated in every continuation chunk, which is what parseHeader()
    // compares against.
    const std::size_t contHeader = basic + (ext ? 4 : 0);
    const std::size_t total = basic + kMessageHeaderSize[fmt] + (ext ? 4 : 0) + length +
                              (chunks - 1) * contHeader;
    // Appended piece by piece into reserved room: a resize would first zero what is then
    // overwritten, on every message to every peer.
    if (out.capacity() - out.size() < total)
        out.reserve(std::max(out.size() + total, 2 * out.capacity()));
    // Room for the longest header: 3 basic, 11 message and 4 extended timestamp bytes.
    std::uint8_t head[18];
    std::uint8_t* w = writeBasicHeader(head, fmt, csid);
    if (fmt <= 2)
        w = writeU24(w, ext ? kTimestampEscape : tsValue);
    if (fmt <= 1) {
        w = writeU24(w, length);
        *w++ = type;
    }
    if (fmt == 0)
        w = writeU32LE(w, streamId);
    if (ext)
        w = writeU32(w, tsValue);
    out.insert(out.end(), head, w);

    // The same header precedes each chunk after the first, so it is built once; 3 + 4 bytes at
    // most.
    std::uint8_t cont[7];
    std::uint8_t* ce = writeBasicHeader(cont, 3, csid);
    if (ext)
        ce = writeU32(ce, tsValue);

    const std::uint8_t* src = payload.data();
    std::size_t left = length;
    for (std::size_t c = 0; c < chunks; ++c) {
        if (c > 0)
            out.insert(out.end(), cont, ce);
        const std::size_t take = std::min<std::size_t>(left, chunkSize_);
        out.insert(out.end(), src, src + take);
        src += take;
        left -= take;
    }

    s.timestamp = timestamp;
    s.streamId = streamId;
    s.type = type;
    s.length = length;
    // A full header leaves no delta to repeat, so the next message states its own, even a delta of
    // 0, before type 3 is used. Type 3 itself leaves both fields as they are.
    if (fmt == 0) {
        s.hasDelta = false;
        s.delta = 0;
    } else if (fmt <= 2) {
        s.hasDelta = true;
        s.delta = delta;
    }
    return true;
}

// ---- Session -----------------------------------------------------------------------------

ChunkSession::ChunkSession(ChunkLimits limits) : reader_(limits) {}

// Runs the reader, then deals with the messages in order, since each control message may change
// the session. Replies are only queued in output_, so the caller should look there after feeding.
bool ChunkSession::feed(ByteView input, std::vector<Message>& out)
{
    if (failed())
        return false;
    received_ += input.size();
    scratch_.clear();
    const bool ok = reader_.feed(input, scratch_);
    for (auto& m : scratch_) {
        if (failed())
            break;
        if (!handleControl(m))
            out.push_back(std::move(m));
    }
    scratch_.clear();
    // Taken over after the loop, so messages that were complete before the reader failed are still
    // handled. An error from handleControl() comes first and is kept.
    if (!ok && !failed())
        error_ = reader_.error();
    if (failed())
        return false;
    // At most one acknowledgement per call, however many windows the input spans. With a window of
    // 1000 and 2600 bytes received, it reports 2600 and the next is due at 3600. The reported
    // count is cut to 32 bits.
    if (peerWindow_ > 0 && received_ - lastAcked_ >= peerWindow_) {
        lastAcked_ = received_;
        const Bytes body = encodeU32Control(static_cast<std::uint32_t>(received_));
        queue(ChunkStreamId::Control, MessageType::Acknowledgement, body);
    }
    return true;
}

// True if the message was protocol control and has been dealt with here.
bool ChunkSession::handleControl(const Message& m)
{
    std::uint32_t value = 0;
    switch (m.type) {
    case MessageType::SetChunkSize:
    case MessageType::Abort:
        return true;  // the reader has applied them
    case MessageType::Acknowledgement:
        if (!decodeU32Control(m.payload, value)) {
            error_ = ChunkError::BadControlMessage;
            return true;
        }
        lastPeerAck_ = value;
        return true;
    case MessageType::WindowAckSize:
        if (!decodeU32Control(m.payload, value)) {
            error_ = ChunkError::BadControlMessage;
            return true;
        }
        peerWindow_ = value;
        return true;
    case MessageType::SetPeerBandwidth: {
        // Four bytes of size and one of limit type; the check must come before payload[4] is read.
        if (m.payload.size() < 5) {
            error_ = ChunkError::BadControlMessage;
            return true;
        }
        decodeU32Control(m.payload, value);
        auto limit = static_cast<BandwidthLimit>(m.payload[4]);
        // A dynamic limit counts as hard if the last one applied was hard. Otherwise it falls
        // through to the last branch below and changes nothing, as does an unknown limit type.
        if (limit == BandwidthLimit::Dynamic)
            limit = lastLimit_ == BandwidthLimit::Hard ? BandwidthLimit::Hard : BandwidthLimit::Dynamic;
        if (limit == BandwidthLimit::Hard) {
            peerBandwidth_ = value;
        } else if (limit == BandwidthLimit::Soft) {
            // A soft limit can only lower the current value; 0 stands for none set so far.
            peerBandwidth_ = peerBandwidth_ == 0 ? value : std::min(peerBandwidth_, value);
        } else {
            return true;  // dynamic after a soft limit: ignored
        }
        lastLimit_ = limit;
        // sendWindowAckSize() records what it announces, so a repeated limit of the same size
        // draws no second reply.
        if (peerBandwidth_ != ownWindow_)
            sendWindowAckSize(peerBandwidth_);
        return true;
    }
    case MessageType::UserControl: {
        UserControl uc;
        if (decodeUserControl(m.payload, uc) != MessageError::None) {
            error_ = ChunkError::BadControlMessage;
            return true;
        }
        // Ping requests are answered here and go no further. Other events, ping responses
        // included, are passed on to the caller.
        if (uc.eventType == UserControlType::PingRequest) {
            queue(ChunkStreamId::Control, MessageType::UserControl,
                  encodeUserControl({UserControlType::PingResponse, uc.value, 0}));
            return true;
        }
        if (uc.eventType == UserControlType::PingResponse)
            lastPong_ = uc.value;
        return false;
    }
    default:
        return false;
    }
}

// Control messages travel on message stream 0 with timestamp 0. The result of send() is dropped
// here.
void ChunkSession::queue(std::uint32_t csid, std::uint8_t type, ByteView payload)
{
    send(csid, type, 0, 0, payload);
}

bool ChunkSession::send(const Message& m)
{
    return send(m.csid, m.type, m.streamId, m.timestamp, m.payload);
}

// sent_ grows by what was really appended, chunk headers included; a refused message leaves both
// it and output_ as they were.
bool ChunkSession::send(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId,
                        std::uint32_t timestamp, ByteView payload)
{
    const std::size_t before = output_.size();
    if (!writer_.write(csid, type, streamId, timestamp, payload, output_))
        return false;
    sent_ += output_.size() - before;
    return true;
}

void ChunkSession::setChunkSize(std::uint32_t size)
{
    // Clamped before encoding so that the announced size is the one the writer will use.
    size = std::clamp<std::uint32_t>(size, 1, 0x7FFFFFFF);
    queue(ChunkStreamId::Control, MessageType::SetChunkSize, encodeU32Control(size));
    // Must follow the announcement, which still goes out in chunks of the old size; the receiving
    // side switches only once it has the whole message.
    writer_.setChunkSize(size);
}

void ChunkSession::sendWindowAckSize(std::uint32_t size)
{
    ownWindow_ = size;
    queue(ChunkStreamId::Control, MessageType::WindowAckSize, encodeU32Control(size));
}

void ChunkSession::sendSetPeerBandwidth(std::uint32_t size, BandwidthLimit limit)
{
    queue(ChunkStreamId::Control, MessageType::SetPeerBandwidth,
          encodeSetPeerBandwidth(size, static_cast<std::uint8_t>(limit)));
}

void ChunkSession::sendStreamBegin(std::uint32_t streamId)
{
    queue(ChunkStreamId::Control, MessageType::UserControl,
          encodeUserControl({UserControlType::StreamBegin, streamId, 0}));
}

void ChunkSession::sendStreamEof(std::uint32_t streamId)
{
    queue(ChunkStreamId::Control, MessageType::UserControl,
          encodeUserControl({UserControlType::StreamEof, streamId, 0}));
}

void ChunkSession::sendPingRequest(std::uint32_t timestamp)
{
    queue(ChunkStreamId::Control, MessageType::UserControl,
          encodeUserControl({UserControlType::PingRequest, timestamp, 0}));
}

// The one event sent here that fills the third field, with the buffer length.
void ChunkSession::sendSetBufferLength(std::uint32_t streamId, std::uint32_t milliseconds)
{
    queue(ChunkStreamId::Control, MessageType::UserControl,
          encodeUserControl({UserControlType::SetBufferLength, streamId, milliseconds}));
}

void ChunkSession::sendAbort(std::uint32_t csid)
{
    queue(ChunkStreamId::Control, MessageType::Abort, encodeU32Control(csid));
}

// Hands over the queued bytes in order and leaves output_ empty, so nothing is given out twice.
// The totals kept by send() are not affected.
Bytes ChunkSession::takeOutput()
{
    Bytes b;
    b.swap(output_);
    return b;
}

}  // namespace vexilon::rtmp
