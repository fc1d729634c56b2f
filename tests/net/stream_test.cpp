// NetStream publishing to our own server side: createStream/publish, the refusal, media
// in order on the created stream, detaching and re-attaching sources, closing.

#include <gtest/gtest.h>

#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/protocol/flv.h>

#include "nettest.h"
#include "rawclient.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::waitFor;

namespace {

// One mediaReceived report as the server side gave it. The type is the RTMP message type, which
// FLV tags share: 8 audio, 9 video, 18 data.
struct Received {
    std::uint32_t streamId;
    std::uint8_t type;
    std::uint32_t ts;
    QByteArray body;
};

// An FLV video tag body: frame type and codec in one byte (0x17 AVC key frame, 0x27 AVC inter
// frame), packet type 1 for coded pictures, three zero bytes of composition time, then filler. The
// filler letter comes from n, so neighbouring frames differ: videoTag(false, 27) is 0x27, 1, 0, 0,
// 0 and 300 times 'b'. Letters repeat after 26 frames.
QByteArray videoTag(bool key, int n, int size = 300) {
    QByteArray b;
    b.append(char(key ? 0x17 : 0x27));
    b.append(char(1));
    b.append(3, '\0');
    b.append(size, char('a' + n % 26));
    return b;
}
// An FLV audio tag body: 0xAF for AAC, 1 for a raw frame rather than the decoder's configuration,
// then 20 capital letters picked by n as in videoTag.
QByteArray audioTag(int n) {
    QByteArray b;
    b.append(char(0xAF));
    b.append(char(1));
    b.append(20, char('A' + n % 26));
    return b;
}

// Client and server live in one thread, so nothing crosses the socket until a test runs the event
// loop with waitFor or spin. Results are therefore awaited, and a check that nothing arrived needs
// a spin before it.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The stream handlers are connected before accept(), so they are in place by the time the
        // client can ask to publish. They record into the same vectors for each connection, and
        // conn keeps only the latest one.
        QObject::connect(&server, &RtmpServer::connectRequested, [this](ServerConnection* c) {
            conn = c;
            QObject::connect(c, &ServerConnection::publishRequested,
                             [this, c](std::uint32_t id, const QString& name, const QString& type) {
                                 requested.push_back(name + u'/' + type);
                                 if (name == QLatin1String("refused"))
                                     c->rejectPublish(id, QStringLiteral("no such room"));
                                 else
                                     c->acceptPublish(id);
                             });
            QObject::connect(c, &ServerConnection::mediaReceived,
                             [this](std::uint32_t id, std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
                                 media.push_back({id, type, ts, body});
                             });
            QObject::connect(c, &ServerConnection::publishEnded, [this](std::uint32_t id) { ended.push_back(id); });
            c->accept();
        });
        nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server.port()),
                     {amf0::Value::boolean(true), amf0::Value::string("Android")});
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // connected nc.
        ASSERT_TRUE(waitFor([&] { return nc.isConnected(); }));
        QObject::connect(&ns, &NetStream::netStatus, [this](const QString& code, const amf0::Value&) {
            statuses.push_back(code);
        });
    }

    // What the handlers record outlives the server, which reports while it goes.
    std::vector<QString> requested;
    std::vector<Received> media;
    std::vector<std::uint32_t> ended;
    std::vector<QString> statuses;
    // Becomes null by itself if the server side deletes the connection.
    QPointer<ServerConnection> conn;
    RtmpServer server;
    NetConnection nc;
    // Declared after nc because it is built on it; destruction runs in reverse, so the stream goes
    // before its connection.
    NetStream ns{&nc};
};

