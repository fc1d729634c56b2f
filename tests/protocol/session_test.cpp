/*
 * Runs ChunkSession against a peer made of a plain ChunkWriter and ChunkReader, and once against
 * another session. Bytes given to feed either yield messages for the caller or are dealt with
 * inside the session, which queues its replies until takeOutput. The tests therefore look at both
 * sides: what was passed up and what was written back. Writer and reader are kept for a whole
 * test, because a chunk header may lean on earlier ones of the same chunk stream.
 */
#include <gtest/gtest.h>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/messages.h>

#include "testutil.h"

using namespace vexilon::rtmp;
using testutil::Bytes;
using testutil::hex;
using testutil::toHex;

namespace {

// What a session wrote, read back as messages by a plain reader.
std::vector<Message> decodeOutput(ChunkSession& s, ChunkReader& peerReader)
{
    std::vector<Message> out;
    const Bytes bytes = s.takeOutput();
    // ASSERT macros need a function returning void, so a failed read is recorded here and the
    // messages read so far are still returned.
    EXPECT_TRUE(peerReader.feed(bytes, out)) << toString(peerReader.error());
    return out;
}

Message media(std::uint32_t ts, std::size_t size)
{
    Message m;
    m.csid = ChunkStreamId::Video;
    m.type = MessageType::Video;
    m.streamId = 1;
    m.timestamp = ts;
    m.payload.assign(size, 0x42);
    return m;
}

}  // namespace

TEST(ChunkSession, AnswersPingAndPassesOtherUserControlUp)
{
    ChunkSession session;
    ChunkWriter peer;
    ChunkReader peerReader;
    Bytes wire;
    peer.write(makeUserControl({UserControlType::PingRequest, 0xCAFE, 0}), wire);
    peer.write(makeUserControl({UserControlType::StreamBegin, 1, 0}), wire);
    std::vector<Message> up;
    ASSERT_TRUE(session.feed(wire, up));
    // The ping is consumed by the session, so StreamBegin is the sole message passed up; the reply
    // must carry the ping's own value, ca fe.
    ASSERT_EQ(up.size(), 1u);
    UserControl uc;
    ASSERT_EQ(decodeUserControl(up[0].payload, uc), MessageError::None);
    EXPECT_EQ(uc.eventType, UserControlType::StreamBegin);
    const auto sent = decodeOutput(session, peerReader);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MessageType::UserControl);
    EXPECT_EQ(sent[0].csid, 2u);
    EXPECT_EQ(toHex(sent[0].payload), "00 07 00 00 ca fe");
}

TEST(ChunkSession, AcknowledgesAsThePeersWindowRequires)
{
    ChunkSession session;
    ChunkWriter peer;
    ChunkReader peerReader;
    Bytes wire;
    peer.write(makeWindowAckSize(1000), wire);
    std::vector<Message> up;
    ASSERT_TRUE(session.feed(wire, up));
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(session.peerWindowAckSize(), 1000u);
    EXPECT_FALSE(session.hasOutput());

    // The window message counts as received too, so the total starts with its bytes.
    std::uint64_t total = wire.size();
    std::vector<std::uint32_t> acks;
    for (int i = 0; i < 10; ++i) {
        wire.clear();
        // Three payloads of 300 bytes with their headers stay below the window and the fourth
        // passes it. Acknowledgements therefore follow messages four and eight, and the last two
        // leave some 600 bytes unacknowledged.
        peer.write(media(static_cast<std::uint32_t>(i * 40), 300), wire);
        total += wire.size();
        ASSERT_TRUE(session.feed(wire, up));
        for (const auto& m : decodeOutput(session, peerReader)) {
            ASSERT_EQ(m.type, MessageType::Acknowledgement);
            std::uint32_t seq = 0;
            ASSERT_TRUE(decodeU32Control(m.payload, seq));
            acks.push_back(seq);
        }
    }
    EXPECT_EQ(up.size(), 10u);
    // About 3 KB received: one acknowledgement each time 1000 more bytes have come in since
    // the last one, carrying the byte count; none owed at the end.
    ASSERT_FALSE(acks.empty());
    EXPECT_GE(acks[0], 1000u);
    for (std::size_t i = 1; i < acks.size(); ++i)
        EXPECT_GE(acks[i] - acks[i - 1], 1000u);
    EXPECT_LE(acks.back(), total);
    EXPECT_LT(total - acks.back(), 1000u);
    EXPECT_EQ(acks.size(), 2u);
    EXPECT_EQ(session.bytesReceived(), total);
}

