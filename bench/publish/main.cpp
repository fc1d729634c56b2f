// For each quality class: 30 s of the test pattern and the tone, encoded by media/ and
// published by net/ to a local nginx-rtmp, then the same with the ffmpeg command line
// (libx264 ultrafast/zerolatency, same size, rate, key-frame interval, rate cap; AAC).
// Prints the CPU seconds of each, their ratio, and our capture-to-socket latency per
// video frame (median and 95th percentile).
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

#include <vexilon/media/capturesettings.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/sources.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>

#include "nginx_peer.h"

using namespace vexilon;

namespace {

// Adds user and system time of the whole process, or of its children, depending on who. The
// counters are cumulative, so callers read them before and after a run and subtract. The two
// microsecond parts are summed before dividing: 700000 + 600000 gives 1.3 s.
double cpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Waits in a local event loop, so sockets, timers and queued signals keep being served. A plain
// sleep would stall the publishing that runs meanwhile.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The defaults describe a failed run: an early return leaves ok false and the figures at zero. The
// ffmpeg run fills in only cpu and ok.
struct Result {
    double cpu = 0;
    std::vector<double> latencyMs;
    quint64 frames = 0;
    quint64 dropped = 0;
    bool ok = false;
};

Result runOurs(const media::CaptureSettings& s, quint16 port, int seconds)
{
    Result r;
    net::NetConnection nc;
    bool connected = false;
    QObject::connect(&nc, &net::NetConnection::netStatus, [&](const QString& code, const amf0::Value&) {
        connected = code == QLatin1String(net::kConnectSuccess);
    });
    nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(port));
    // Polls in 100 ms slices for at most 5 s; the status handler above can only run inside wait().
    for (int i = 0; i < 50 && !connected; ++i)
        wait(100);
    if (!connected)
        return r;
    net::NetStream stream(&nc);
    stream.publish(QStringLiteral("ours"));
    wait(300);

    media::TestPatternCamera cam;
    media::ToneMicrophone mic;
    media::MediaEncoder enc;
    cam.setCaptureMode(s.size, s.frameRate);
    mic.setGain(80);
    QObject::connect(&enc, &media::MediaEncoder::videoTag,
                     [&](quint32 ts, const QByteArray& body, bool key, qint64 captureNs) {
                         // The tag is sent before the clock is read, so the latency includes the
                         // sendVideo call. Tags without a positive capture time are sent but not
                         // counted, which keeps frames equal to the number of latency samples.
                         stream.sendVideo(ts, body, key);
                         if (captureNs > 0) {
                             r.latencyMs.push_back((media::monotonicNs() - captureNs) / 1e6);
                             ++r.frames;
                         }
                     });
    QObject::connect(&enc, &media::MediaEncoder::audioTag,
                     [&](quint32 ts, const QByteArray& body) { stream.sendAudio(ts, body); });
    QObject::connect(&cam, &media::VideoSource::frameCaptured, &enc, &media::MediaEncoder::pushVideo);
    QObject::connect(&mic, &media::AudioSource::pcmCaptured, &enc, &media::MediaEncoder::pushAudio);

    // Read after connecting and publishing, so that setup is left out. Generating the pattern and
    // the tone happens in this process and is included.
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    stream.sendMetaData(amf0::Value::ecmaArray(media::MediaEncoder::metaData(s, true)));
    // The encoder starts before its sources, so it is ready for their first frame and samples.
    enc.start(s, true);
    cam.start();
    mic.start();
    wait(seconds * 1000);
    cam.stop();
    mic.stop();
    // With the sources stopped, the loop runs a little longer so that work still queued can reach
    // the stream before the encoder stops.
    wait(200);
    enc.stop();
    r.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    r.dropped = enc.videoFramesDropped() + stream.stats().videoFramesDropped;
    stream.close();
    nc.close();
    r.ok = true;
    return r;
}

