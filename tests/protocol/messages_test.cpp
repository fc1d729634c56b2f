/*
 * Checks the RTMP message bodies in both directions: commands, data messages, shared objects, user
 * control, protocol control and aggregates. Decoders fill an output argument and return a
 * MessageError; where there are two overloads, the one taking a byte view reads a bare body, while
 * the one taking a Message also judges its type. Expected bytes are written by hand in hex with
 * quoted text, and richer values are encoded and decoded back. Several tests destroy or overwrite
 * the wire bytes before comparing, because decoded values must own what they hold.
 */
#include <gtest/gtest.h>

#include <memory>

#include <vexilon/protocol/messages.h>

#include "testutil.h"

using namespace vexilon;
using namespace vexilon::rtmp;
using amf0::Value;
using testutil::Bytes;
using testutil::hex;
using testutil::toHex;

TEST(Command, DecodeShapes)
{
    Command c;
    // No command object at all: it is null.
    ASSERT_EQ(decodeCommand(amf0::ByteView(hex("02 00 01 'f' 00 40 00 00 00 00 00 00 00")), c), MessageError::None);
    EXPECT_EQ(c.name, "f");
    EXPECT_EQ(c.transactionId, 2.0);
    EXPECT_TRUE(c.commandObject.isNull());
    EXPECT_TRUE(c.args.empty());

    // Null command object, then arguments.
    ASSERT_EQ(decodeCommand(amf0::ByteView(hex("02 00 01 'f' 00 00 00 00 00 00 00 00 00 05 02 00 01 'x' 05")), c),
              MessageError::None);
    // The first null after the transaction id is the command object and not an argument, so two
    // values remain: the string and the closing null.
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(c.args[0].toString(), "x");
    EXPECT_TRUE(c.args[1].isNull());

    struct Bad {
        const char* what;
        const char* bytes;
        MessageError error;
    };
    // Malformed means a required value is absent or of the wrong kind; Truncated means the bytes
    // end inside a value, as when a string announces 9 bytes and one follows. An entirely empty
    // body counts as Truncated, yet a missing transaction id is Malformed. Marker 11 switches to
    // AMF3 and has an error of its own, apart from markers that are simply bad.
    const Bad bad[] = {
        {"empty", "", MessageError::Truncated},
        {"name not a string", "00 3f f0 00 00 00 00 00 00", MessageError::Malformed},
        {"no transaction id", "02 00 01 'f'", MessageError::Malformed},
        {"transaction id not a number", "02 00 01 'f' 05", MessageError::Malformed},
        {"broken argument", "02 00 01 'f' 00 00 00 00 00 00 00 00 00 05 02 00 09 'x'", MessageError::Truncated},
        {"AMF3 value", "02 00 01 'f' 00 00 00 00 00 00 00 00 00 05 11 02", MessageError::Amf3Unsupported},
        {"bad marker", "02 00 01 'f' 00 00 00 00 00 00 00 00 00 04", MessageError::BadAmf},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(decodeCommand(amf0::ByteView(hex(b.bytes)), c), b.error);
    }
    // The optional last argument receives the AMF decoder's own reason, which BadAmf alone does
    // not tell.
    amf0::DecodeError amfError{};
    EXPECT_EQ(decodeCommand(amf0::ByteView(hex("02 00 01 'f' 00 00 00 00 00 00 00 00 00 04")), c, &amfError),
              MessageError::BadAmf);
    EXPECT_EQ(amfError, amf0::DecodeError::BadMarker);
}