TEST(ChunkSession, PeerBandwidthIsAnsweredWithWindowSize)
{
    ChunkSession session;
    ChunkWriter peer;
    ChunkReader peerReader;
    Bytes wire;
    peer.write(makeSetPeerBandwidth(2500000, 2), wire);  // dynamic, first: taken as hard
    std::vector<Message> up;
    ASSERT_TRUE(session.feed(wire, up));
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(session.peerBandwidth(), 2500000u);
    auto sent = decodeOutput(session, peerReader);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MessageType::WindowAckSize);
    EXPECT_EQ(toHex(sent[0].payload), "00 26 25 a0");

    // Soft limit: the smaller of the two; the same window again is not re-announced.
    wire.clear();
    // The limit type 1 is soft: the smaller of 2500000 and 5000000 is the value already in force,
    // so nothing is sent. The 1000000 further down does lower it and is announced as 0f 42 40.
    peer.write(makeSetPeerBandwidth(5000000, 1), wire);
    ASSERT_TRUE(session.feed(wire, up));
    EXPECT_EQ(session.peerBandwidth(), 2500000u);
    EXPECT_FALSE(session.hasOutput());
    wire.clear();
    peer.write(makeSetPeerBandwidth(1000000, 1), wire);
    ASSERT_TRUE(session.feed(wire, up));
    EXPECT_EQ(session.peerBandwidth(), 1000000u);
    sent = decodeOutput(session, peerReader);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(toHex(sent[0].payload), "00 0f 42 40");
}

TEST(ChunkSession, TwoSessionsTalkAcrossAChunkSizeChange)
{
    ChunkSession client, server;
    // The new size travels in the output ahead of the first message. The server takes it in
    // without passing it up, which is why two messages are expected there and not three.
    client.setChunkSize(4096);
    Message big = media(0, 10000);
    ASSERT_TRUE(client.send(big));
    Command c{"publish", 5, vexilon::amf0::Value::null(), {vexilon::amf0::Value::string("10001")}};
    ASSERT_TRUE(client.send(makeCommand(c, 1, ChunkStreamId::Data)));
    const Bytes wire = client.takeOutput();
    // 10000 bytes in three chunks of 4096 at most: far fewer header bytes than at 128.
    EXPECT_LT(wire.size(), 10000u + 100u);
    std::vector<Message> up;
    // The pieces do not follow chunk borders, so the server has to keep half-read headers and
    // payloads between calls.
    for (const auto& piece : testutil::randomSplits(wire, 3, 700))
        ASSERT_TRUE(server.feed(piece, up));
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0], big);
    Command back;
    ASSERT_EQ(decodeCommand(up[1], back), MessageError::None);
    EXPECT_EQ(back, c);
    EXPECT_EQ(server.peerChunkSize(), 4096u);
    EXPECT_EQ(client.ownChunkSize(), 4096u);
    EXPECT_EQ(client.bytesSent(), wire.size());
}

TEST(ChunkSession, MalformedControlFailsTheSession)
{
    // Each case is one complete chunk whose length matches its payload, so the chunk layer has
    // nothing to object to and the error comes from the control body being too short for its type.
    const char* cases[] = {
        "02 00 00 00 00 00 02 05 00 00 00 00 00 01",        // short window ack size
        "02 00 00 00 00 00 04 06 00 00 00 00 00 00 00 01",  // peer bandwidth without limit type
        "02 00 00 00 00 00 04 04 00 00 00 00 00 06 00 00",  // cut ping request
        "02 00 00 00 00 00 00 03 00 00 00 00",              // empty acknowledgement
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        ChunkSession session;
        std::vector<Message> up;
        EXPECT_FALSE(session.feed(hex(c), up));
        EXPECT_TRUE(session.failed());
        EXPECT_EQ(session.error(), ChunkError::BadControlMessage);
        // Failure is lasting: even a well-formed chunk is refused afterwards.
        EXPECT_FALSE(session.feed(hex("02 00 00 00 00 00 00 14 00 00 00 00"), up));
    }
    ChunkLimits limits;
    limits.maxMessageLength = 10;
    ChunkSession session(limits);
    std::vector<Message> up;
    // The header announces 0b, 11 bytes against a limit of 10, and no payload follows, so the
    // refusal comes before any body is collected.
    EXPECT_FALSE(session.feed(hex("03 00 00 00 00 00 0b 14 00 00 00 00"), up));
    EXPECT_EQ(session.error(), ChunkError::MessageTooLong);
}
