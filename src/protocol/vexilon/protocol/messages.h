#pragma once
// RTMP message bodies: protocol control, user control, commands, data, shared objects and
// aggregates. Plain C++20, no I/O.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vexilon/protocol/amf0.h>
#include <vexilon/protocol/chunk.h>

namespace vexilon::rtmp {

struct MessageType {
    enum : std::uint8_t {
        SetChunkSize = 1,
        Abort = 2,
        Acknowledgement = 3,
        UserControl = 4,
        WindowAckSize = 5,
        SetPeerBandwidth = 6,
        Audio = 8,
        Video = 9,
        DataAmf3 = 15,          // AMF3 kinds: reported unsupported
        SharedObjectAmf3 = 16,
        CommandAmf3 = 17,
        Data = 18,              // AMF0 data message
        SharedObject = 19,      // AMF0 shared-object message
        Command = 20,           // AMF0 command message
        Aggregate = 22,
    };
};
bool isProtocolControl(std::uint8_t type);  // 1, 2, 3, 5, 6
bool isAmf3Kind(std::uint8_t type);          // 15, 16, 17

enum class MessageError : std::uint8_t {
    None,
    Truncated,        // body ends early
    BadAmf,           // an AMF0 value in the body does not decode (see amfError)
    Amf3Unsupported,  // AMF3 message kind or AMF3 switch marker
    Malformed,        // values of the wrong kind or in the wrong place
    WrongType,        // message type is not the one this decoder reads
    TooLarge,         // sizes beyond what the decoder accepts
};
const char* toString(MessageError e);

// ---- Protocol control (payloads) ---------------------------------------------------------

Bytes encodeU32Control(std::uint32_t value);  // Set Chunk Size, Abort, Ack, Window Ack Size
bool decodeU32Control(ByteView payload, std::uint32_t& value);
Bytes encodeSetPeerBandwidth(std::uint32_t size, std::uint8_t limitType);

// Complete messages on chunk stream 2, message stream 0.
Message makeSetChunkSize(std::uint32_t size);
Message makeAbort(std::uint32_t csid);
Message makeAcknowledgement(std::uint32_t sequence);
Message makeWindowAckSize(std::uint32_t size);
Message makeSetPeerBandwidth(std::uint32_t size, std::uint8_t limitType);

// ---- User control ------------------------------------------------------------------------

struct UserControlType {
    enum : std::uint16_t {
        StreamBegin = 0,
        StreamEof = 1,
        StreamDry = 2,
        SetBufferLength = 3,
        StreamIsRecorded = 4,
        PingRequest = 6,
        PingResponse = 7,
    };
};

struct UserControl {
    std::uint16_t eventType = UserControlType::StreamBegin;
    std::uint32_t value = 0;         // stream id, or the ping timestamp
    std::uint32_t bufferLength = 0;  // Set Buffer Length only (milliseconds)

    friend bool operator==(const UserControl&, const UserControl&) = default;
};
Bytes encodeUserControl(const UserControl& uc);
// Unknown event types decode with their first four data bytes (if any) as value.
MessageError decodeUserControl(ByteView payload, UserControl& out);
Message makeUserControl(const UserControl& uc);

// ---- Commands (type 20) ------------------------------------------------------------------

struct Command {
    amf0::Text name;
    double transactionId = 0;
    amf0::Value commandObject = amf0::Value::null();  // null when the call has none
    amf0::Array args;

    friend bool operator==(const Command&, const Command&) = default;
};
void encodeCommand(const Command& c, Bytes& out);
Bytes encodeCommand(const Command& c);
// Name (string), transaction id (number), command object (any value; null if absent), then
// the arguments. amfError, when given, receives the AMF0 reason of a BadAmf result.
MessageError decodeCommand(ByteView payload, Command& out, amf0::DecodeError* amfError = nullptr,
                           amf0::DecodeLimits limits = {});
// Checks the message type first: 17 gives Amf3Unsupported, anything but 20 WrongType.
MessageError decodeCommand(const Message& m, Command& out, amf0::DecodeError* amfError = nullptr,
                           amf0::DecodeLimits limits = {});
Message makeCommand(const Command& c, std::uint32_t streamId = 0,
                    std::uint32_t csid = ChunkStreamId::Command, std::uint32_t timestamp = 0);

// ---- Data messages (type 18) -------------------------------------------------------------

// A handler name (string) followed by values: "onMetaData", "@setDataFrame", "|RtmpSampleAccess".
struct DataMessage {
    std::string name;
    amf0::Array values;

