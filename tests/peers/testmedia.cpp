#include "testmedia.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <algorithm>
#include <cmath>

#include <vexilon/protocol/flv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace vexilon::peertest {

namespace {

QByteArray qbytes(const flv::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

}  // namespace

TestStream encodeTestStream(int seconds, int width, int height, int fps, QString* error) {
    av_log_set_level(AV_LOG_ERROR);
    TestStream out;
    out.width = width;
    out.height = height;
    out.fps = fps;
    out.sampleRate = 44100;

    // ---- video
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        fail(error, QStringLiteral("libx264 encoder missing"));
        return {};
    }
    CodecPtr v(avcodec_alloc_context3(x264));
    v->width = width;
    v->height = height;
    v->time_base = AVRational{1, fps};
    v->framerate = AVRational{fps, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = fps;
    v->max_b_frames = 0;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av_opt_set(v->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(v.get(), x264, nullptr) < 0) {
        fail(error, QStringLiteral("cannot open libx264"));
        return {};
    }
    std::vector<Tag> video;
    video.push_back({9, 0,
                     qbytes(flv::avcSequenceHeaderFromExtradata(flv::ByteView(v->extradata, std::size_t(v->extradata_size)))),
                     true, true});
    if (video.back().body.isEmpty()) {
        fail(error, QStringLiteral("no SPS/PPS in the encoder's extradata"));
        return {};
    }
    FramePtr vf(av_frame_alloc());
    vf->format = AV_PIX_FMT_YUV420P;
    vf->width = width;
    vf->height = height;
    av_frame_get_buffer(vf.get(), 0);
    PacketPtr pkt(av_packet_alloc());
    auto drainVideo = [&] {
        while (avcodec_receive_packet(v.get(), pkt.get()) == 0) {
            const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            const auto ts = std::uint32_t(pkt->dts * 1000 / fps);
            video.push_back({9, ts,
                             qbytes(flv::avcNaluTag(flv::ByteView(pkt->data, std::size_t(pkt->size)),
                                                    key ? flv::FrameType::Key : flv::FrameType::Inter,
                                                    std::int32_t((pkt->pts - pkt->dts) * 1000 / fps))),
                             key, false});
            ++out.videoFrames;
            av_packet_unref(pkt.get());
        }
    };
    for (int i = 0; i < seconds * fps; ++i) {
        av_frame_make_writable(vf.get());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                vf->data[0][y * vf->linesize[0] + x] = std::uint8_t(x + y + i * 3);
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                vf->data[1][y * vf->linesize[1] + x] = std::uint8_t(128 + y + i * 2);
                vf->data[2][y * vf->linesize[2] + x] = std::uint8_t(64 + x + i * 5);
            }
        vf->pts = i;
        avcodec_send_frame(v.get(), vf.get());
        drainVideo();
    }
    avcodec_send_frame(v.get(), nullptr);
    drainVideo();

    // ---- audio
    const AVCodec* aacCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aacCodec) {
        fail(error, QStringLiteral("aac encoder missing"));
        return {};
    }
    CodecPtr a(avcodec_alloc_context3(aacCodec));
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = out.sampleRate;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = 96000;
    a->time_base = AVRational{1, out.sampleRate};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a.get(), aacCodec, nullptr) < 0) {
        fail(error, QStringLiteral("cannot open the aac encoder"));
        return {};
    }
    std::vector<Tag> audio;
    audio.push_back({8, 0, qbytes(flv::aacSequenceHeader(flv::ByteView(a->extradata, std::size_t(a->extradata_size)))),
                     true, true});
    FramePtr af(av_frame_alloc());
    af->format = AV_SAMPLE_FMT_FLTP;
    af->nb_samples = a->frame_size;
    af->sample_rate = out.sampleRate;
    av_channel_layout_copy(&af->ch_layout, &a->ch_layout);
    av_frame_get_buffer(af.get(), 0);
    auto drainAudio = [&] {
        while (avcodec_receive_packet(a.get(), pkt.get()) == 0) {
            const auto ts = std::uint32_t(std::int64_t(out.audioFrames) * a->frame_size * 1000 / out.sampleRate);
            audio.push_back({8, ts, qbytes(flv::aacRawTag(flv::ByteView(pkt->data, std::size_t(pkt->size)))), false, false});
            ++out.audioFrames;
            av_packet_unref(pkt.get());
        }
    };
    const std::int64_t totalSamples = std::int64_t(seconds) * out.sampleRate;
    for (std::int64_t s = 0; s + a->frame_size <= totalSamples; s += a->frame_size) {
        av_frame_make_writable(af.get());
        for (int ch = 0; ch < 2; ++ch) {
            auto* d = reinterpret_cast<float*>(af->data[ch]);
            for (int k = 0; k < a->frame_size; ++k)
                d[k] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(s + k) / out.sampleRate));
        }
        af->pts = s;
        avcodec_send_frame(a.get(), af.get());
        drainAudio();
    }
    avcodec_send_frame(a.get(), nullptr);
    drainAudio();

    // Sequence headers first, then media interleaved by timestamp.
    out.tags.push_back(video.front());
    out.tags.push_back(audio.front());
    std::size_t vi = 1, ai = 1;
    while (vi < video.size() || ai < audio.size()) {
        if (ai >= audio.size() || (vi < video.size() && video[vi].timestampMs <= audio[ai].timestampMs))
            out.tags.push_back(video[vi++]);
        else
            out.tags.push_back(audio[ai++]);
    }
    return out;
}

quint16 freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

bool Process::start(const QString& program, const QStringList& args, const QString& workDir) {
    stop();
    p_ = std::make_unique<QProcess>();
    p_->setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p_->setWorkingDirectory(workDir);
    p_->start(program, args);
    return p_->waitForStarted(5000);
}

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

bool Process::running() const { return p_ && p_->state() != QProcess::NotRunning; }

bool Process::waitFinished(int ms) { return p_ && (p_->state() == QProcess::NotRunning || p_->waitForFinished(ms)); }

int Process::exitCode() const { return p_ ? p_->exitCode() : -1; }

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
    if (n < 13 || all.left(3) != "FLV") {
        fail(error, QStringLiteral("not an FLV file"));
        return out;
    }
    qsizetype pos = 9 + 4;
    while (pos + 11 <= n) {
        const std::uint8_t type = d[pos] & 0x1F;
        const std::uint32_t size = (d[pos + 1] << 16) | (d[pos + 2] << 8) | d[pos + 3];
        const std::uint32_t ts = ((d[pos + 4] << 16) | (d[pos + 5] << 8) | d[pos + 6]) | (std::uint32_t(d[pos + 7]) << 24);
        if (pos + 11 + qsizetype(size) > n)
            break;
        if (type == 8 || type == 9)
            out.push_back({type, ts, all.mid(pos + 11, size), false, false});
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
    net::NetStream ns(&nc);
    QString streamStatus;
    QObject::connect(&ns, &net::NetStream::netStatus,
                     [&](const QString& code, const amf0::Value&) { streamStatus = code; });
    ns.publish(name);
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
            while (clock.elapsed() < qint64(t.timestampMs))
                spinFor(int(std::min<qint64>(5, qint64(t.timestampMs) - clock.elapsed())));
        }
        if (t.type == 9)
            ns.sendVideo(t.timestampMs, t.body, t.keyFrame);
        else
            ns.sendAudio(t.timestampMs, t.body);
        if (!realTime)
            spinFor(0);
        if (!nc.isConnected()) {
            r.error = QStringLiteral("connection lost while sending");
            return r;
        }
    }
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
