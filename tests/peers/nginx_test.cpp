// Publishing 10 s of H.264 + AAC through NetConnection + NetStream to Debian's nginx with
// the RTMP module, recording on; the recording is checked with ffprobe.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "testmedia.h"

using namespace vexilon::peertest;

namespace {

// A private nginx is started from a configuration written to a temporary folder, a generated
// stream is published to it, and the packet counts of its recording are compared with the
// stream's. The configuration must be on disk before nginx starts, and the recording is polled
// with ffprobe while nginx is still running, because the file is finished some time after
// publishing ends.
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

TEST(NginxPeerTest, RecordingHoldsEveryFramePublished) {
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(kNginx))) << "nginx is missing: install it (scripts/packages.txt)";
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(kModule))) << "libnginx-mod-rtmp is missing";
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/ffprobe"))) << "ffprobe is missing";

    QString error;
    const TestStream stream = encodeTestStream(10, 320, 240, 25, &error);
    ASSERT_FALSE(stream.tags.empty()) << error.toStdString();
    // 10 s * 25 fps: confirms the encoder lost nothing before its counts serve as the expected
    // values.
    ASSERT_EQ(stream.videoFrames, 250);

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    // Without daemon and master process, nginx stays the single child that Process can stop. Logs
    // and temporary paths point into the test's folder. With record_unique off the recording is
    // named after the stream alone, giving x.flv. The first arg() fills %1 and %2 together, the
    // second fills %3.
    const QString conf = QStringLiteral(
        "load_module %1;\n"
        "daemon off;\n"
        "master_process off;\n"
        "pid %2/nginx.pid;\n"
        "error_log %2/error.log info;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log %2/access.log;\n"
        "  client_body_temp_path %2/client_body;\n"
        "  proxy_temp_path %2/proxy;\n"
        "  fastcgi_temp_path %2/fastcgi;\n"
        "  uwsgi_temp_path %2/uwsgi;\n"
        "  scgi_temp_path %2/scgi;\n"
        "}\n"
        "rtmp {\n"
        "  server {\n"
        "    listen 127.0.0.1:%3;\n"
        "    application live { live on; record all; record_path %2; record_unique off; }\n"
        "  }\n"
        "}\n").arg(QString::fromLatin1(kModule), dir).arg(port);
    QFile cf(dir + QStringLiteral("/nginx.conf"));
    ASSERT_TRUE(cf.open(QIODevice::WriteOnly));
    cf.write(conf.toUtf8());
    // Closing flushes the buffered text, so nginx reads a complete configuration.
    cf.close();

    Process nginx;
    // "-e" names the error log for messages issued before the configuration has been read.
    ASSERT_TRUE(nginx.start(QString::fromLatin1(kNginx),
                            {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                             QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf")}));

    const PublishResult r = publishTestStream(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port),
                                              QStringLiteral("x"), stream, false, 5000);
    QFile log(dir + QStringLiteral("/error.log"));
    log.open(QIODevice::ReadOnly);
    ASSERT_TRUE(r.ok) << r.error.toStdString() << "\n" << nginx.output().toStdString() << log.readAll().toStdString();
    EXPECT_EQ(r.videoDropped, 0u);
    // For the 250 coded frames this expects 251 sent.
    EXPECT_EQ(r.videoSent, std::uint64_t(stream.videoFrames + 1));  // + sequence header
    EXPECT_EQ(r.audioSent, std::uint64_t(stream.audioFrames + 1));

    // nginx closes the recording when the stream is unpublished.
    const QString recording = dir + QStringLiteral("/x.flv");
    Probe probe;
    // Up to 50 probes with 100 ms pauses, so about 5 s plus ffprobe's own time. The last result
    // stays in probe, and the checks below report it if the counts never matched.
    for (int i = 0; i < 50; ++i) {
        probe = ffprobe(recording);
        if (probe.ok && probe.video.packets == stream.videoFrames && probe.audio.packets == stream.audioFrames)
            break;
        QThread::msleep(100);
    }
    nginx.stop();
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.video.codecName, QStringLiteral("h264"));
    EXPECT_EQ(probe.audio.codecName, QStringLiteral("aac"));
    EXPECT_EQ(probe.video.packets, stream.videoFrames);
    EXPECT_EQ(probe.audio.packets, stream.audioFrames);
}

}  // namespace
