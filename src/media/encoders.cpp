/*
 * Wraps libavcodec's H.264 and AAC encoders: pictures and 16-bit mono samples go in, timed packets
 * come out. An encoder works only after a successful open(); a failed one leaves the context null,
 * and encode() then returns nothing. The video side scales each picture, sends it and drains what
 * is ready, finding the capture time of a packet by its pts. The audio side gathers samples until
 * they fill a codec frame and derives time from the sample count. Neither side locks, so an
 * instance must not be used by two threads at once.
 */
#include <vexilon/media/encoders.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QtEndian>
#include <algorithm>

namespace vexilon::media {

namespace {

QString avError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The free functions take the address of a pointer and null it, so each deleter passes its own
// parameter, not the smart pointer's.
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

}  // namespace

// ---- H.264 --------------------------------------------------------------------------

struct H264Encoder::Impl {
    CodecPtr ctx;
    FramePtr frame;
    PacketPtr packet;
    // Owned by hand: sws_getCachedContext may free it and return another, so the pointer must be
    // replaced by each result.
    SwsContext* sws = nullptr;
    CaptureSettings settings;
    QByteArray config;
    // Highest pts handed to the encoder; -1 lets the first frame have pts 0.
    std::int64_t lastPts = -1;
    // capture times by pts, for packets that come out after their frame
    std::vector<std::pair<std::int64_t, qint64>> captureTimes;

    ~Impl() { sws_freeContext(sws); }