TEST_F(StreamTest, PublishSendsMediaInOrderOnTheCreatedStream) {
    // Media before publishing has started goes nowhere.
    ns.sendVideo(0, videoTag(true, 0), true);
    ns.publish(QStringLiteral("800"));
    // publish() only starts the exchange with the server; the stream counts as publishing once the
    // answer has come back.
    EXPECT_FALSE(ns.isPublishing());
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), QLatin1String(kPublishStart));
    EXPECT_TRUE(ns.isPublishing());
    EXPECT_EQ(requested, (std::vector<QString>{QStringLiteral("800/live")}));

    ns.sendMetaData(amf0::Value::ecmaArray({{"width", amf0::Value::number(320)}}));
    std::vector<std::pair<std::uint8_t, std::uint32_t>> sent;
    for (int i = 0; i < 60; ++i) {
        // Video advances 33 ms a step and audio 23 ms, so timestamps jump back between the two
        // kinds: at i = 10 video carries 330 and the audio sent after it 230. The order to keep is
        // that of the calls, not of the timestamps.
        ns.sendVideo(std::uint32_t(i * 33), videoTag(i % 30 == 0, i), i % 30 == 0);
        sent.emplace_back(9, i * 33);
        ns.sendAudio(std::uint32_t(i * 23), audioTag(i));
        sent.emplace_back(8, i * 23);
    }
    // 60 video and 60 audio tags plus the metadata make 121. The frame sent before publishing is
    // not in sent; had it gone out, it would take the place of the metadata at media[0].
    ASSERT_TRUE(waitFor([&] { return media.size() == sent.size() + 1; }));
    // The data tag arrives without its "@setDataFrame" wrapper, as a file would hold it.
    EXPECT_EQ(media[0].type, 18);
    amf0::Decoder dec(amf0::ByteView(reinterpret_cast<const std::uint8_t*>(media[0].body.constData()),
                                     std::size_t(media[0].body.size())));
    amf0::Value first, second;
    ASSERT_TRUE(dec.next(first) && dec.next(second));
    EXPECT_EQ(first.toString(), "onMetaData");
    EXPECT_EQ(second.get("width")->toNumber(), 320);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const Received& r = media[i + 1];
        EXPECT_EQ(r.type, sent[i].first);
        EXPECT_EQ(r.ts, sent[i].second);
        // Even entries are video and odd ones audio, so i / 2 gives back the sending loop's
        // counter. For i = 60 that is video frame 30, a key frame at 990 ms; for i = 61 it is
        // audio frame 30 at 690 ms.
        EXPECT_EQ(r.body, r.type == 9 ? videoTag((i / 2) % 30 == 0, int(i / 2)) : audioTag(int(i / 2)));
        EXPECT_EQ(r.streamId, media[0].streamId);
    }
    // Stream 0 carries the connection's own commands in RTMP, so media must be on another one.
    EXPECT_NE(media[0].streamId, 0u);
    const StreamStats st = ns.stats();
    // sendVideo was called 61 times; the call made before publishing counts neither as sent nor as
    // dropped.
    EXPECT_EQ(st.videoFramesSent, 60u);
    EXPECT_EQ(st.audioFramesSent, 60u);
    EXPECT_EQ(st.videoFramesDropped, 0u);

    ns.close();
    EXPECT_FALSE(ns.isPublishing());
    ASSERT_TRUE(waitFor([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended[0], media[0].streamId);
    // Closing the stream ends its media but not the connection. The spin gives a wrongly sent tag
    // time to arrive before the count is compared.
    ns.sendAudio(5000, audioTag(1));
    nettest::spin(50);
    EXPECT_EQ(media.size(), sent.size() + 1);
    EXPECT_TRUE(nc.isConnected());
}

TEST_F(StreamTest, DetachingAndReattachingSourcesWhilePublishing) {
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));
    // Nothing attached for a while (the snapshot upload is still running), then camera
    // and microphone, then the camera goes and comes back as another camera.
    nettest::spin(100);
    auto seqHeader = flv::avcSequenceHeader(std::vector<std::uint8_t>{0x67, 0x42, 0xC0, 0x1E},
                                            std::vector<std::uint8_t>{0x68, 0xCE, 0x3C, 0x80});
    QByteArray seq(reinterpret_cast<const char*>(seqHeader.data()), qsizetype(seqHeader.size()));
    // The header travels as an ordinary video tag flagged as key, ahead of the frame that needs it
    // and with the same timestamp.
    ns.sendVideo(1000, seq, true);
    ns.sendVideo(1000, videoTag(true, 1), true);
    ns.sendAudio(1000, audioTag(1));
    ns.sendVideo(1033, videoTag(false, 2), false);
    ns.sendAudio(1500, audioTag(2));  // camera detached: sound only
    ns.sendAudio(1523, audioTag(3));
    ns.sendVideo(2000, seq, true);    // the other camera: a new sequence header and key frame
    ns.sendVideo(2000, videoTag(true, 4), true);
    // One report for each of the eight sends, with no placeholder for the time without video.
    ASSERT_TRUE(waitFor([&] { return media.size() == 8; }));
    std::vector<std::uint32_t> ts;
    for (const auto& m : media)
        ts.push_back(m.ts);
    EXPECT_EQ(ts, (std::vector<std::uint32_t>{1000, 1000, 1000, 1033, 1500, 1523, 2000, 2000}));
    // Index 6 is the second sequence header. It is byte for byte the same as the first and must
    // still be delivered, since a decoder starting on the new camera needs it.
    EXPECT_EQ(media[6].body, seq);
}

