// The send queue in front of a slow network: video inter frames go first, whole rest-of-
// group at a time; audio, key frames and sequence headers always arrive, in order.

#include <gtest/gtest.h>

#include <QElapsedTimer>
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

// A peer that answers normally and stops reading once asked to publish, while `stall` holds.
void stallOnPublish(ScriptedPeer& peer, const bool& stall) {
    peer.onMessage = [&stall](ScriptedPeer::Conn& c, const rtmp::Message& m) {
        ScriptedPeer::answerNormally(c, m);
        rtmp::Command cmd;
        if (stall && m.type == rtmp::MessageType::Command &&
            rtmp::decodeCommand(m, cmd) == rtmp::MessageError::None && cmd.name == "publish")
            c.stall();
    };
}

TEST(SendQueueTest, SlowNetworkDropsInterFramesOnly) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    bool stallAfterPublish = true;
    stallOnPublish(peer, stallAfterPublish);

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

// The queue is bounded by time as well: frames that would wait behind a full socket for
// more than the bound are dropped even when they are few bytes, and dropping stops at the
// first key frame once the link drains again.
TEST(SendQueueTest, WaitBoundDropsSmallFramesBehindAFullSocket) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    bool stalled = true;
    stallOnPublish(peer, stalled);
    NetConnection nc;
    nc.connectTo(peer.url());
    ASSERT_TRUE(waitFor([&] { return nc.isConnected(); }));
    NetStream ns(&nc);
    ns.setQueueDuration(300);
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));

    // Key frames far beyond the kernel's buffers keep the socket full (each well under
    // what the connection lets its socket hold unsent).
    constexpr int kKeys = 12;
    for (int k = 0; k < kKeys; ++k)
        ns.sendVideo(0, frame(0x17, 1, k, 2 << 20), true);
    int n = kKeys;
    for (; n < kKeys + 20; ++n) {  // 20 small inter frames over 0.6 s
        ns.sendVideo(std::uint32_t(n * 33), frame(0x27, 1, n, 100), false);
        nettest::spin(30);
    }
    const StreamStats during = ns.stats();
    EXPECT_GT(during.videoFramesDropped, 0u);
    EXPECT_LT(during.bytesQueued, kKeys * (2u << 20) + 20u * 100u);  // the waiting key frames

    // Recovery: the peer reads again; the next key frame resumes, and what follows it goes.
    stalled = false;
    ScriptedPeer::Conn* c = peer.last();
    c->resume();
    peer.pumpAgain(*c);
    ASSERT_TRUE(waitFor([&] { return ns.stats().bytesQueued == 0; }, 30000));
    // The large frames still take a while through the socket: a bound they cannot reach.
    ns.setQueueDuration(20000);
    const std::uint64_t droppedBefore = ns.stats().videoFramesDropped;
    ns.sendVideo(std::uint32_t(n * 33), frame(0x17, 1, n, 100), true);
    for (int i = 1; i <= 5; ++i)
        ns.sendVideo(std::uint32_t((n + i) * 33), frame(0x27, 1, n + i, 100), false);
    ASSERT_TRUE(waitFor([&] { return ns.stats().videoFramesSent + ns.stats().videoFramesDropped == std::uint64_t(n + 6); }, 30000));
    EXPECT_EQ(ns.stats().videoFramesDropped, droppedBefore);
    EXPECT_GT(ns.stats().maxDelayMs, 250u);
}

// A link that carries 50 kB/s holds a backlog of a second of inter frames, under a bound
// of 3 s (wide: the kernel takes what waits in steps of half a second and more), read
// smoothly or in bursts (60 kB at once every 1.2 s, as a radio uplink takes them). What
// arrives behind it is foreseen to reach the socket within the bound of its capture, or
// not: a late key frame or a late sound frame has the inter frames ahead of it dropped (and
// reaches the socket within the bound); a late inter frame is dropped with the rest of its
// group; one that is on time drops nothing.
struct BehindBacklogCase {
    const char* name;
    enum Kind { Key, Audio, Inter } kind;
    int capturedMsAgo;  // how long before its hand-over the tag was captured
    bool late;
    int burstMs = 0;  // the peer reads once per this many ms (0: smoothly)
};

class SendQueueBacklogTest : public ::testing::TestWithParam<BehindBacklogCase> {};

