/*
 * These helpers make a media stream, carry it to a peer and read back what the peer wrote.
 * encodeTestStream turns generated pictures and a sine tone into one ordered list of FLV tags, and
 * publishTestStream sends that list over a single connection. Process controls the external
 * program, while ffprobe and readFlvFile inspect files. The encoder and the network classes report
 * through Qt signals, so both stream functions keep handling events while they wait. Failures come
 * back as text beside an empty or not-ok result.
 */
#include "testmedia.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <algorithm>
#include <cmath>
#include <functional>

#include <vexilon/media/capturesettings.h>
#include <vexilon/media/encoders.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/sources.h>
#include <vexilon/protocol/flv.h>

namespace vexilon::peertest {

namespace {

// Accepts a null error, which is the default in the header's declarations.
bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

}  // namespace

TestStream encodeTestStream(int seconds, int width, int height, int fps, QString* error) {
    // The application's own media path: the test-pattern camera's pictures and a tone go
    // through media::MediaEncoder (libx264 and AAC on its worker thread, FLV tag bodies),
    // with capture times of an exact clock, each frame awaited so that none is dropped.
    TestStream out;
    out.width = width;
    out.height = height;
    out.fps = fps;
    out.sampleRate = media::kAudioSampleRate;
    media::CaptureSettings settings;
    settings.size = QSize(width, height);
    settings.frameRate = fps;
    // Scales with picture area and frame rate: 320 * 240 * 25 / 8 = 240000.
    settings.bandwidthBytes = width * height * fps / 8;
    settings.pictureQuality = media::QUALITY_MIDDLE;

    std::vector<Tag> video, audio;
    media::MediaEncoder enc;
    QString failure;
    QObject::connect(&enc, &media::MediaEncoder::failed, [&](const QString& why) { failure = why; });
    QObject::connect(&enc, &media::MediaEncoder::videoTag, [&](quint32 ts, const QByteArray& body, bool key, qint64) {
        // In FLV's H.264 and AAC bodies the second byte is the packet type, and 0 marks the
        // sequence header. The size test keeps at(1) within the body.
        video.push_back({9, ts, body, key, body.size() > 1 && body.at(1) == 0});
    });
    QObject::connect(&enc, &media::MediaEncoder::audioTag, [&](quint32 ts, const QByteArray& body) {
        audio.push_back({8, ts, body, false, body.size() > 1 && body.at(1) == 0});
    });
    // Ends on success, on an encoder failure or after 10 s. done() is evaluated once more at the
    // end, so a condition met during the last round of events still counts.
    auto waitFor = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && failure.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    enc.start(settings, true);
    media::TestPatternCamera cam;
    cam.setCaptureMode(settings.size, fps);
    const qint64 t0 = media::monotonicNs();
    const int frames = seconds * fps;
    constexpr int kChunk = media::kAudioSampleRate / 20;  // 50 ms of sound
    qint64 samplesSent = 0;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        // Computed from the frame index, not by adding intervals, so rounding cannot build up: at
        // 25 fps frame 3 is at t0 + 120 ms.
        const qint64 at = t0 + qint64(i) * 1'000'000'000LL / fps;
        enc.pushVideo(cam.renderFrame(quint64(i)), at);
        // The sound up to this frame's time, in chunks stamped with their end.
        while ((samplesSent + kChunk) * 1'000'000'000LL / media::kAudioSampleRate <= at - t0 + 1'000'000'000LL / fps) {
            // One channel of 16-bit samples, two bytes each. At 25 fps the limit is 40 ms for
            // frame 0, so no 50 ms chunk fits yet; frame 1 reaches 80 ms and sends the first.
            QByteArray pcm(kChunk * 2, Qt::Uninitialized);
            auto* d = reinterpret_cast<qint16*>(pcm.data());
            // phase carries over from chunk to chunk, which keeps the tone free of jumps at the
            // joins.
            for (int k = 0; k < kChunk; ++k, phase += 2 * M_PI * 440.0 / media::kAudioSampleRate)
                d[k] = qint16(8000 * std::sin(phase));
            samplesSent += kChunk;
            enc.pushAudio(pcm, t0 + samplesSent * 1'000'000'000LL / media::kAudioSampleRate);
        }
        // The tags so far should be the sequence header plus frames 0 to i, hence i + 2: two tags
        // for the first frame. Waiting here keeps the encoder from falling behind.
        if (!waitFor([&] { return int(video.size()) >= i + 2; })) {
            fail(error, failure.isEmpty() ? QStringLiteral("the encoder gave no frame %1").arg(i) : failure);
            return {};
        }
    }
    // The sound's last frames leave the encoder a moment later.
    const qint64 wantAudio = samplesSent / 1024 - 2;
    waitFor([&] { return qint64(audio.size()) > wantAudio; });
    enc.stop();
    // The emptiness tests come first because front() needs an element.
    if (video.empty() || audio.empty() || !video.front().sequenceHeader || !audio.front().sequenceHeader) {
        fail(error, QStringLiteral("no sequence headers from the encoder"));
        return {};
    }
    out.videoFrames = int(video.size()) - 1;
    out.audioFrames = int(audio.size()) - 1;

    // Sequence headers first, then media interleaved by timestamp.
    out.tags.push_back(video.front());
    out.tags.push_back(audio.front());
    std::size_t vi = 1, ai = 1;
    // Merges two lists already in order, from index 1 because the headers are placed. On equal
    // timestamps video goes first, and once one list runs out the other is copied to its end.
    while (vi < video.size() || ai < audio.size()) {
        if (ai >= audio.size() || (vi < video.size() && video[vi].timestampMs <= audio[ai].timestampMs))
            out.tags.push_back(video[vi++]);
        else
            out.tags.push_back(audio[ai++]);
    }
    return out;
}

// Returns 0 if no port could be bound. The socket closes on return, which leaves the port for the
// caller's program but does not reserve it.
quint16 freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// Ends any earlier program first, so one object can be reused. True means the program was launched
// within 5 s, not that it is ready for connections.
bool Process::start(const QString& program, const QStringList& args, const QString& workDir) {
    stop();
    p_ = std::make_unique<QProcess>();
    p_->setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p_->setWorkingDirectory(workDir);
    p_->start(program, args);
    return p_->waitForStarted(5000);
}

// Waits up to 3 s after each signal. The QProcess is then discarded, so exitCode() and output()
// must be read before this call. The destructor comes here too, so a test that returns early still
// ends its child.
void Process::stop() {
    if (!p_)
        return;
    if (p_->state() != QProcess::NotRunning) {
        p_->terminate();  // SIGTERM to this process's own PID
        if (!p_->waitForFinished(3000)) {
            p_->kill();
            p_->waitForFinished(3000);
        }
    }
    p_.reset();
}

// QProcess updates its state as its events are handled, so a caller polling this must keep the
// event loop turning.
bool Process::running() const { return p_ && p_->state() != QProcess::NotRunning; }

// The state is checked first because waitForFinished() returns false for a process that has
// already ended.
bool Process::waitFinished(int ms) { return p_ && (p_->state() == QProcess::NotRunning || p_->waitForFinished(ms)); }

int Process::exitCode() const { return p_ ? p_->exitCode() : -1; }

// Reading consumes the text: a second call returns only what arrived since the first.
QByteArray Process::output() { return p_ ? p_->readAll() : QByteArray(); }

Probe ffprobe(const QString& path) {
    Probe r;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type,codec_name,nb_read_packets"),
             QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        r.error = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray streams = doc.value(QStringLiteral("streams")).toArray();
    for (const auto& s : streams) {
        const QJsonObject o = s.toObject();
        // ffprobe writes the packet count as a JSON string, hence toString() before toInt(). A
        // stream type absent from the file keeps its default count of -1.
        ProbeStream ps{o.value(QStringLiteral("codec_name")).toString(),
                       o.value(QStringLiteral("nb_read_packets")).toString().toInt()};
        if (o.value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
            r.video = ps;
        else if (o.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
            r.audio = ps;
    }
    r.ok = true;
    return r;
}

std::vector<Tag> readFlvFile(const QString& path, QString* error) {
    std::vector<Tag> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot open ") + path);
        return out;
    }
    const QByteArray all = f.readAll();
    const auto* d = reinterpret_cast<const std::uint8_t*>(all.constData());
    const qsizetype n = all.size();
    // The smallest accepted file is the 9-byte header plus the 4-byte size field that precedes the
    // first tag.
    if (n < 13 || all.left(3) != "FLV") {
        fail(error, QStringLiteral("not an FLV file"));
        return out;
    }
    qsizetype pos = 9 + 4;
    while (pos + 11 <= n) {
        const std::uint8_t type = d[pos] & 0x1F;
        const std::uint32_t size = (d[pos + 1] << 16) | (d[pos + 2] << 8) | d[pos + 3];
        // The fourth timestamp byte holds the highest bits: bytes 00 00 28 01 give 0x01000028, or
        // 16777256 ms.
        const std::uint32_t ts = ((d[pos + 4] << 16) | (d[pos + 5] << 8) | d[pos + 6]) | (std::uint32_t(d[pos + 7]) << 24);
        // A tag cut off by the end of the file stops the reading; the complete tags before it are
        // still returned.
        if (pos + 11 + qsizetype(size) > n)
            break;
        // keyFrame and sequenceHeader are left false here, so tags read from a file can be
        // compared by type, time and body only.
        if (type == 8 || type == 9)
            out.push_back({type, ts, all.mid(pos + 11, size), false, false});
        // Skips the tag header, the body and the trailing size field: a 100-byte body advances pos
        // by 115.
        pos += 11 + size + 4;
    }
    return out;
}

}  // namespace vexilon::peertest

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>

namespace vexilon::peertest {

namespace {
void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
// Tests the condition before waiting, so one that already holds returns at once. Events are
// handled in 2 ms slices between tests.
bool waitUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        spinFor(2);
    }
    return true;
}
}  // namespace

