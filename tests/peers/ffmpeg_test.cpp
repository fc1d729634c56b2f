// ffmpeg as a peer on both sides: our client publishes to `ffmpeg -listen 1`, and ffmpeg
// publishes to our server side, which must receive every tag in order.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include <vexilon/net/rtmpserver.h>

#include "nettest.h"
#include "testmedia.h"

using namespace vexilon;
using namespace vexilon::net;
using namespace vexilon::peertest;
using nettest::waitFor;

namespace {

// Both directions of RTMP are exercised against a real ffmpeg process on loopback. The first test
// sends an encoded stream with publishTestStream, waits for ffmpeg to exit and compares the packet
// counts of the file it wrote with the stream's own counts. The second runs an RtmpServer whose
// signal handlers append each incoming tag to a list, then compares that list, tag by tag, with a
// reference file written by the same ffmpeg run. In both, the results are read only after ffmpeg
// has ended.
constexpr char kFfmpeg[] = "/usr/bin/ffmpeg";

TEST(FfmpegPeerTest, PublishToFfmpegListening) {
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(kFfmpeg))) << "ffmpeg is missing: install it (scripts/packages.txt)";
    QString error;
    const TestStream stream = encodeTestStream(10, 320, 240, 25, &error);
    ASSERT_FALSE(stream.tags.empty()) << error.toStdString();

    QTemporaryDir tmp;
    const QString out = tmp.path() + QStringLiteral("/out.flv");
    // Chosen before ffmpeg starts, because the same number goes into ffmpeg's listening URL and
    // the client's URL.
    const quint16 port = freePort();
    Process ffmpeg;
    // With "-c copy" ffmpeg repackages the stream without re-encoding it, so packets out can be
    // compared with frames in.
    ASSERT_TRUE(ffmpeg.start(QString::fromLatin1(kFfmpeg),
                             {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-y"), QStringLiteral("-listen"), QStringLiteral("1"), QStringLiteral("-i"),
                              QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(port), QStringLiteral("-c"),
                              QStringLiteral("copy"), out}));
    // start() returns when the process exists, which may be before it listens; the 10000 ms window
    // lets publishTestStream repeat refused connections. Passing false sends the tags without
    // pacing.
    const PublishResult r = publishTestStream(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port),
                                              QStringLiteral("x"), stream, false, 10000);
    ASSERT_TRUE(r.ok) << r.error.toStdString() << "\n" << ffmpeg.output().toStdString();
    // ffmpeg ends its input when the publisher goes, and writes the file out.
    ASSERT_TRUE(ffmpeg.waitFinished(20000)) << ffmpeg.output().toStdString();
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.output().toStdString();
    const Probe probe = ffprobe(out);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.video.codecName, QStringLiteral("h264"));
    EXPECT_EQ(probe.audio.codecName, QStringLiteral("aac"));
    // The sequence headers become codec configuration rather than packets, so the counts match the
    // coded frames: 10 s at 25 fps should give 250 video packets.
    EXPECT_EQ(probe.video.packets, stream.videoFrames);
    EXPECT_EQ(probe.audio.packets, stream.audioFrames);
}

TEST(FfmpegPeerTest, OurServerReceivesEveryTagFfmpegPublishes) {
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(kFfmpeg))) << "ffmpeg is missing: install it (scripts/packages.txt)";
    RtmpServer server;
    // Port 0 lets the system pick a port; server.port() supplies it to ffmpeg's URL below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    struct Got {
        std::uint8_t type;
        std::uint32_t ts;
        QByteArray body;
    };
    std::vector<Got> got;
    QString app, streamName;
    bool ended = false;
    // The per-connection handlers are attached before c->accept(), so a publish request cannot
    // arrive before there is something to answer it.
    QObject::connect(&server, &RtmpServer::connectRequested, [&](ServerConnection* c) {
        app = c->app();
        QObject::connect(c, &ServerConnection::publishRequested, [&, c](std::uint32_t id, const QString& name, const QString&) {
            streamName = name;
            c->acceptPublish(id);
        });
        QObject::connect(c, &ServerConnection::mediaReceived,
                         [&](std::uint32_t, std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
                             got.push_back({type, ts, body});
                         });
        QObject::connect(c, &ServerConnection::publishEnded, [&](std::uint32_t) { ended = true; });
        c->accept();
    });

    // ffmpeg writes the same packets to a file through the tee muxer: the reference.
    QTemporaryDir tmp;
    const QString ref = tmp.path() + QStringLiteral("/ref.flv");
    Process ffmpeg;
    ASSERT_TRUE(ffmpeg.start(
        QString::fromLatin1(kFfmpeg),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-re"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"),
         QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("tee"),
         QStringLiteral("[f=flv]%1|[f=flv]rtmp://127.0.0.1:%2/MobileLive/123").arg(ref).arg(server.port())}));
    // Polls running() rather than calling waitFinished(), which would block this thread inside
    // QProcess while the server has events to handle.
    ASSERT_TRUE(waitFor([&] { return !ffmpeg.running(); }, 30000)) << ffmpeg.output().toStdString();
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.output().toStdString();
    // ffmpeg may exit before the server has handled its last bytes; the list is complete once
    // publishEnded has arrived.
    ASSERT_TRUE(waitFor([&] { return ended; }, 5000));
    EXPECT_EQ(app, QStringLiteral("MobileLive"));
    EXPECT_EQ(streamName, QStringLiteral("123"));

    QString error;
    const std::vector<Tag> expected = readFlvFile(ref, &error);
    ASSERT_FALSE(expected.empty()) << error.toStdString();
    // readFlvFile returns only types 8 and 9, so the data tags are split off to let both lists
    // share the same indexes.
    std::vector<Got> media;
    int dataTags = 0;
    for (const auto& g : got) {
        if (g.type == 18)
            ++dataTags;
        else
            media.push_back(g);
    }
    EXPECT_EQ(dataTags, 1);  // onMetaData
    int videoFrames = 0;
    for (const auto& e : expected)
        videoFrames += e.type == 9;
    // Without this floor, two equally short lists would pass the comparison below. The full count
    // would be 3 * 25 + 1 = 76.
    EXPECT_GE(videoFrames, 70);  // 3 s at 25 fps, plus the sequence header
    // Has to stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(media.size(), expected.size());
    for (std::size_t i = 0; i < media.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(media[i].type, expected[i].type);
        EXPECT_EQ(media[i].ts, expected[i].timestampMs);
        EXPECT_TRUE(media[i].body == expected[i].body);
    }
}

}  // namespace