Result runFfmpeg(const media::CaptureSettings& s, quint16 port, int seconds)
{
    Result r;
    const QString size = QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height());
    // Bytes to bits per second, as ffmpeg expects: 50000 becomes 400000. The same number serves as
    // bufsize, which makes the rate-control buffer one second long.
    const QString rate = QString::number(s.bandwidthBytes * 8);
    // Options apply to the input or output that follows them, so -re stands before both inputs; it
    // paces them in real time. Equal -g and -keyint_min with scene-cut detection off fix the
    // key-frame distance.
    const QStringList args = {
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-re"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(s.frameRate),
        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=44100"),
        QStringLiteral("-t"), QString::number(seconds),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
        QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-g"), QString::number(s.keyFrameInterval), QStringLiteral("-keyint_min"),
        QString::number(s.keyFrameInterval), QStringLiteral("-sc_threshold"), QStringLiteral("0"),
        QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-threads"), QStringLiteral("1"),
        QStringLiteral("-crf"), QString::number(media::crfForPictureQuality(s.pictureQuality)),
        QStringLiteral("-maxrate"), rate, QStringLiteral("-bufsize"), rate,
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac"), QStringLiteral("1"),
        QStringLiteral("-b:a"), QStringLiteral("64k"),
        QStringLiteral("-f"), QStringLiteral("flv"), QStringLiteral("rtmp://127.0.0.1:%1/MobileLive/ffmpeg").arg(port)};
    // RUSAGE_CHILDREN counts a child only once it has ended and been waited for. The second
    // reading must therefore follow finished, and the subtraction removes the ffmpeg runs of
    // earlier classes.
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForStarted(5000))
        return r;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// Takes a copy because it sorts. An empty set gives 0, which also keeps size() - 1 from wrapping
// around.
double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank without interpolating: for four values and q = 0.5, 0.5 * 3 + 0.5
    // = 2 picks the third smallest.
    const auto i = static_cast<std::size_t>(q * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QGuiApplication is built, which loads the platform plugin. Offscreen
    // needs no display; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Seconds per run (default 30)."),
                                  QStringLiteral("N"), QStringLiteral("30"));
    parser.addOption(secondsOpt);
    parser.process(app);
    // Text that is not a number parses as 0 and so becomes 1 second.
    const int seconds = std::max(1, parser.value(secondsOpt).toInt());

    e2e::Nginx nginx;
    nginx.record = false;  // only the publishers' CPU is measured
    if (!nginx.start()) {
        std::fprintf(stderr, "cannot start nginx with the RTMP module\n");
        return 1;
    }
    std::printf("publish benchmark: %d s per run, nginx-rtmp on 127.0.0.1:%u\n", seconds, nginx.port);
    std::printf("%-6s %-8s %-4s %10s %10s %7s %12s %12s %8s\n", "class", "size", "fps", "ours cpu", "ffmpeg cpu",
                "ratio", "lat med ms", "lat p95 ms", "frames");
    bool allOk = true;
    for (unsigned cls = 1; cls <= 3; ++cls) {
        const media::CaptureSettings s = *media::captureSettingsForClass(cls);
        // The two runs follow each other, so the encoders do not compete for the processor.
        const Result ours = runOurs(s, nginx.port, seconds);
        const Result ff = runFfmpeg(s, nginx.port, seconds);
        // A failed run does not end the loop; its row is marked and the exit code becomes 1.
        allOk = allOk && ours.ok && ff.ok;
        // A ratio below 1 means less CPU than ffmpeg: 3 s against 4 s prints 0.75. When ffmpeg has
        // no CPU time, 0.00 is printed instead of dividing by zero.
        std::printf("%-6u %-8s %-4d %10.3f %10.3f %7.2f %12.2f %12.2f %8llu%s\n", cls,
                    qPrintable(QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height())), s.frameRate,
                    ours.cpu, ff.cpu, ff.cpu > 0 ? ours.cpu / ff.cpu : 0.0, percentile(ours.latencyMs, 0.5),
                    percentile(ours.latencyMs, 0.95), static_cast<unsigned long long>(ours.frames),
                    ours.ok && ff.ok ? "" : "  (run failed)");
        // Shows each finished row at once even when the output is piped, since the next class
        // takes two more full runs.
        std::fflush(stdout);
    }
    std::printf("goal: ratio <= 1.00, median latency < 15 ms\n");
    // The exit code tells whether the runs completed; the goals above are only printed, not
    // checked.
    return allOk ? 0 : 1;
}