TEST(Command, NamesOfEveryLengthReadBack)
{
    // The lengths sit on both sides of kInline, the point where a text stops fitting in place,
    // since the two kinds of storage take different paths.
    for (const std::size_t n : {std::size_t{1}, std::size_t{16}, amf0::Text::kInline, amf0::Text::kInline + 1,
                                std::size_t{1000}}) {
        SCOPED_TRACE(n);
        const Command sent{std::string(n, 'c'), 4, Value::null(), {Value::string(std::string(n, 'a'))}};
        Command c;
        // Decoding into a command that already holds a long name checks that the old text is fully
        // replaced, including by a shorter one.
        c.name = "a previous name, longer than what a text holds in place";
        // The body is on the heap so that it can be freed before the comparison; a name or
        // argument still pointing into it would then refer to released memory.
        auto body = std::make_unique<Bytes>(encodeCommand(sent));
        ASSERT_EQ(decodeCommand(amf0::ByteView(*body), c), MessageError::None);
        body.reset();
        EXPECT_EQ(c, sent);
    }
}

TEST(Command, MessageKinds)
{
    Command c{"_result", 1, Value::null(), {Value::string("ok")}};
    // Stream id, chunk stream id and timestamp get different values, so that swapped arguments
    // would show.
    Message m = makeCommand(c, 1, 5, 7);
    EXPECT_EQ(m.type, MessageType::Command);
    EXPECT_EQ(m.streamId, 1u);
    EXPECT_EQ(m.csid, 5u);
    EXPECT_EQ(m.timestamp, 7u);
    Command back;
    ASSERT_EQ(decodeCommand(m, back), MessageError::None);
    EXPECT_EQ(back, c);
    // The payload stays valid while the type changes, so both refusals below come from the type
    // alone.
    m.type = MessageType::CommandAmf3;
    EXPECT_EQ(decodeCommand(m, back), MessageError::Amf3Unsupported);
    m.type = MessageType::Data;
    EXPECT_EQ(decodeCommand(m, back), MessageError::WrongType);
    EXPECT_TRUE(isAmf3Kind(15) && isAmf3Kind(16) && isAmf3Kind(17) && !isAmf3Kind(18));
}

TEST(DataMessage, RoundTripAndKinds)
{
    const DataMessage d{"|RtmpSampleAccess", {Value::boolean(false), Value::boolean(false)}};
    const Bytes body = encodeData(d);
    EXPECT_EQ(toHex(body), toHex(hex("02 00 11 '|RtmpSampleAccess' 01 00 01 00")));
    DataMessage back;
    ASSERT_EQ(decodeData(amf0::ByteView(body), back), MessageError::None);
    EXPECT_EQ(back, d);
    Message m;
    m.type = MessageType::DataAmf3;
    m.payload = body;
    EXPECT_EQ(decodeData(m, back), MessageError::Amf3Unsupported);
    // A lone null is a complete AMF value, but a data message must begin with a string name, hence
    // Malformed and not Truncated.
    EXPECT_EQ(decodeData(amf0::ByteView(hex("05")), back), MessageError::Malformed);
}

TEST(SharedObject, HandComputedBytes)
{
    SharedObjectMessage so;
    so.name = "talk";
    so.version = 3;
    so.events = {SharedObjectEvent::change("0", Value::string("hi")), SharedObjectEvent::status("c", "l")};
    // The header is the name with a 16-bit length, a 32-bit version and eight bytes holding the
    // flags. Each event then has a type byte and a 32-bit length. The change event counts 3 bytes
    // of slot name and 5 of AMF string, making 8; the status event has two plain strings of 3
    // bytes each, without AMF markers, making 6.
    const auto expected = hex(
        "00 04 'talk' 00 00 00 03 00 00 00 00 00 00 00 00"
        "04 00 00 00 08 00 01 '0' 02 00 02 'hi'"
        "07 00 00 00 06 00 01 'c' 00 01 'l'");
    EXPECT_EQ(toHex(encodeSharedObject(so)), toHex(expected));
    SharedObjectMessage back;
    ASSERT_EQ(decodeSharedObject(amf0::ByteView(expected), back), MessageError::None);
    EXPECT_EQ(back, so);
    EXPECT_FALSE(back.persistent());
}

