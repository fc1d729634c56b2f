/*
 * Translates between RTMP message bodies and typed values: protocol control, user control,
 * commands, data, shared objects and aggregates. Encoders append to a byte buffer, and the make
 * functions wrap the result in a Message with its type and chunk stream. The decoders that take a
 * Message check its type first and, except for aggregates, pass the payload to an overload working
 * on bare bytes. Those overloads check lengths before reading and hand AMF0 values to
 * amf0::Decoder, whose errors fromAmf maps to MessageError. A decoder that fails part way may
 * leave its output partly filled, so callers must look at the result first.
 */
#include <vexilon/protocol/messages.h>

#include "bigendian_p.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vexilon::rtmp {

namespace {

using bigendian::putU16;
using bigendian::putU24;
using bigendian::putU32;
using bigendian::readU16;
using bigendian::readU24;
using bigendian::readU32;

// Shared-object names and slot names: 16-bit length, no type marker.
void putShortString(Bytes& out, std::string_view s)
{
    // Cut to what the 16-bit length can express, so that the length written and the bytes that
    // follow agree.
    if (s.size() > 0xFFFF)
        s = s.substr(0, 0xFFFF);
    putU16(out, static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A bounds-checked cursor over a message body.
struct Cursor {
    // Reads advance pos only after checking left(), so pos stays within in.size() and the
    // subtraction in left() cannot wrap. A failed read moves nothing and leaves its output
    // argument untouched.
    ByteView in;
    std::size_t pos = 0;

    std::size_t left() const { return in.size() - pos; }
    bool u8(std::uint8_t& v)
    {
        if (left() < 1)
            return false;
        v = in[pos++];
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (left() < 4)
            return false;
        v = readU32(in.data() + pos);
        pos += 4;
        return true;
    }
    bool shortString(amf0::Text& s)
    {
        if (left() < 2)
            return false;
        const std::size_t len = readU16(in.data() + pos);
        // The length is compared with what remains after its own two bytes. With 00 05 'a' 'b'
        // left, 4 - 2 = 2 is less than 5, so the read fails and pos still points at the length.
        if (left() - 2 < len)
            return false;
        s.assign(std::string_view(reinterpret_cast<const char*>(in.data() + pos + 2), len));
        pos += 2 + len;
        return true;
    }
};

// Stores the exact decoder error for callers that passed a pointer and returns the coarser
// MessageError. Both limit errors, size and depth, become TooLarge; kinds without a case of their
// own become BadAmf.
MessageError fromAmf(amf0::DecodeError e, amf0::DecodeError* amfError)
{
    if (amfError)
        *amfError = e;
    switch (e) {
    case amf0::DecodeError::None: return MessageError::None;
    case amf0::DecodeError::Amf3Unsupported: return MessageError::Amf3Unsupported;
    case amf0::DecodeError::Truncated: return MessageError::Truncated;
    case amf0::DecodeError::TooLarge:
    case amf0::DecodeError::TooDeep: return MessageError::TooLarge;
    default: return MessageError::BadAmf;
    }
}

// Common to the protocol control and user control messages. Stream id and timestamp keep the
// defaults of Message.
Message controlMessage(std::uint8_t type, Bytes payload)
{
    Message m;
    m.type = type;
    m.csid = ChunkStreamId::Control;
    m.payload = std::move(payload);
    return m;
}

}  // namespace

// User control is not in this group, although makeUserControl sends it on the same chunk stream.
bool isProtocolControl(std::uint8_t type)
{
    return type == MessageType::SetChunkSize || type == MessageType::Abort ||
           type == MessageType::Acknowledgement || type == MessageType::WindowAckSize ||
           type == MessageType::SetPeerBandwidth;
}

// These are the kinds that the decoders below reject with Amf3Unsupported rather than WrongType.
bool isAmf3Kind(std::uint8_t type)
{
    return type == MessageType::DataAmf3 || type == MessageType::SharedObjectAmf3 ||
           type == MessageType::CommandAmf3;
}

const char* toString(MessageError e)
{
    switch (e) {
    case MessageError::None: return "none";
    case MessageError::Truncated: return "truncated";
    case MessageError::BadAmf: return "bad AMF0 value";
    case MessageError::Amf3Unsupported: return "AMF3 unsupported";
    case MessageError::Malformed: return "malformed";
    case MessageError::WrongType: return "wrong message type";
    case MessageError::TooLarge: return "too large";
    }
    return "unknown";
}

// ---- Protocol control --------------------------------------------------------------------

Bytes encodeU32Control(std::uint32_t value)
{
    Bytes b;
    putU32(b, value);
    return b;
}

// Accepts longer payloads and ignores the extra bytes. On a short one, value is left as it was.
bool decodeU32Control(ByteView payload, std::uint32_t& value)
{
    if (payload.size() < 4)
        return false;
    value = readU32(payload.data());
    return true;
}

Bytes encodeSetPeerBandwidth(std::uint32_t size, std::uint8_t limitType)
{
    Bytes b;
    putU32(b, size);
    b.push_back(limitType);
    return b;
}

Message makeSetChunkSize(std::uint32_t size)
{
    // The top bit of the chunk size must be zero on the wire, so it is masked off: 0x80001000 is
    // sent as 0x00001000.
    return controlMessage(MessageType::SetChunkSize, encodeU32Control(size & 0x7FFFFFFF));
}
Message makeAbort(std::uint32_t csid) { return controlMessage(MessageType::Abort, encodeU32Control(csid)); }
Message makeAcknowledgement(std::uint32_t sequence)
{
    return controlMessage(MessageType::Acknowledgement, encodeU32Control(sequence));
}
Message makeWindowAckSize(std::uint32_t size)
{
    return controlMessage(MessageType::WindowAckSize, encodeU32Control(size));
}
Message makeSetPeerBandwidth(std::uint32_t size, std::uint8_t limitType)
{
    return controlMessage(MessageType::SetPeerBandwidth, encodeSetPeerBandwidth(size, limitType));
}

// ---- User control ------------------------------------------------------------------------

Bytes encodeUserControl(const UserControl& uc)
{
    Bytes b;
    putU16(b, uc.eventType);
    putU32(b, uc.value);
    // This event alone carries a second number, which makes its body 10 bytes instead of 6.
    // decodeUserControl expects the same sizes.
    if (uc.eventType == UserControlType::SetBufferLength)
        putU32(b, uc.bufferLength);
    return b;
}

MessageError decodeUserControl(ByteView payload, UserControl& out)
{
    if (payload.size() < 2)
        return MessageError::Truncated;
    // Reset before reading, so a reused object keeps no old bufferLength. If the payload then
    // proves too short, eventType is already set while the numbers hold their defaults.
    out = {};
    out.eventType = static_cast<std::uint16_t>(readU16(payload.data()));
    switch (out.eventType) {
    case UserControlType::StreamBegin:
    case UserControlType::StreamEof:
    case UserControlType::StreamDry:
    case UserControlType::StreamIsRecorded:
    case UserControlType::PingRequest:
    case UserControlType::PingResponse:
        if (payload.size() < 6)
            return MessageError::Truncated;
        out.value = readU32(payload.data() + 2);
        return MessageError::None;
    case UserControlType::SetBufferLength:
        if (payload.size() < 10)
            return MessageError::Truncated;
        out.value = readU32(payload.data() + 2);
        out.bufferLength = readU32(payload.data() + 6);
        return MessageError::None;
    // Unknown event types are accepted rather than refused. The value is filled in if four bytes
    // are there, and otherwise stays at its default.
    default:
        if (payload.size() >= 6)
            out.value = readU32(payload.data() + 2);
        return MessageError::None;
    }
}

Message makeUserControl(const UserControl& uc)
{
    return controlMessage(MessageType::UserControl, encodeUserControl(uc));
}

// ---- Commands ----------------------------------------------------------------------------

void encodeCommand(const Command& c, Bytes& out)
{
    // Name and transaction id written directly: no temporary values for them.
    if (c.name.size() <= 0xFFFF) {
        // 0x02 marks an AMF0 string with a 16-bit length. Longer names do not fit that form and go
        // through the general encoder instead.
        out.push_back(0x02);
        putU16(out, static_cast<std::uint16_t>(c.name.size()));
        out.insert(out.end(), c.name.begin(), c.name.end());
    } else {
        amf0::encode(amf0::Value::string(c.name), out);
    }
    // 0x00 marks an AMF0 number, a big-endian IEEE double. Transaction id 1.0 has the bits
    // 0x3FF0000000000000, so the bytes are 00 3F F0 and six zeros.
    out.push_back(0x00);
    const auto bits = std::bit_cast<std::uint64_t>(c.transactionId);
    putU32(out, static_cast<std::uint32_t>(bits >> 32));
    putU32(out, static_cast<std::uint32_t>(bits));
    amf0::encode(c.commandObject, out);
    amf0::encodeAll(c.args, out);
}

Bytes encodeCommand(const Command& c)
{
    Bytes out;
    encodeCommand(c, out);
    return out;
}

// Aligned: where it lands otherwise moves a command's decode by a few ns.
[[gnu::aligned(64)]] MessageError decodeCommand(ByteView payload, Command& out, amf0::DecodeError* amfError,
                           amf0::DecodeLimits limits)
{
    // Cleared first because several failures below, such as Malformed, do not come from the AMF0
    // decoder and would otherwise leave an older error in place.
    if (amfError)
        *amfError = amf0::DecodeError::None;
    // The name and the transaction id are read here directly (they are never references or
    // reference targets); the decoder takes over at the command object.
    const std::uint8_t* p = payload.data();
    const std::size_t n = payload.size();
    std::size_t pos = 0;
    if (n < 1)
        return MessageError::Truncated;
    if (p[0] == 0x02) {
        if (n < 3)
            return MessageError::Truncated;
        const std::size_t len = readU16(p + 1);
        // Tested before the bytes are known to be present, so an announced length over the limit
        // gives TooLarge even in a truncated body.
        if (len > limits.maxStringBytes)
            return MessageError::TooLarge;
        if (n - 3 < len)
            return MessageError::Truncated;
        out.name.assign(std::string_view(reinterpret_cast<const char*>(p + 3), len));
        pos = 3 + len;
    } else {
        // The body does not start with a short string and will be refused anyway. The decoder runs
        // just to tell a broken or unsupported value from a well-formed one of the wrong kind.
        amf0::Decoder d(payload, limits);
        amf0::Value v;
        if (!d.next(v))
            return fromAmf(d.error(), amfError);
        return MessageError::Malformed;  // a value, but not a short string
    }
    if (pos == n)
        return MessageError::Malformed;  // a command always has a transaction id
    // Same approach as for the name: decode the value to pick the right error, then refuse it even
    // if it is well formed.
    if (p[pos] != 0x00) {
        amf0::Decoder d(payload.subspan(pos), limits);
        amf0::Value v;
        if (!d.next(v))
            return fromAmf(d.error(), amfError);
        return MessageError::Malformed;
    }
    // One marker byte and eight bytes of double.
    if (n - pos < 9)
        return MessageError::Truncated;
    std::uint64_t bits;
    // memcpy is used because the number can start at an odd address inside the payload. The wire
    // order is big-endian, hence the swap on little-endian machines.
    std::memcpy(&bits, p + pos + 1, 8);
    if constexpr (std::endian::native == std::endian::little)
        bits = __builtin_bswap64(bits);
    out.transactionId = std::bit_cast<double>(bits);
    pos += 9;
    // From here on the body may end successfully without reaching the argument decoder, so
    // arguments from an earlier use of out have to go now.
    out.args.clear();
    // No command object, or a null one (what servers send): no decoder needed for it.
    const bool nullObject = pos < n && p[pos] == 0x05;
    // Covers both an absent and a null object. With pos at the 0x05 marker, one byte is skipped
    // and decoding resumes at the first argument.
    out.commandObject = amf0::Value::null();
    pos += nullObject ? 1 : 0;
    if (pos == n)
        return MessageError::None;
    // Declared before the decoder that is given its address, so it is destroyed after it.
    amf0::Arena arena(amf0::Arena::kConfined);
    amf0::Decoder d(payload.subspan(pos), limits, &arena);
    // A non-null object must be taken first, since nextAll reads whatever is left as arguments.
    if (!nullObject && !d.next(out.commandObject))
        return fromAmf(d.error(), amfError);
    if (!d.nextAll(out.args))
        return fromAmf(d.error(), amfError);
    return MessageError::None;
}

// Checks the type before anything else. When the type is refused, neither out nor amfError is
// written, so amfError may still hold an earlier value.
MessageError decodeCommand(const Message& m, Command& out, amf0::DecodeError* amfError,
                           amf0::DecodeLimits limits)
{
    if (m.type == MessageType::CommandAmf3)
        return MessageError::Amf3Unsupported;
    if (m.type != MessageType::Command)
        return MessageError::WrongType;
    return decodeCommand(ByteView(m.payload), out, amfError, limits);
}

Message makeCommand(const Command& c, std::uint32_t streamId, std::uint32_t csid, std::uint32_t timestamp)
{
    Message m;
    m.type = MessageType::Command;
    m.streamId = streamId;
    m.csid = csid;
    m.timestamp = timestamp;
    // Encodes straight into the message's own payload, which avoids a temporary buffer.
    encodeCommand(c, m.payload);
    return m;
}

// ---- Data --------------------------------------------------------------------------------

void encodeData(const DataMessage& d, Bytes& out)
{
    amf0::encode(amf0::Value::string(d.name), out);
    amf0::encodeAll(d.values, out);
}

Bytes encodeData(const DataMessage& d)
{
    Bytes out;
    encodeData(d, out);
    return out;
}

MessageError decodeData(ByteView payload, DataMessage& out, amf0::DecodeError* amfError,
                        amf0::DecodeLimits limits)
{
    if (amfError)
        *amfError = amf0::DecodeError::None;
    amf0::Arena arena(amf0::Arena::kConfined);
    amf0::Decoder d(payload, limits, &arena);
    amf0::Value v;
    if (!d.next(v))
        return fromAmf(d.error(), amfError);
    // The first value names the data message, so another kind of value is Malformed even though
    // its AMF0 is valid.
    if (!v.isString())
        return MessageError::Malformed;
    // Replaced only once the name has been decoded and found to be a string, so earlier failures
    // leave out alone. A failure in the values after it leaves the new name in place.
    out = DataMessage{};
    out.name = v.toString();
    if (!d.nextAll(out.values))
        return fromAmf(d.error(), amfError);
    return MessageError::None;
}

MessageError decodeData(const Message& m, DataMessage& out, amf0::DecodeError* amfError,
                        amf0::DecodeLimits limits)
{
    if (m.type == MessageType::DataAmf3)
        return MessageError::Amf3Unsupported;
    if (m.type != MessageType::Data)
        return MessageError::WrongType;
    return decodeData(ByteView(m.payload), out, amfError, limits);
}

// ---- Shared objects ----------------------------------------------------------------------

const char* toString(SharedObjectEventType t)
{
    switch (t) {
    case SharedObjectEventType::Use: return "use";
    case SharedObjectEventType::Release: return "release";
    case SharedObjectEventType::RequestChange: return "request change";
    case SharedObjectEventType::Change: return "change";
    case SharedObjectEventType::Success: return "success";
    case SharedObjectEventType::SendMessage: return "send message";
    case SharedObjectEventType::Status: return "status";
    case SharedObjectEventType::Clear: return "clear";
    case SharedObjectEventType::Remove: return "remove";
    case SharedObjectEventType::RequestRemove: return "request remove";
    case SharedObjectEventType::UseSuccess: return "use success";
    }
    return "unknown";
}

namespace {
SharedObjectEvent event(SharedObjectEventType t)
{
    SharedObjectEvent e;
    e.type = t;
    return e;
}
// Starts from event(), so the value stays at its default unless the caller sets it, as change()
// and requestChange() do.
SharedObjectEvent slotEvent(SharedObjectEventType t, amf0::Text slot)
{
    SharedObjectEvent e = event(t);
    e.name = std::move(slot);
    return e;
}
}  // namespace

SharedObjectEvent SharedObjectEvent::use() { return event(SharedObjectEventType::Use); }
SharedObjectEvent SharedObjectEvent::release() { return event(SharedObjectEventType::Release); }
SharedObjectEvent SharedObjectEvent::clear() { return event(SharedObjectEventType::Clear); }
SharedObjectEvent SharedObjectEvent::useSuccess() { return event(SharedObjectEventType::UseSuccess); }
SharedObjectEvent SharedObjectEvent::change(amf0::Text slot, amf0::Value v)
{
    SharedObjectEvent e = slotEvent(SharedObjectEventType::Change, std::move(slot));
    e.value = std::move(v);
    return e;
}
SharedObjectEvent SharedObjectEvent::requestChange(amf0::Text slot, amf0::Value v)
{
    SharedObjectEvent e = slotEvent(SharedObjectEventType::RequestChange, std::move(slot));
    e.value = std::move(v);
    return e;
}
SharedObjectEvent SharedObjectEvent::success(amf0::Text slot)
{
    return slotEvent(SharedObjectEventType::Success, std::move(slot));
}
SharedObjectEvent SharedObjectEvent::remove(amf0::Text slot)
{
    return slotEvent(SharedObjectEventType::Remove, std::move(slot));
}
SharedObjectEvent SharedObjectEvent::requestRemove(amf0::Text slot)
{
    return slotEvent(SharedObjectEventType::RequestRemove, std::move(slot));
}
SharedObjectEvent SharedObjectEvent::sendMessage(amf0::Text method, amf0::Array args)
{
    SharedObjectEvent e = event(SharedObjectEventType::SendMessage);
    // The method name travels as the first AMF0 value, ahead of the arguments, hence the extra
    // element. decodeSharedObject refuses a message event whose first value is not a string.
    e.values.reserve(args.size() + 1);
    e.values.push_back(amf0::Value::string(std::move(method)));
    for (auto& a : args)
        e.values.push_back(std::move(a));
    return e;
}
SharedObjectEvent SharedObjectEvent::status(amf0::Text code, amf0::Text level)
{
    SharedObjectEvent e = event(SharedObjectEventType::Status);
    // A status event has no slot, so name holds the code and value holds the level as a string.
    // The decoder fills the same two fields.
    e.name = std::move(code);
    e.value = amf0::Value::string(std::move(level));
    return e;
}

void encodeSharedObjectHeader(std::string_view name, std::uint32_t version, std::uint32_t flags, Bytes& out)
{
    putShortString(out, name);
    putU32(out, version);
    putU32(out, flags);
    putU32(out, 0);  // reserved half of the flags
}

void encodeSharedObjectEvent(const SharedObjectEvent& e, Bytes& out)
{
    out.push_back(static_cast<std::uint8_t>(e.type));
    // The body length is not known yet. Four bytes are held here and filled in once the body has
    // been written.
    const std::size_t lengthAt = out.size();
    putU32(out, 0);
    switch (e.type) {
    case SharedObjectEventType::Change:
    case SharedObjectEventType::RequestChange:
        putShortString(out, e.name);
        amf0::encode(e.value, out);
        break;
    case SharedObjectEventType::Success:
    case SharedObjectEventType::Remove:
    case SharedObjectEventType::RequestRemove:
        putShortString(out, e.name);
        break;
    case SharedObjectEventType::SendMessage:
        amf0::encodeAll(e.values, out);
        break;
    case SharedObjectEventType::Status:
        putShortString(out, e.code());
        putShortString(out, e.level());
        break;
    // These events consist of the type and a zero length.
    case SharedObjectEventType::Use:
    case SharedObjectEventType::Release:
    case SharedObjectEventType::Clear:
    case SharedObjectEventType::UseSuccess:
        break;
    }
    // Counts the bytes after the length field. For a Success event on slot "ab", out has grown by
    // 8 since lengthAt: 4 for the field, 2 for the name length and 2 for the name, so 4 is stored.
    const auto length = static_cast<std::uint32_t>(out.size() - lengthAt - 4);
    // Written through indexes taken from lengthAt, because appending the body may have moved the
    // buffer and made a saved pointer invalid.
    out[lengthAt] = static_cast<std::uint8_t>(length >> 24);
    out[lengthAt + 1] = static_cast<std::uint8_t>(length >> 16);
    out[lengthAt + 2] = static_cast<std::uint8_t>(length >> 8);
    out[lengthAt + 3] = static_cast<std::uint8_t>(length);
}

void encodeSharedObject(const SharedObjectMessage& so, Bytes& out)
{
    encodeSharedObjectHeader(so.name, so.version, so.flags, out);
    for (const auto& e : so.events)
        encodeSharedObjectEvent(e, out);
}

Bytes encodeSharedObject(const SharedObjectMessage& so)
{
    Bytes out;
    encodeSharedObject(so, out);
    return out;
}

namespace {
// Limits the reservation made ahead of decoding, not the number of events accepted; that is
// bounded by limits.maxElements.
constexpr std::size_t kReserveEvents = 4096;
}

MessageError decodeSharedObject(ByteView payload, SharedObjectMessage& out,
                                amf0::DecodeError* amfError, amf0::DecodeLimits limits)
{
    if (amfError)
        *amfError = amf0::DecodeError::None;
    // Cleared field by field: a whole new record moved in would copy its name's bytes right
    // after they were written one by one.
    out.name.assign({});
    out.version = 0;
    out.flags = 0;
    out.events = SharedObjectEvents();
    amf0::Arena arena(amf0::Arena::kConfined);  // one for every slot and message of the body
    Cursor c{payload};
    std::uint32_t reserved = 0;
    // The fixed part is the name followed by three 32-bit numbers. The short-circuit keeps the
    // reads in wire order and stops at the first one that fails.
    if (!c.shortString(out.name) || !c.u32(out.version) || !c.u32(out.flags) || !c.u32(reserved))
        return MessageError::Truncated;
    // Events are built in place in a list sized from the framing: a synchronisation sends one
    // event per slot, and growing the list would move every event built so far. Each framed
    // event takes five bytes at least; the cap keeps a body of empty events from reserving much.
    {
        std::size_t framed = 0;
        // Walks the type and length headers without decoding any body. A bad length just ends the
        // count; the main loop below reports the error. For events with bodies of 0 and 4 bytes,
        // at advances by 5 and then 9, and framed becomes 2.
        for (std::size_t at = c.pos; payload.size() - at >= 5 && framed < kReserveEvents; ++framed) {
            // The length sits one byte in, after the event type. It is compared with the remaining
            // bytes before at moves, so at cannot pass the end of the payload.
            const std::size_t length = readU32(payload.data() + at + 1);
            if (length > payload.size() - at - 5)
                break;
            at += 5 + length;
        }
        const amf0::Arena::Scope scope(&arena);  // in the message's blocks
        // Just a hint: a framed Change can hold several slots, so the list may still grow beyond
        // this.
        out.events.reserve(std::min(framed, limits.maxElements));
    }
    // One decoder is restarted for each slot value instead of building a new one per slot.
    amf0::Decoder slotDecoder(ByteView{}, limits, &arena);
    while (c.left() > 0) {
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        if (!c.u8(type) || !c.u32(length))
            return MessageError::Truncated;
        if (length > c.left())
            return MessageError::Truncated;
        // Checked before the cast because the switch below has no default branch: types 0 and 12
        // end here as Malformed.
        if (type < 1 || type > 11)
            return MessageError::Malformed;
        if (out.events.size() >= limits.maxElements)
            return MessageError::TooLarge;
        const auto t = static_cast<SharedObjectEventType>(type);
        // The body gets its own cursor limited to this event, and c moves past it at once. A slot
        // name or value therefore cannot run into the next event, and unread bytes at the end of a
        // body do not shift the framing.
        Cursor body{payload.subspan(c.pos, length)};
        c.pos += length;
        switch (t) {
        case SharedObjectEventType::Change:
        case SharedObjectEventType::RequestChange: {
            // One event may carry several slots back to back.
            if (body.left() == 0)
                return MessageError::Malformed;
            // Every slot becomes an event of its own. A Change body holding slots "a" and "b" adds
            // two Change events, which encodeSharedObject would write as two separately framed
            // ones.
            while (body.left() > 0) {
                // Repeated per slot, as the check before the switch covers just the first event a
                // body adds.
                if (out.events.size() >= limits.maxElements)
                    return MessageError::TooLarge;
                // Added to the list before it is read, so both failure paths below must remove it
                // again. Events completed earlier stay in out.
                SharedObjectEvent& e = out.events.emplace_back();
                e.type = t;
                if (!body.shortString(e.name)) {
                    out.events.pop_back();
                    return MessageError::Truncated;
                }
                slotDecoder.restart(body.in.subspan(body.pos));
                if (!slotDecoder.next(e.value)) {
                    out.events.pop_back();
                    return fromAmf(slotDecoder.error(), amfError);
                }
                // The decoder was restarted on the rest of the body, so its position counts from
                // the value's first byte. Adding it puts the cursor on the next slot name.
                body.pos += slotDecoder.position();
            }
            break;
        }
        case SharedObjectEventType::Success:
        case SharedObjectEventType::Remove:
        case SharedObjectEventType::RequestRemove: {
            // Built outside the list and added after a successful read, so a failure here needs no
            // removal.
            SharedObjectEvent e = event(t);
            if (!body.shortString(e.name))
                return MessageError::Truncated;
            out.events.push_back(std::move(e));
            break;
        }
        case SharedObjectEventType::SendMessage: {
            SharedObjectEvent e = event(t);
            // Reads to the end of the event's body, so the number of values comes from the framing
            // rather than from a count field.
            amf0::Decoder d(body.in, limits, &arena);
            if (!d.nextAll(e.values))
                return fromAmf(d.error(), amfError);
            if (e.values.empty() || !e.values.front().isString())
                return MessageError::Malformed;  // the method name comes first
            out.events.push_back(std::move(e));
            break;
        }
        case SharedObjectEventType::Status: {
            SharedObjectEvent e = event(t);
            amf0::Text level;
            // Two short strings without AMF0 markers, code first and then level, in the order the
            // encoder writes them.
            if (!body.shortString(e.name) || !body.shortString(level))
                return MessageError::Truncated;
            e.value = amf0::Value::string(std::move(level));
            out.events.push_back(std::move(e));
            break;
        }
        case SharedObjectEventType::Use:
        case SharedObjectEventType::Release:
        case SharedObjectEventType::Clear:
        case SharedObjectEventType::UseSuccess:
            // A body, if one is present, is ignored for these types.
            out.events.push_back(event(t));
            break;
        }
    }
    return MessageError::None;
}

MessageError decodeSharedObject(const Message& m, SharedObjectMessage& out,
                                amf0::DecodeError* amfError, amf0::DecodeLimits limits)
{
    // The AMF3 form gets its own error, so callers can tell an unsupported encoding from a message
    // that is no shared object.
    if (m.type == MessageType::SharedObjectAmf3)
        return MessageError::Amf3Unsupported;
    if (m.type != MessageType::SharedObject)
        return MessageError::WrongType;
    return decodeSharedObject(ByteView(m.payload), out, amfError, limits);
}

Message makeSharedObject(const SharedObjectMessage& so, std::uint32_t streamId, std::uint32_t csid,
                         std::uint32_t timestamp)
{
    Message m;
    m.type = MessageType::SharedObject;
    m.streamId = streamId;
    m.csid = csid;
    m.timestamp = timestamp;
    // Encodes into the payload directly, as makeCommand does.
    encodeSharedObject(so, m.payload);
    return m;
}

// ---- Aggregate ---------------------------------------------------------------------------

MessageError decodeAggregate(const Message& aggregate, std::vector<Message>& out, std::size_t maxMessages)
{
    if (aggregate.type != MessageType::Aggregate)
        return MessageError::WrongType;
    const ByteView in(aggregate.payload);
    std::size_t pos = 0;
    // A flag rather than a test for base == 0, because zero is a valid first timestamp.
    bool first = true;
    std::uint32_t base = 0;
    std::size_t count = 0;
    while (pos < in.size()) {
        // Sub-message header: type (1), size (3), timestamp (4) and stream id (3), 11 bytes in
        // total.
        if (in.size() - pos < 11)
            return MessageError::Truncated;
        const std::uint8_t* h = in.data() + pos;
        const std::uint8_t type = h[0];
        const std::uint32_t size = readU24(h + 1);
        // The fourth timestamp byte holds the high bits: 01 02 03 04 reads as 0x04010203.
        const std::uint32_t ts = readU24(h + 4) | (std::uint32_t{h[7]} << 24);
        pos += 11;
        if (in.size() - pos < size)
            return MessageError::Truncated;
        if (type == MessageType::Aggregate)
            return MessageError::Malformed;  // no nesting
        // Counts the sub-messages of this aggregate, not the size of out, which may hold messages
        // from earlier calls.
        if (++count > maxMessages)
            return MessageError::TooLarge;
        if (first) {
            base = ts;
            first = false;
        }
        Message m;
        m.type = type;
        // The stream id comes from the aggregate; the one in the sub-header is skipped.
        m.streamId = aggregate.streamId;
        m.csid = aggregate.csid;
        // Sub-message times are shifted so that the first one lands on the aggregate's own time.
        // With the aggregate at 5000 and sub-times 1000 and 1040, the results are 5000 and 5040.
        // Unsigned arithmetic keeps the difference right when the times wrap past 2^32.
        m.timestamp = aggregate.timestamp + (ts - base);
        m.payload.assign(in.begin() + static_cast<std::ptrdiff_t>(pos),
                         in.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        // Back pointer (size of the sub-message with its header); its value is not relied on.
        if (in.size() - pos < 4)
            return MessageError::Truncated;
        pos += 4;
        // Added after the back pointer is known to be present. If a later sub-message fails, the
        // ones added before it remain in out.
        out.push_back(std::move(m));
    }
    return MessageError::None;
}

Bytes encodeAggregate(const std::vector<Message>& messages)
{
    Bytes out;
    for (const auto& m : messages) {
        // The same capped size is used for the header, the copied bytes and the back pointer, so
        // the three agree even when a payload exceeds the 24-bit field.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(m.payload.size(), 0xFFFFFF));
        out.push_back(m.type);
        putU24(out, size);
        // Timestamps are written as they are, low 24 bits first and then the high byte.
        // decodeAggregate uses just their distance from the first one.
        putU24(out, m.timestamp & 0xFFFFFF);
        out.push_back(static_cast<std::uint8_t>(m.timestamp >> 24));
        putU24(out, 0);  // stream id
        out.insert(out.end(), m.payload.begin(), m.payload.begin() + size);
        // Back pointer: the payload plus the 11 header bytes, so a 100-byte payload gives 111.
        putU32(out, size + 11);
    }
    return out;
}

}  // namespace vexilon::rtmp