    // Collects the packets that are ready. Any negative result ends the loop, whether the encoder
    // wants more input, has been flushed or failed.
    std::vector<VideoPacket> drain()
    {
        std::vector<VideoPacket> out;
        for (;;) {
            const int r = avcodec_receive_packet(ctx.get(), packet.get());
            if (r < 0)
                break;
            VideoPacket vp;
            // Copied, because av_packet_unref below gives up the packet's buffer.
            vp.annexB = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
            vp.ptsMs = packet->pts;
            vp.dtsMs = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts;
            vp.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            auto it = std::find_if(captureTimes.begin(), captureTimes.end(),
                                   [&](const auto& e) { return e.first == packet->pts; });
            // Entries before the match go too: without B-frames packets leave in pts order, so
            // older ones can no longer be asked for.
            if (it != captureTimes.end()) {
                vp.captureNs = it->second;
                captureTimes.erase(captureTimes.begin(), it + 1);
            }
            av_packet_unref(packet.get());
            if (!vp.annexB.isEmpty())
                out.push_back(std::move(vp));
        }
        return out;
    }
};

H264Encoder::H264Encoder() : d_(std::make_unique<Impl>()) {}
H264Encoder::~H264Encoder() = default;

bool H264Encoder::open(const CaptureSettings& s, const char* preset, QString* error)
{
    // A fresh Impl drops the context, pts and capture times of an earlier open(), so an encoder
    // can be opened again.
    d_ = std::make_unique<Impl>();
    if (s.size.isEmpty() || s.frameRate <= 0) {
        setError(error, QStringLiteral("bad capture settings"));
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        setError(error, QStringLiteral("libx264 is not available in libavcodec"));
        return false;
    }
    d_->ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = d_->ctx.get();
    // Even dimensions for 4:2:0.
    c->width = s.size.width() & ~1;
    c->height = s.size.height() & ~1;
    // Milliseconds as time base let ptsMs pass through unscaled.
    c->time_base = AVRational{1, 1000};
    c->framerate = AVRational{s.frameRate, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = s.keyFrameInterval;
    c->keyint_min = s.keyFrameInterval;
    // Without B-frames no picture waits for a later one, and decoding order equals display order.
    c->max_b_frames = 0;
    c->thread_count = 1;
    // Puts SPS and PPS into extradata instead of the stream; the config read after opening depends
    // on this.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A ceiling on top of CRF: 38000 bytes per second become 304000 bit/s, with a buffer worth one
    // second of that. With 0 the bit rate is not capped.
    if (s.bandwidthBytes > 0) {
        c->rc_max_rate = static_cast<int64_t>(s.bandwidthBytes) * 8;
        c->rc_buffer_size = static_cast<int>(s.bandwidthBytes * 8);
    }
    // Options of libx264 itself, so they go to priv_data, and before avcodec_open2, which reads
    // them.
    av_opt_set(c->priv_data, "preset", preset, 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(c->priv_data, "crf", crfForPictureQuality(s.pictureQuality), 0);
    // Key frames exactly every keyFrameInterval frames: no scene-cut key frames.
    av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) {
        setError(error, QStringLiteral("cannot open libx264: ") + avError(r));
        // isOpen() looks at the context alone, so a failure has to clear it.
        d_->ctx.reset();
        return false;
    }
    d_->config = QByteArray(reinterpret_cast<const char*>(c->extradata), c->extradata_size);
    if (d_->config.isEmpty()) {
        setError(error, QStringLiteral("libx264 gave no SPS/PPS"));
        d_->ctx.reset();
        return false;
    }
    d_->frame.reset(av_frame_alloc());
    d_->frame->format = c->pix_fmt;
    d_->frame->width = c->width;
    d_->frame->height = c->height;
    // Allocates by the format and size set above, which must therefore come first.
    av_frame_get_buffer(d_->frame.get(), 0);
    d_->packet.reset(av_packet_alloc());
    d_->settings = s;
    return true;
}

bool H264Encoder::isOpen() const { return d_->ctx != nullptr; }
QByteArray H264Encoder::extradata() const { return d_->config; }
CaptureSettings H264Encoder::settings() const { return d_->settings; }

std::vector<VideoPacket> H264Encoder::encode(const QImage& upright, std::int64_t ptsMs, qint64 captureNs)
{
    if (!isOpen() || upright.isNull())
        return {};
    AVCodecContext* c = d_->ctx.get();
    QImage img = upright.format() == QImage::Format_RGB32 || upright.format() == QImage::Format_ARGB32
                     ? upright
                     : upright.convertToFormat(QImage::Format_RGB32);
    // The context is reused while the picture size stays the same and rebuilt when it changes. The
    // picture is stretched to the encoder's size without regard to its aspect ratio. Qt's 32-bit
    // pixels lie in memory as B, G, R, A on little-endian machines.
    d_->sws = sws_getCachedContext(d_->sws, img.width(), img.height(), AV_PIX_FMT_BGRA, c->width,
                                   c->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d_->sws)
        return {};
    // The encoder may still hold a reference to the last picture's buffer; then the frame gets a
    // new one instead of overwriting it.
    if (av_frame_make_writable(d_->frame.get()) < 0)
        return {};
    const uint8_t* src[1] = {img.constBits()};
    const int srcStride[1] = {static_cast<int>(img.bytesPerLine())};
    sws_scale(d_->sws, src, srcStride, 0, img.height(), d_->frame->data, d_->frame->linesize);
    // The encoder needs strictly rising pts: after 200, another 200 or a 150 is sent as 201.
    if (ptsMs <= d_->lastPts)
        ptsMs = d_->lastPts + 1;
    d_->lastPts = ptsMs;
    d_->frame->pts = ptsMs;
    // Stored under the adjusted pts, which is the one the packet will carry.
    d_->captureTimes.emplace_back(ptsMs, captureNs);
    if (avcodec_send_frame(c, d_->frame.get()) < 0)
        return {};
    return d_->drain();
}

std::vector<VideoPacket> H264Encoder::flush()
{
    if (!isOpen())
        return {};
    // A null frame marks the end of input. After it the encoder takes no more pictures until
    // open() is called again.
    avcodec_send_frame(d_->ctx.get(), nullptr);
    return d_->drain();
}

// ---- AAC ----------------------------------------------------------------------------

struct AacEncoder::Impl {
    CodecPtr ctx;
    FramePtr frame;
    PacketPtr packet;
    QByteArray asc;
    // Samples that did not fill a codec frame yet, kept for the next chunk.
    std::vector<float> pending;
    std::int64_t samplesSent = 0;
    // Stream time of the first chunk, -1 before it; packet times are counted from here.
    std::int64_t startMs = -1;
    qint64 lastCaptureNs = 0;
};

AacEncoder::AacEncoder() : d_(std::make_unique<Impl>()) {}
AacEncoder::~AacEncoder() = default;

bool AacEncoder::open(int sampleRate, int bitRate, QString* error)
{
    d_ = std::make_unique<Impl>();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        setError(error, QStringLiteral("no AAC encoder in libavcodec"));
        return false;
    }
    d_->ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = d_->ctx.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    c->bit_rate = bitRate;
    av_channel_layout_default(&c->ch_layout, 1);
    // One tick is one sample, so a frame's pts is simply the number of samples sent before it.
    c->time_base = AVRational{1, sampleRate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) {
        setError(error, QStringLiteral("cannot open the AAC encoder: ") + avError(r));
        d_->ctx.reset();
        return false;
    }
    d_->asc = QByteArray(reinterpret_cast<const char*>(c->extradata), c->extradata_size);
    d_->frame.reset(av_frame_alloc());
    d_->frame->format = c->sample_fmt;
    // frame_size is set by avcodec_open2, so the frame can be sized only now.
    d_->frame->nb_samples = c->frame_size;
    d_->frame->sample_rate = sampleRate;
    av_channel_layout_copy(&d_->frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(d_->frame.get(), 0);
    d_->packet.reset(av_packet_alloc());
    return true;
}

bool AacEncoder::isOpen() const { return d_->ctx != nullptr; }
QByteArray AacEncoder::audioSpecificConfig() const { return d_->asc; }
int AacEncoder::sampleRate() const { return d_->ctx ? d_->ctx->sample_rate : 0; }

std::vector<AudioPacket> AacEncoder::encode(const QByteArray& s16Mono, std::int64_t startMs, qint64 captureNs)
{
    std::vector<AudioPacket> out;
    if (!isOpen())
        return out;
    AVCodecContext* c = d_->ctx.get();
    // Only the first chunk's start is used. Later times follow from the sample count, so jitter
    // between chunks does not reach the packets.
    if (d_->startMs < 0)
        d_->startMs = startMs;
    d_->lastCaptureNs = captureNs;
    const auto* s = reinterpret_cast<const qint16*>(s16Mono.constData());
    // Two bytes per sample; an odd last byte is left out.
    const qsizetype n = s16Mono.size() / 2;
    d_->pending.reserve(d_->pending.size() + n);
    for (qsizetype i = 0; i < n; ++i)
        d_->pending.push_back(s[i] / 32768.0f);
    const int fs = c->frame_size;
    std::size_t used = 0;
    // With a frame size of 1024, 1500 pending samples give one frame and leave 476 for the next
    // call.
    while (d_->pending.size() - used >= static_cast<std::size_t>(fs)) {
        if (av_frame_make_writable(d_->frame.get()) < 0)
            break;
        std::copy_n(d_->pending.begin() + used, fs, reinterpret_cast<float*>(d_->frame->data[0]));
        // Advanced before sending, so a frame the encoder refuses is not offered again.
        used += fs;
        d_->frame->pts = d_->samplesSent;
        d_->samplesSent += fs;
        if (avcodec_send_frame(c, d_->frame.get()) < 0)
            break;
        while (avcodec_receive_packet(c, d_->packet.get()) >= 0) {
            AudioPacket ap;
            ap.raw = QByteArray(reinterpret_cast<const char*>(d_->packet->data), d_->packet->size);
            // The encoder's priming delay makes the first packets' times negative.
            const std::int64_t pts = std::max<std::int64_t>(0, d_->packet->pts + c->initial_padding);
            // Samples to milliseconds, rounded down: at 44100 Hz a pts of 2048 lies 46 ms after
            // the start. Multiplying first keeps the fraction from being lost early.
            ap.ptsMs = d_->startMs + pts * 1000 / c->sample_rate;
            // The current chunk's capture time, even for a packet that begins with samples left
            // from the chunk before.
            ap.captureNs = captureNs;
            av_packet_unref(d_->packet.get());
            out.push_back(std::move(ap));
        }
    }
    // Removed once after the loop, so the remainder is moved only one time.
    d_->pending.erase(d_->pending.begin(), d_->pending.begin() + used);
    return out;
}

}  // namespace vexilon::media