TEST(SharedObject, AllElevenEventTypesRoundTrip)
{
    SharedObjectMessage so;
    so.name = "userlist";
    // A version with the top bit set would come back wrong if it were handled as a signed or
    // narrower number.
    so.version = 0xFFFFFFFE;
    so.flags = SharedObjectMessage::kPersistent;
    // The events stand in the order of their type numbers, 1 to 11. The loop below relies on this
    // when it expects type i + 1 at index i, so a reordered list would break it.
    so.events = {
        SharedObjectEvent::use(),
        SharedObjectEvent::release(),
        SharedObjectEvent::requestChange("slot", Value::object({{"_userid", Value::number(10001)}})),
        SharedObjectEvent::change("10001", Value::object({{"_username", Value::string("\xe5\xbc\xa0")}})),
        SharedObjectEvent::success("slot"),
        SharedObjectEvent::sendMessage("showLoginLiveMsg", {Value::string("success"), Value::number(1)}),
        SharedObjectEvent::status("SharedObject.NoWriteAccess", "error"),
        SharedObjectEvent::clear(),
        SharedObjectEvent::remove("10002"),
        SharedObjectEvent::requestRemove("10003"),
        SharedObjectEvent::useSuccess(),
    };
    const Bytes wire = encodeSharedObject(so);
    SharedObjectMessage back;
    ASSERT_EQ(decodeSharedObject(amf0::ByteView(wire), back), MessageError::None);
    EXPECT_EQ(back, so);
    EXPECT_TRUE(back.persistent());
    ASSERT_EQ(back.events.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(static_cast<int>(back.events[i].type), static_cast<int>(i + 1));
    // For a sent message the method name is the first entry of values, and the arguments follow
    // it.
    EXPECT_EQ(back.events[5].values.at(0).toString(), "showLoginLiveMsg");

    Message m = makeSharedObject(so);
    EXPECT_EQ(m.type, MessageType::SharedObject);
    ASSERT_EQ(decodeSharedObject(m, back), MessageError::None);
    m.type = MessageType::SharedObjectAmf3;
    EXPECT_EQ(decodeSharedObject(m, back), MessageError::Amf3Unsupported);
}

TEST(SharedObject, ChangeEventWithSeveralSlotsGivesOneEventEach)
{
    // The length 0c covers both slots: 4 bytes for 'a' with null and 8 for 'b' with its string.
    // The clear event behind them shows that reading goes on at the right place after the split.
    const auto wire = hex(
        "00 01 'g' 00 00 00 01 00 00 00 00 00 00 00 00"
        "04 00 00 00 0c 00 01 'a' 05 00 01 'b' 02 00 02 'xy'"
        "08 00 00 00 00");
    SharedObjectMessage so;
    ASSERT_EQ(decodeSharedObject(amf0::ByteView(wire), so), MessageError::None);
    ASSERT_EQ(so.events.size(), 3u);
    EXPECT_EQ(so.events[0], SharedObjectEvent::change("a", Value::null()));
    EXPECT_EQ(so.events[1], SharedObjectEvent::change("b", Value::string("xy")));
    EXPECT_EQ(so.events[2].type, SharedObjectEventType::Clear);
}

TEST(SharedObject, SlotValuesOutliveTheMessageAndItsBody)
{
    // A synchronisation whose slots share long texts with the message's other events; the
    // receiver keeps some slot values after the message and its body are gone.
    SharedObjectMessage sent{"userlist", 3, 0, {SharedObjectEvent::clear()}};
    // The names begin at 31 characters and grow by 7 or more per slot, up to 305 at the last one,
    // so the texts need storage of many different sizes.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "%D5%C5%C8%FD%D5%C5%C8%FD%D5%C5" + std::to_string(i) + std::string(i * 7, 'z');
        sent.events.push_back(SharedObjectEvent::change(std::to_string(100000 + i),
                                                        Value::object({{"username", Value::string(name)},
                                                                       {"userid", Value::number(i)}})));
    }
    sent.events.push_back(SharedObjectEvent::sendMessage("aMethodNameLongerThanThirtyBytes!",
                                                         {Value::string(std::string(300, 'm'))}));
    sent.events.push_back(SharedObjectEvent::status("SharedObject.AStatusCodeLongerThanThirty", "error"));
    // Kept: slot values copied out, whole events moved out, and the message's list of events
    // itself (it lives in the message's blocks) moved out of a message that is then destroyed.
    amf0::Array kept;
    std::vector<SharedObjectEvent> movedOut;
    SharedObjectEvents list;
    {
        auto body = std::make_unique<Bytes>(encodeSharedObject(sent));
        SharedObjectMessage so;
        ASSERT_EQ(decodeSharedObject(amf0::ByteView(*body), so), MessageError::None);
        // Overwriting before freeing makes a leftover reference into the body show as wrong text,
        // even if the released memory can still be read.
        std::fill(body->begin(), body->end(), 0xEE);
        body.reset();
        // The whole message is compared now, because the loops below move events out of it.
        ASSERT_EQ(so, sent);
        // Copies come from indexes 1, 4, 7 up to 40. This loop must run before the moving one, as
        // indexes 7, 22 and 37 are in both and would otherwise be copied from events already moved
        // away.
        for (std::size_t i = 1; i < so.events.size(); i += 3)
            kept.push_back(so.events[i].value.isUndefined() ? so.events[i].values.back() : so.events[i].value);
        // Indexes 2, 7, 12 up to 42 are moved; 42 is the status event at the end, so an event with
        // texts but no slot is covered too.
        for (std::size_t i = 2; i < so.events.size(); i += 5)
            movedOut.push_back(std::move(so.events[i]));
        SharedObjectMessage other;
        // The encoded bytes are a temporary that is gone after this statement, and the message
        // itself is destroyed at the end of the block, leaving the list to stand on its own.
        ASSERT_EQ(decodeSharedObject(amf0::ByteView(encodeSharedObject(sent)), other), MessageError::None);
        list = std::move(other.events);
    }
    // The index formulas here and below repeat the start and step of the loops that filled the two
    // lists; change them together.
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const SharedObjectEvent& e = sent.events[1 + 3 * k];
        EXPECT_EQ(kept[k], e.value.isUndefined() ? e.values.back() : e.value);
    }
    for (std::size_t k = 0; k < movedOut.size(); ++k)
        EXPECT_EQ(movedOut[k], sent.events[2 + 5 * k]);
    EXPECT_EQ(list, sent.events);
    EXPECT_EQ(list.back().code(), "SharedObject.AStatusCodeLongerThanThirty");
    EXPECT_EQ(list.back().level(), "error");
}