TEST_F(StreamTest, RefusedPublishAndRepublish) {
    ns.publish(QStringLiteral("refused"));
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), QLatin1String(kPublishBadName));
    EXPECT_FALSE(ns.isPublishing());
    ns.sendAudio(0, audioTag(0));
    nettest::spin(50);
    EXPECT_TRUE(media.empty());

    ns.publish(QStringLiteral("800"));
    // Waits on isPublishing() because statuses still holds the refusal, so waiting for it to be
    // non-empty would succeed at once.
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));
    ns.sendAudio(0, audioTag(0));
    ASSERT_TRUE(waitFor([&] { return media.size() == 1; }));
}

TEST_F(StreamTest, ConnectionLossEndsPublishingOnBothSides) {
    ns.publish(QStringLiteral("800"));
    ASSERT_TRUE(waitFor([&] { return ns.isPublishing(); }));
    ns.sendAudio(0, audioTag(0));
    ASSERT_TRUE(waitFor([&] { return media.size() == 1; }));
    conn->close();
    ASSERT_TRUE(waitFor([&] { return !nc.isConnected(); }));
    EXPECT_FALSE(ns.isPublishing());
    // Checked without a further wait: by the time the client has noticed the loss, the server side
    // must already have reported the end, and only once.
    EXPECT_EQ(ended.size(), 1u);
    ns.sendAudio(10, audioTag(1));  // harmless
    ns.close();

    // Not connected: publishing fails, asynchronously.
    statuses.clear();
    ns.publish(QStringLiteral("800"));
    // The failure must not be reported from inside publish(), so a caller never gets netStatus
    // before the call returns. It comes on a later turn of the loop.
    EXPECT_TRUE(statuses.empty());
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), QLatin1String(kPublishFailed));
}

TEST_F(StreamTest, StreamOutlivesItsConnection) {
    auto own = std::make_unique<NetConnection>();
    own->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return own->isConnected(); }));
    NetStream s(own.get());
    s.publish(QStringLiteral("900"));
    ASSERT_TRUE(waitFor([&] { return s.isPublishing(); }));
    // The connection goes while the stream is publishing over it. The stream has to notice, and
    // the calls below must do without a connection; the spin then runs whatever they queued while
    // s still exists.
    own.reset();
    EXPECT_FALSE(s.isPublishing());
    s.sendAudio(0, audioTag(0));
    s.publish(QStringLiteral("900"));
    s.close();
    nettest::spin(20);

    // A stream owned by its connection goes with it, publishing or not.
    auto* owner = new NetConnection;
    owner->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return owner->isConnected(); }));
    // The first argument is the connection to publish over, the second the QObject parent.
    // Deleting owner deletes child too, so child must not be touched after that.
    auto* child = new NetStream(owner, owner);
    child->publish(QStringLiteral("901"));
    ASSERT_TRUE(waitFor([&] { return child->isPublishing(); }));
    child->sendAudio(0, audioTag(0));
    // The stream published as 900 was on the same server and counts in ended as well, so only the
    // growth from here on is measured.
    const auto endedBefore = ended.size();
    delete owner;
    ASSERT_TRUE(waitFor([&] { return ended.size() == endedBefore + 1; }));
}

}  // namespace