PublishResult publishTestStream(const QString& url, const QString& name, const TestStream& stream,
                                bool realTime, int connectAttemptsMs) {
    PublishResult r;
    net::NetConnection nc;
    QString last;
    QObject::connect(&nc, &net::NetConnection::netStatus,
                     [&](const QString& code, const amf0::Value&) { last = code; });
    QElapsedTimer since;
    since.start();
    for (;;) {
        // Cleared before each attempt, or the status of the previous one would end the wait
        // immediately.
        last.clear();
        nc.connectTo(url, {amf0::Value::boolean(true), amf0::Value::string("Android")});
        if (!waitUntil([&] { return !last.isEmpty(); }, 20000)) {
            r.error = QStringLiteral("no connect status");
            return r;
        }
        if (last == QLatin1String(net::kConnectSuccess))
            break;
        // A peer that is still starting refuses the TCP connection: try again a little later.
        if (last != QLatin1String(net::kConnectFailed) || since.elapsed() > connectAttemptsMs) {
            r.error = QStringLiteral("connect: ") + last;
            return r;
        }
        spinFor(100);
    }
    // Declared after nc, so it is destroyed before the connection it points to.
    net::NetStream ns(&nc);
    QString streamStatus;
    QObject::connect(&ns, &net::NetStream::netStatus,
                     [&](const QString& code, const amf0::Value&) { streamStatus = code; });
    ns.publish(name);
    // Any status ends the wait, including a refusal, so isPublishing() decides whether it
    // succeeded.
    if (!waitUntil([&] { return !streamStatus.isEmpty(); }, 10000) || !ns.isPublishing()) {
        r.error = QStringLiteral("publish: ") + streamStatus;
        return r;
    }
    ns.sendMetaData(amf0::Value::ecmaArray({
        {"width", amf0::Value::number(stream.width)},
        {"height", amf0::Value::number(stream.height)},
        {"framerate", amf0::Value::number(stream.fps)},
        {"videocodecid", amf0::Value::number(7)},
        {"audiocodecid", amf0::Value::number(10)},
        {"audiosamplerate", amf0::Value::number(stream.sampleRate)},
        {"stereo", amf0::Value::boolean(true)},
    }));
    QElapsedTimer clock;
    clock.start();
    for (const Tag& t : stream.tags) {
        if (realTime) {
            // Sleeps in steps of at most 5 ms: a tag due at 40 ms with the clock at 33 waits 5,
            // then about 2.
            while (clock.elapsed() < qint64(t.timestampMs))
                spinFor(int(std::min<qint64>(5, qint64(t.timestampMs) - clock.elapsed())));
        }
        if (t.type == 9)
            ns.sendVideo(t.timestampMs, t.body, t.keyFrame);
        else
            ns.sendAudio(t.timestampMs, t.body);
        // Even a zero wait runs the event loop, giving the socket a chance to write between tags.
        if (!realTime)
            spinFor(0);
        if (!nc.isConnected()) {
            r.error = QStringLiteral("connection lost while sending");
            return r;
        }
    }
    // Lets the queue drain for up to 10 s, so that the counters read next cover the tags queued
    // last. They are taken before the stream is closed.
    waitUntil([&] { return ns.stats().bytesQueued == 0; }, 10000);
    const net::StreamStats st = ns.stats();
    r.videoSent = st.videoFramesSent;
    r.audioSent = st.audioFramesSent;
    r.videoDropped = st.videoFramesDropped;
    ns.close();
    // Give the socket time to write the rest before the connection goes.
    spinFor(300);
    nc.close();
    r.ok = true;
    return r;
}

}  // namespace vexilon::peertest