TEST_P(SendQueueBacklogTest, ArrivalBehindABacklog) {
    const BehindBacklogCase& tc = GetParam();
    constexpr qint64 kRate = 50'000;
    constexpr std::size_t kBacklog = 50'000;  // a second of the link
    constexpr int kBoundMs = 3000;
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listenLikeAPath(16 * 1024));
    bool throttled = false;
    peer.onMessage = [&](ScriptedPeer::Conn& c, const rtmp::Message& m) {
        ScriptedPeer::answerNormally(c, m);
        rtmp::Command cmd;
        if (!throttled && m.type == rtmp::MessageType::Command &&
            rtmp::decodeCommand(m, cmd) == rtmp::MessageError::None && cmd.name == "publish") {
            throttled = true;
            peer.throttle(c, kRate, tc.burstMs);
        }
    };
    NetConnection nc;
    nc.setSendBufferSize(16 * 1024);  // as the live link's
    nc.connectTo(peer.url());
    ASSERT_TRUE(waitFor([&] { return nc.isConnected(); }));
    NetStream ns(&nc);
    ns.setQueueDuration(kBoundMs);
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));

    // The backlog: one group's key frame, then inter frames that keep the queue at its size
    // for long enough that the link's rate is known.
    int n = 0;
    auto now = [] { return NetStream::monotonicNs(); };
    auto video = [&](bool key, std::int64_t captureNs) {
        ns.sendVideo(std::uint32_t(n * 20), frame(key ? 0x17 : 0x27, 1, n, 1000), key, captureNs);
        ++n;
    };
    video(true, now());
    QElapsedTimer hold;
    hold.start();
    while (hold.elapsed() < 1500) {
        for (int i = 0; i < 50 && ns.stats().bytesQueued < kBacklog; ++i)
            video(false, now());
        nettest::spin(5);
    }
    for (int i = 0; i < 100 && ns.stats().bytesQueued < kBacklog - 1000; ++i)
        video(false, now());
    const StreamStats before = ns.stats();
    ASSERT_EQ(before.videoFramesDropped, 0u) << "the backlog itself is on time";
    ASSERT_GE(before.bytesQueued, kBacklog - 1000);

    const std::int64_t captured = now() - std::int64_t(tc.capturedMsAgo) * 1'000'000;
    const int arriving = n;
    int interAfter = 0;
    switch (tc.kind) {
    case BehindBacklogCase::Key:
        video(true, captured);
        break;
    case BehindBacklogCase::Audio:
        ns.sendAudio(std::uint32_t(n * 20), frame(0xAF, 1, n, 200), captured);
        ++n;
        break;
    case BehindBacklogCase::Inter:
        video(false, captured);
        // The next one of its group, on time itself, has lost its reference if it went.
        video(false, now());
        interAfter = 1;
        break;
    }
    const StreamStats after = ns.stats();
    const std::uint64_t dropped = after.videoFramesDropped - before.videoFramesDropped;
    if (!tc.late) {
        EXPECT_EQ(dropped, 0u);
    } else if (tc.kind == BehindBacklogCase::Inter) {
        EXPECT_EQ(dropped, std::uint64_t(1 + interAfter)) << "the late frame and the rest of its group, nothing queued";
        EXPECT_EQ(after.bytesQueued, before.bytesQueued);
    } else {
        EXPECT_GT(dropped, 0u) << "inter frames ahead of it";
        EXPECT_LT(after.bytesQueued, before.bytesQueued);
    }

    // Everything left goes out; what arrived is decodable: each inter frame follows the
    // frame before it, and what is always delivered arrived.
    ScriptedPeer::Conn* c = peer.last();
    ASSERT_TRUE(waitFor([&] { return ns.stats().bytesQueued == 0 && nc.unsentBytes() == 0; }, 20000));
    const std::uint64_t sent = ns.stats().videoFramesSent + ns.stats().audioFramesSent;
    ASSERT_TRUE(waitFor([&] {
        return std::uint64_t(std::count_if(c->received.begin(), c->received.end(), [](const rtmp::Message& m) {
                   return m.type == 8 || m.type == 9;
               })) == sent;
    }, 20000));
    std::vector<int> frames;
    bool arrivedAtPeer = false;
    for (const auto& m : c->received) {
        if (m.type == 9)
            frames.push_back(frameNumber(m));
        if ((m.type == 8 || m.type == 9) && frameNumber(m) == arriving)
            arrivedAtPeer = true;
    }
    EXPECT_EQ(arrivedAtPeer, tc.kind != BehindBacklogCase::Inter || !tc.late);
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i] != arriving || tc.kind != BehindBacklogCase::Key) {
            EXPECT_EQ(frames[i - 1], frames[i] - 1) << "inter frame " << frames[i] << " lost its reference";
        }
    if (tc.kind != BehindBacklogCase::Inter) {
        EXPECT_LT(ns.stats().maxDelayMs, std::uint64_t(kBoundMs)) << "the largest capture-to-socket time";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, SendQueueBacklogTest,
    ::testing::Values(BehindBacklogCase{"LateKeyFrame", BehindBacklogCase::Key, 2000, true},
                      BehindBacklogCase{"LateSound", BehindBacklogCase::Audio, 2000, true},
                      BehindBacklogCase{"LateInterFrame", BehindBacklogCase::Inter, 2000, true},
                      BehindBacklogCase{"KeyFrameOnTime", BehindBacklogCase::Key, 0, false},
                      BehindBacklogCase{"InterFrameOnTime", BehindBacklogCase::Inter, 0, false},
                      BehindBacklogCase{"BurstyLateKeyFrame", BehindBacklogCase::Key, 2000, true, 1200},
                      BehindBacklogCase{"BurstyLateSound", BehindBacklogCase::Audio, 2000, true, 1200},
                      BehindBacklogCase{"BurstyLateInterFrame", BehindBacklogCase::Inter, 2000, true, 1200},
                      BehindBacklogCase{"BurstyKeyFrameOnTime", BehindBacklogCase::Key, 0, false, 1200},
                      BehindBacklogCase{"BurstyInterFrameOnTime", BehindBacklogCase::Inter, 0, false, 1200}),
    [](const ::testing::TestParamInfo<BehindBacklogCase>& param) { return std::string(param.param.name); });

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
