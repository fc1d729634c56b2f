// The send queue in front of a slow network: video inter frames go first, whole rest-of-
// group at a time; audio, key frames and sequence headers always arrive, in order.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>

#include "nettest.h"
#include "scriptedpeer.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::ScriptedPeer;
using nettest::waitFor;

namespace {

// Frame n's body carries n so the receiver can tell which frames arrived.
QByteArray frame(std::uint8_t header, std::uint8_t packetType, int n, int size) {
    QByteArray b;
    b.append(char(header));
    b.append(char(packetType));
    b.append(char(n >> 8));
    b.append(char(n & 0xFF));
    b.append(size - 4, 'v');
    return b;
}
int frameNumber(const rtmp::Message& m) { return (m.payload[2] << 8) | m.payload[3]; }

TEST(SendQueueTest, SlowNetworkDropsInterFramesOnly) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    bool stallAfterPublish = true;
    peer.onMessage = [&](ScriptedPeer::Conn& c, const rtmp::Message& m) {
        ScriptedPeer::answerNormally(c, m);
        rtmp::Command cmd;
        if (stallAfterPublish && m.type == rtmp::MessageType::Command &&
            rtmp::decodeCommand(m, cmd) == rtmp::MessageError::None && cmd.name == "publish")
            c.stall();
    };

    NetConnection nc;
    nc.connectTo(peer.url());
    ASSERT_TRUE(waitFor([&] { return nc.isConnected(); }));
    NetStream ns(&nc);
    ns.setQueueLimit(512 * 1024);
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));

    // 40 groups of 30 frames (a key frame, then inter frames), 30 KiB each, plus audio:
    // about 36 MiB against a peer that reads nothing.
    constexpr int kGroups = 40, kGop = 30;
    std::vector<bool> isKey;
    int audioSent = 0;
    ns.sendVideo(0, frame(0x17, 0, 0, 40), true);  // sequence header
    isKey.push_back(true);
    for (int g = 0; g < kGroups; ++g) {
        for (int i = 0; i < kGop; ++i) {
            const int n = int(isKey.size());
            const bool key = i == 0;
            ns.sendVideo(std::uint32_t(n * 33), frame(key ? 0x17 : 0x27, 1, n, 30 * 1024), key);
            isKey.push_back(key);
            ns.sendAudio(std::uint32_t(n * 33), frame(0xAF, 1, audioSent++, 200));
        }
        nettest::spin(1);  // let the socket take what it can
    }
    const StreamStats during = ns.stats();
    EXPECT_GT(during.videoFramesDropped, 0u);
    EXPECT_GT(during.bytesQueued, 0u);

    // The network recovers: everything still queued goes out.
    stallAfterPublish = false;
    ScriptedPeer::Conn* c = peer.last();
    c->resume();
    peer.pumpAgain(*c);
    auto countMedia = [&](std::uint8_t type) {
        return std::count_if(c->received.begin(), c->received.end(),
                             [type](const rtmp::Message& m) { return m.type == type; });
    };
    ASSERT_TRUE(waitFor([&] { return ns.stats().bytesQueued == 0 && countMedia(8) == audioSent; }, 20000));
    const StreamStats after = ns.stats();
    ASSERT_TRUE(waitFor([&] { return std::uint64_t(countMedia(9)) == after.videoFramesSent; }, 20000));

    EXPECT_EQ(after.audioFramesSent, std::uint64_t(audioSent));
    EXPECT_EQ(after.videoFramesSent + after.videoFramesDropped, isKey.size());

    // Every key frame arrived; every inter frame that arrived follows the frame before it
    // (so it can be decoded); audio is complete and in order.
    std::vector<int> video, audio;
    for (const auto& m : c->received) {
        if (m.type == 9)
            video.push_back(frameNumber(m));
        else if (m.type == 8)
            audio.push_back(frameNumber(m));
    }
    std::vector<bool> arrived(isKey.size(), false);
    for (std::size_t i = 0; i < video.size(); ++i) {
        arrived[std::size_t(video[i])] = true;
        if (i > 0) {
            EXPECT_LT(video[i - 1], video[i]);
        }
        if (!isKey[std::size_t(video[i])]) {
            EXPECT_TRUE(i > 0 && video[i - 1] == video[i] - 1) << "inter frame " << video[i] << " lost its reference";
        }
    }
    for (std::size_t n = 0; n < isKey.size(); ++n) {
        if (isKey[n]) {
            EXPECT_TRUE(arrived[n]) << "key frame " << n;
        }
    }
    for (int i = 0; i < audioSent; ++i)
        ASSERT_EQ(audio[std::size_t(i)], i);
}

TEST(SendQueueTest, FastNetworkDropsNothing) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    peer.onMessage = [](ScriptedPeer::Conn& c, const rtmp::Message& m) { ScriptedPeer::answerNormally(c, m); };
    NetConnection nc;
    nc.connectTo(peer.url());
    ASSERT_TRUE(waitFor([&] { return nc.isConnected(); }));
    NetStream ns(&nc);
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));
    for (int n = 0; n < 300; ++n) {
        ns.sendVideo(std::uint32_t(n * 33), frame(n % 30 ? 0x27 : 0x17, 1, n, 8 * 1024), n % 30 == 0);
        if (n % 10 == 0)
            nettest::spin(1);
    }
    ASSERT_TRUE(waitFor([&] { return ns.stats().videoFramesSent == 300; }, 10000));
    EXPECT_EQ(ns.stats().videoFramesDropped, 0u);
}

}  // namespace