TEST(SharedObject, ValuesKeptFromEarlierMessagesSurviveTheBlocksOfLaterOnes)
{
    // Message after message, as the client gets them: some leave a value behind (a slot
    // keeps its value), the others are let go whole, so that their blocks are made again
    // for the next message. What was kept must stay what was sent.
    auto chatLine = [](int i) {
        // The message depends on nothing but i, so the expected value can be built afresh at the
        // end instead of being stored beside the decoded one. Text lengths run from 40 to 46 and
        // the letter changes each time, so bytes from another message would be noticed.
        return SharedObjectMessage{
            "talk", std::uint32_t(i), 0,
            {SharedObjectEvent::change(
                "msgList", Value::object({{"_nickname", Value::string("user" + std::to_string(i))},
                                          {"_msg", Value::string(std::string(40 + i % 7, char('a' + i % 26)))},
                                          {"_time", Value::date(1.7e12 + i)}}))}};
    };
    std::vector<std::pair<int, Value>> kept;
    for (int i = 0; i < 64; ++i) {
        const Bytes body = encodeSharedObject(chatLine(i));
        SharedObjectMessage so;
        ASSERT_EQ(decodeSharedObject(amf0::ByteView(body), so), MessageError::None);
        // Three fates take turns: the whole slot value is moved out, one member is copied out of
        // it, or nothing is kept. A copied member has to survive although the object around it is
        // destroyed with the message.
        if (i % 3 == 0)
            kept.emplace_back(i, std::move(so.events.front().value));
        else if (i % 3 == 1)
            kept.emplace_back(i, *so.events.front().value.get("_msg"));
    }
    for (const auto& [i, v] : kept) {
        // The rebuilt message needs a name of its own, since the reference taken next points into
        // its first event.
        const SharedObjectMessage line = chatLine(i);
        const Value& sent = line.events.front().value;
        EXPECT_EQ(v, i % 3 == 0 ? sent : *sent.get("_msg")) << "message " << i;
    }
}