    friend bool operator==(const DataMessage&, const DataMessage&) = default;
};
void encodeData(const DataMessage& d, Bytes& out);
Bytes encodeData(const DataMessage& d);
MessageError decodeData(ByteView payload, DataMessage& out, amf0::DecodeError* amfError = nullptr,
                        amf0::DecodeLimits limits = {});
MessageError decodeData(const Message& m, DataMessage& out, amf0::DecodeError* amfError = nullptr,
                        amf0::DecodeLimits limits = {});

// ---- Shared objects (type 19) ------------------------------------------------------------

enum class SharedObjectEventType : std::uint8_t {
    Use = 1,
    Release = 2,
    RequestChange = 3,
    Change = 4,
    Success = 5,
    SendMessage = 6,
    Status = 7,
    Clear = 8,
    Remove = 9,
    RequestRemove = 10,
    UseSuccess = 11,
};
const char* toString(SharedObjectEventType t);

struct SharedObjectEvent {
    // Each member starts from its own default (and nothing else is cleared first): a
    // synchronisation builds one event per slot.
    SharedObjectEvent() noexcept {}

    SharedObjectEventType type = SharedObjectEventType::Use;
    // Slot name: Change, RequestChange, Remove, RequestRemove, Success; Status: its code.
    amf0::Text name;
    // New slot value: Change, RequestChange; Status: its level (a string).
    amf0::Value value;
    // SendMessage: the method name (a string value) first, then its arguments.
    amf0::Array values;

    // Status: code and level.
    std::string_view code() const { return name.view(); }
    std::string_view level() const { return value.text(); }

    static SharedObjectEvent use();
    static SharedObjectEvent release();
    static SharedObjectEvent clear();
    static SharedObjectEvent useSuccess();
    static SharedObjectEvent change(amf0::Text slot, amf0::Value v);
    static SharedObjectEvent requestChange(amf0::Text slot, amf0::Value v);
    static SharedObjectEvent success(amf0::Text slot);
    static SharedObjectEvent remove(amf0::Text slot);
    static SharedObjectEvent requestRemove(amf0::Text slot);
    static SharedObjectEvent sendMessage(amf0::Text method, amf0::Array args = {});
    static SharedObjectEvent status(amf0::Text code, amf0::Text level);

    friend bool operator==(const SharedObjectEvent&, const SharedObjectEvent&) = default;
};

// The events of a decoded message live in its blocks with its values (see amf0::Arena).
using SharedObjectEvents = std::vector<SharedObjectEvent, amf0::ListAllocator<SharedObjectEvent>>;

struct SharedObjectMessage {
    static constexpr std::uint32_t kPersistent = 0x2;  // flags bit

    amf0::Text name;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    SharedObjectEvents events;

    bool persistent() const { return (flags & kPersistent) != 0; }
    friend bool operator==(const SharedObjectMessage&, const SharedObjectMessage&) = default;
};
void encodeSharedObject(const SharedObjectMessage& so, Bytes& out);
// The two parts of that body, for a host that keeps events encoded: the header, then each
// event framed with its type and length. A body is the header followed by its events.
void encodeSharedObjectHeader(std::string_view name, std::uint32_t version, std::uint32_t flags, Bytes& out);
void encodeSharedObjectEvent(const SharedObjectEvent& e, Bytes& out);
Bytes encodeSharedObject(const SharedObjectMessage& so);
// A Change/RequestChange event carrying several slots comes out as one event per slot.
MessageError decodeSharedObject(ByteView payload, SharedObjectMessage& out,
                                amf0::DecodeError* amfError = nullptr,
                                amf0::DecodeLimits limits = {});
// 16 gives Amf3Unsupported, anything but 19 WrongType.
MessageError decodeSharedObject(const Message& m, SharedObjectMessage& out,
                                amf0::DecodeError* amfError = nullptr,
                                amf0::DecodeLimits limits = {});
Message makeSharedObject(const SharedObjectMessage& so, std::uint32_t streamId = 0,
                         std::uint32_t csid = ChunkStreamId::SharedObject, std::uint32_t timestamp = 0);

// ---- Aggregate (type 22) -----------------------------------------------------------------

// Splits an aggregate into its sub-messages. Each takes the aggregate's stream id and chunk
// stream id; timestamps are shifted so that the first sub-message has the aggregate's
// timestamp and the others keep their distance to it.
MessageError decodeAggregate(const Message& aggregate, std::vector<Message>& out,
                             std::size_t maxMessages = 4096);
// The inverse, for tests and servers that batch media.
Bytes encodeAggregate(const std::vector<Message>& messages);

}  // namespace vexilon::rtmp
