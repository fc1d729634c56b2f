#include <gtest/gtest.h>

#include <vexilon/protocol/handshake.h>

#include "testutil.h"

using namespace vexilon::rtmp;
using testutil::Bytes;
using testutil::hex;
using testutil::toHex;

namespace {

Bytes slice(const Bytes& b, std::size_t from, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Feeds `data` either whole or one byte at a time, collecting what the machine answers.
template <typename H>
Bytes feedAll(H& h, const Bytes& data, bool byteAtATime)
{
    if (!byteAtATime)
        return h.feed(data);
    Bytes out;
    for (std::uint8_t b : data) {
        const Bytes part = h.feed(Bytes{b});
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

}  // namespace

TEST(Handshake, ClientAndServerCompleteAndEchoEachOther)
{
    for (bool byteAtATime : {false, true}) {
        SCOPED_TRACE(byteAtATime);
        ClientHandshake client(0x11223344, 7);
        ServerHandshake server(0x55667788, 9);
        const Bytes c0c1 = client.start();
        ASSERT_EQ(c0c1.size(), 1 + kHandshakePacketSize);
        EXPECT_EQ(c0c1[0], 3);
        EXPECT_EQ(toHex(slice(c0c1, 1, 8)), "11 22 33 44 00 00 00 00");  // time, zero

        const Bytes s0s1s2 = feedAll(server, c0c1, byteAtATime);
        ASSERT_EQ(s0s1s2.size(), 1 + 2 * kHandshakePacketSize);
        EXPECT_EQ(s0s1s2[0], 3);
        EXPECT_EQ(toHex(slice(s0s1s2, 1, 8)), "55 66 77 88 00 00 00 00");
        // S2 echoes C1: its time, then the server's time of reading, then C1's random bytes.
        const Bytes s2 = slice(s0s1s2, 1 + kHandshakePacketSize, kHandshakePacketSize);
        EXPECT_EQ(toHex(slice(s2, 0, 8)), "11 22 33 44 55 66 77 88");
        EXPECT_EQ(slice(s2, 8, kHandshakePacketSize - 8), slice(c0c1, 9, kHandshakePacketSize - 8));
        EXPECT_EQ(server.state(), ServerHandshake::State::AwaitC2);

        const Bytes c2 = feedAll(client, s0s1s2, byteAtATime);
        ASSERT_EQ(c2.size(), kHandshakePacketSize);
        EXPECT_EQ(toHex(slice(c2, 0, 8)), "55 66 77 88 11 22 33 44");
        EXPECT_EQ(slice(c2, 8, kHandshakePacketSize - 8), slice(s0s1s2, 9, kHandshakePacketSize - 8));
        EXPECT_TRUE(client.done());
        EXPECT_EQ(client.peerEpoch(), 0x55667788u);

        EXPECT_TRUE(feedAll(server, c2, byteAtATime).empty());
        EXPECT_TRUE(server.done());
        EXPECT_TRUE(client.leftover().empty());
        EXPECT_TRUE(server.leftover().empty());
    }
}

TEST(Handshake, FillerDependsOnTheSeed)
{
    ClientHandshake a(0, 1), b(0, 1), c(0, 2);
    const Bytes x = a.start(), y = b.start(), z = c.start();
    EXPECT_EQ(x, y);
    EXPECT_NE(x, z);
    EXPECT_TRUE(a.start().empty());  // only once
}

TEST(Handshake, BytesAfterTheHandshakeAreLeftOver)
{
    ClientHandshake client;
    ServerHandshake server;
    const Bytes c0c1 = client.start();
    const Bytes extra = hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 10 00");
    // The server's answer and its first chunk arrive in one read.
    const Bytes reply = testutil::concat({server.feed(c0c1), extra});
    const Bytes c2 = client.feed(reply);
    ASSERT_TRUE(client.done());
    EXPECT_EQ(client.leftover(), extra);
    EXPECT_EQ(client.takeLeftover(), extra);
    EXPECT_TRUE(client.leftover().empty());
    // The client's C2 and its connect command arrive together at the server.
    server.feed(testutil::concat({c2, extra}));
    ASSERT_TRUE(server.done());
    EXPECT_EQ(server.takeLeftover(), extra);
}

TEST(Handshake, AcceptsAPeerUsingTheDigestForm)
{
    // A digest-form C1 has a non-zero version field (bytes 4-7) and a digest in its body;
    // it is echoed, not validated.
    Bytes c0c1(1 + kHandshakePacketSize, 0x5a);
    c0c1[0] = 3;
    const Bytes version = hex("80 00 07 02");
    std::copy(version.begin(), version.end(), c0c1.begin() + 5);
    ServerHandshake server(1, 1);
    const Bytes reply = server.feed(c0c1);
    ASSERT_EQ(reply.size(), 1 + 2 * kHandshakePacketSize);
    EXPECT_EQ(server.peerVersionField(), 0x80000702u);
    // A digest-form S2 (not an echo of our C1) is taken as it is.
    Bytes s0s1s2(1 + 2 * kHandshakePacketSize, 0xa5);
    s0s1s2[0] = 3;
    ClientHandshake client;
    client.start();
    EXPECT_EQ(client.feed(s0s1s2).size(), kHandshakePacketSize);
    EXPECT_TRUE(client.done());
    EXPECT_FALSE(client.failed());
}

TEST(Handshake, WrongVersionFails)
{
    for (std::uint8_t v : {0, 6, 0xff}) {
        SCOPED_TRACE(int(v));
        ServerHandshake server;
        EXPECT_TRUE(server.feed(Bytes{v}).empty());
        EXPECT_TRUE(server.failed());
        EXPECT_EQ(server.error(), HandshakeError::BadVersion);
        EXPECT_TRUE(server.feed(Bytes(1536, 0)).empty());

        ClientHandshake client;
        client.start();
        Bytes s0s1(1 + kHandshakePacketSize, 0);
        s0s1[0] = v;
        EXPECT_TRUE(client.feed(s0s1).empty());
        EXPECT_TRUE(client.failed());
        EXPECT_EQ(client.error(), HandshakeError::BadVersion);
    }
    ClientHandshake early;
    EXPECT_TRUE(early.feed(Bytes{3}).empty());
    EXPECT_EQ(early.error(), HandshakeError::NotStarted);
}