TEST(SharedObject, BadBodiesAreRefused)
{
    // A complete header with nothing wrong in it, so the error in each case comes from the event
    // bytes appended to it.
    const char* header = "00 01 'g' 00 00 00 01 00 00 00 00 00 00 00 00";
    struct Case {
        const char* what;
        const char* events;
        MessageError error;
    };
    // An event's own length is a hard limit. In the last case the length 5 ends inside the
    // string's length field, and although the rest of the string follows in the body, it must not
    // be read. A change event needs at least one slot, so an empty one is Malformed, while a name
    // without its value is Truncated.
    const Case cases[] = {
        {"event length beyond the body", "04 00 00 00 20 00 01 'a' 05", MessageError::Truncated},
        {"event header cut", "04 00 00", MessageError::Truncated},
        {"unknown event type 12", "0c 00 00 00 00", MessageError::Malformed},
        {"event type 0", "00 00 00 00 00", MessageError::Malformed},
        {"change without value", "04 00 00 00 03 00 01 'a'", MessageError::Truncated},
        {"empty change", "04 00 00 00 00", MessageError::Malformed},
        {"slot name beyond event", "09 00 00 00 02 00 05", MessageError::Truncated},
        {"status with one string", "07 00 00 00 03 00 01 'c'", MessageError::Truncated},
        {"send message without method name", "06 00 00 00 01 05", MessageError::Malformed},
        {"send message with AMF3", "06 00 00 00 02 11 01", MessageError::Amf3Unsupported},
        {"value cut inside the event", "04 00 00 00 05 00 01 'a' 02 00 02 'xy'", MessageError::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedObjectMessage so;
        EXPECT_EQ(decodeSharedObject(amf0::ByteView(testutil::concat({hex(header), hex(c.events)})), so), c.error);
    }
    SharedObjectMessage so;
    // Here the header itself is cut, first inside the name, which announces 5 bytes and has 1,
    // then inside the flags.
    EXPECT_EQ(decodeSharedObject(amf0::ByteView(hex("00 05 'g'")), so), MessageError::Truncated);
    EXPECT_EQ(decodeSharedObject(amf0::ByteView(hex("00 01 'g' 00 00 00 01 00 00")), so), MessageError::Truncated);
}

TEST(UserControl, Bytes)
{
    struct Case {
        UserControl uc;
        const char* bytes;
    };
    // SetBufferLength is the one case with a second 32-bit field, 3000 as 0b b8. For the others
    // the third member must still be 0 after decoding, or the comparison fails.
    const Case cases[] = {
        {{UserControlType::StreamBegin, 1, 0}, "00 00 00 00 00 01"},
        {{UserControlType::PingRequest, 1234, 0}, "00 06 00 00 04 d2"},
        {{UserControlType::PingResponse, 1234, 0}, "00 07 00 00 04 d2"},
        {{UserControlType::SetBufferLength, 1, 3000}, "00 03 00 00 00 01 00 00 0b b8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(encodeUserControl(c.uc)), toHex(hex(c.bytes)));
        UserControl back;
        ASSERT_EQ(decodeUserControl(amf0::ByteView(hex(c.bytes)), back), MessageError::None);
        EXPECT_EQ(back, c.uc);
    }
    UserControl uc;
    // The three cuts fall in the event type, in the first value and before the second value.
    EXPECT_EQ(decodeUserControl(amf0::ByteView(hex("00")), uc), MessageError::Truncated);
    EXPECT_EQ(decodeUserControl(amf0::ByteView(hex("00 06 00 00")), uc), MessageError::Truncated);
    EXPECT_EQ(decodeUserControl(amf0::ByteView(hex("00 03 00 00 00 01")), uc), MessageError::Truncated);
    // Unknown kinds (servers send buffer empty/ready, 31/32) decode without failing.
    ASSERT_EQ(decodeUserControl(amf0::ByteView(hex("00 1f 00 00 00 01")), uc), MessageError::None);
    EXPECT_EQ(uc.eventType, 31);
    EXPECT_EQ(uc.value, 1u);
}

TEST(ProtocolControl, Bytes)
{
    // The chunk size is a 32-bit big-endian number, 4096 being 00 00 10 00; the bandwidth message
    // adds one byte for the limit type.
    EXPECT_EQ(toHex(makeSetChunkSize(4096).payload), "00 00 10 00");
    EXPECT_EQ(makeSetChunkSize(4096).csid, 2u);
    EXPECT_EQ(makeSetChunkSize(4096).type, MessageType::SetChunkSize);
    EXPECT_EQ(toHex(makeSetPeerBandwidth(2500000, 2).payload), "00 26 25 a0 02");
    EXPECT_EQ(toHex(makeWindowAckSize(2500000).payload), "00 26 25 a0");
    EXPECT_EQ(makeAcknowledgement(7).type, MessageType::Acknowledgement);
    // Type 4 lies between the protocol control numbers but is user control, so a plain range check
    // from 1 to 6 would be wrong.
    EXPECT_TRUE(isProtocolControl(1) && isProtocolControl(6) && !isProtocolControl(4) && !isProtocolControl(8));
}

TEST(Aggregate, SplitsWithShiftedTimestamps)
{
    Message agg;
    agg.type = MessageType::Aggregate;
    agg.streamId = 1;
    agg.csid = 6;
    agg.timestamp = 5000;
    // Each part has 11 header bytes, its body and a back pointer of 11 plus the body length. The
    // first part's time is the base: 5000 - 1000 gives a shift of 4000, which takes 1040 to 5040.
    // The stream id in the parts is 0, so the 1 expected below comes from the aggregate.
    agg.payload = hex(
        "09 00 00 02 00 03 e8 00 00 00 00 17 01 00 00 00 0d"  // video at 1000, back pointer 13
        "08 00 00 01 00 04 10 00 00 00 00 af 00 00 00 0c");   // audio at 1040
    std::vector<Message> out;
    ASSERT_EQ(decodeAggregate(agg, out), MessageError::None);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, 9);
    EXPECT_EQ(out[0].timestamp, 5000u);
    EXPECT_EQ(toHex(out[0].payload), "17 01");
    EXPECT_EQ(out[1].type, 8);
    EXPECT_EQ(out[1].timestamp, 5040u);
    EXPECT_EQ(out[1].streamId, 1u);
    EXPECT_EQ(out[1].csid, 6u);

    // Round trip through the encoder; the sub-message header carries the upper timestamp byte.
    std::vector<Message> subs = {out[0], out[1]};
    // This needs more than 24 bits. As the aggregate and its first part are now both at 5000, the
    // shift is zero and the time must return unchanged.
    subs[1].timestamp = 0x01000000 + 5040;
    agg.payload = encodeAggregate(subs);
    std::vector<Message> again;
    ASSERT_EQ(decodeAggregate(agg, again), MessageError::None);
    EXPECT_EQ(again[1].timestamp, 5000u + 0x01000000 + 40) << std::hex << again[1].timestamp;

    const char* bad[] = {"09 00 00 05 00 00 00 00 00 00 00 17",              // body beyond the end
                         "09 00 00 01 00 00 00 00 00 00 00 17",              // no back pointer
                         "09 00 00",                                          // header cut
                         "16 00 00 00 00 00 00 00 00 00 00 00 00 00 0b"};    // nested aggregate
    for (const char* b : bad) {
        agg.payload = hex(b);
        out.clear();
        EXPECT_NE(decodeAggregate(agg, out), MessageError::None) << b;
    }
    agg.type = MessageType::Video;
    EXPECT_EQ(decodeAggregate(agg, out), MessageError::WrongType);
}