namespace {

// Every way a publisher may end its stream ends it once on the server, and media after
// the end is not delivered.
TEST(ServerPublishTest, EachEndingCommandEndsPublishingOnce) {
    using nettest::RawClient;
    RtmpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::uint32_t> ended;
    std::vector<QString> published;
    int mediaCount = 0;
    QObject::connect(&server, &RtmpServer::connectRequested, [&](ServerConnection* c) {
        // c is captured by value because it is a parameter that is gone when the outer handler
        // returns; the locals of the test are captured by reference.
        QObject::connect(c, &ServerConnection::publishRequested, [&, c](std::uint32_t id, const QString& n, const QString& t) {
            published.push_back(n + u'/' + t);
            c->acceptPublish(id);
        });
        QObject::connect(c, &ServerConnection::mediaReceived,
                         [&](std::uint32_t, std::uint8_t, std::uint32_t, const QByteArray&) { ++mediaCount; });
        QObject::connect(c, &ServerConnection::publishEnded, [&](std::uint32_t id) { ended.push_back(id); });
        c->accept();
    });
    // One way to end a stream, run against a fresh client that is already publishing on the given
    // id.
    struct Case {
        const char* name;
        std::function<void(RawClient&, std::uint32_t id)> end;
    };
    // The commands name the stream in different ways: FCUnpublish by its published name,
    // closeStream by the message stream it is sent on, deleteStream by a number in its arguments
    // while sent on stream 0.
    const std::vector<Case> cases{
        {"FCUnpublish", [](RawClient& r, std::uint32_t) { r.command("FCUnpublish", 0, {amf0::Value::string("s")}); }},
        {"closeStream", [](RawClient& r, std::uint32_t id) { r.command("closeStream", 0, {}, id); }},
        {"deleteStream", [](RawClient& r, std::uint32_t id) { r.command("deleteStream", 0, {amf0::Value::number(id)}); }},
        {"all three", [](RawClient& r, std::uint32_t id) {
             r.command("FCUnpublish", 0, {amf0::Value::string("s")});
             r.command("closeStream", 0, {}, id);
             r.command("deleteStream", 0, {amf0::Value::number(id)});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The server and these records serve all the cases, so each starts from empty ones.
        ended.clear();
        published.clear();
        mediaCount = 0;
        RawClient r;
        ASSERT_TRUE(r.open(server.port()));
        r.command("connect", 1, {}, 0, amf0::Value::object({{"app", amf0::Value::string("MobileLive")}}));
        r.command("releaseStream", 2, {amf0::Value::string("s")});
        r.command("FCPublish", 3, {amf0::Value::string("s")});
        r.command("createStream", 4, {});
        // The answer is matched by transaction id, since connect is answered with a "_result" too.
        ASSERT_TRUE(waitFor([&] {
            for (const auto& c : r.commands())
                if (c.name == "_result" && c.transactionId == 4)
                    return true;
            return false;
        }));
        std::uint32_t id = 0;
        for (const auto& c : r.commands())
            if (c.name == "_result" && c.transactionId == 4)
                id = std::uint32_t(c.args.at(0).toNumber());
        // Zero means no id was read from the answer, and the commands below would then go to the
        // wrong stream.
        ASSERT_NE(id, 0u);
        r.command("publish", 0, {amf0::Value::string("s")}, id);  // no type: live
        ASSERT_TRUE(waitFor([&] { return !published.empty(); }));
        EXPECT_EQ(published[0], QStringLiteral("s/live"));
        // Shows that media does get through while publishing, so that the count staying at 1 after
        // the end means something.
        r.send({rtmp::MessageType::Audio, id, 0, 4, {0xAF, 0x01, 0x00}});
        ASSERT_TRUE(waitFor([&] { return mediaCount == 1; }));
        k.end(r, id);
        ASSERT_TRUE(waitFor([&] { return !ended.empty(); }));
        r.send({rtmp::MessageType::Audio, id, 10, 4, {0xAF, 0x01, 0x00}});
        nettest::spin(50);
        // Compared only after the spin: the wait above ends at the first report, while in the last
        // case two more ending commands may still be on their way. Exactly one entry with this id
        // is right.
        EXPECT_EQ(ended, (std::vector<std::uint32_t>{id}));
        EXPECT_EQ(mediaCount, 1);
        EXPECT_TRUE(r.connected());
    }
}

}  // namespace
