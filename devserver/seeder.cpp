/*
 * Fills a new data folder with a demo world: accounts, rooms, rankings, channels and videos with
 * covers, all media being generated on the spot. seedDemoWorld drives it, writing each media file
 * before the Store rows that name it. Videos come through copyTestVideo, which keeps encoded clips
 * in a cache and calls writeTestVideo for one it lacks. writeTestVideo and writeTestJpeg both draw
 * with fillPattern, so a clip and its cover share a colour. The writers return false on failure
 * and fill the error text if given a pointer. The Store must be open before seeding starts.
 */
#include <vexilon/devserver/seeder.h>

#include <vexilon/devserver/store.h>
#include <vexilon/devserver/text.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vexilon::devserver {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 10;
constexpr int kSampleRate = 44100;

QString avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

struct Rgb {
    int r, g, b;
};

// The cast to unsigned comes before the modulo so that a negative variant still gives a valid
// index: 7 picks entry 1, and -1 becomes 4294967295, which picks entry 3.
Rgb variantColour(int variant) {
    static constexpr Rgb kColours[] = {{220, 80, 60},  {60, 160, 220}, {90, 190, 90},
                                       {230, 180, 50}, {170, 90, 200}, {70, 200, 190}};
    // Keeps the table in step with kVariants below, which limits how many cached videos exist per
    // length. With a seventh colour here alone, variant 6 would still share the cached file of
    // variant 0.
    static_assert(std::size(kColours) == 6);
    return kColours[static_cast<unsigned>(variant) % std::size(kColours)];
}

// A test pattern in YUV 4:2:0: the variant's colour with a bright bar moving across.
void fillPattern(AVFrame* f, int variant, int index) {
    const Rgb c = variantColour(variant);
    // Integer RGB to limited-range YUV, scaled by 256, with 128 added for rounding. Variant 0
    // (220, 80, 60) gives y0 = 26468 / 256 + 16 = 119, u0 = 99 and v0 = 191.
    const int y0 = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
    const int u0 = (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128;
    const int v0 = (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128;
    // The bar advances 8 pixels a frame and wraps at the width. At 160 pixels, frame 19 starts it
    // at 152, so 8 of its 12 columns show, and frame 20 is back at 0.
    const int bar = (index * 8) % f->width;
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            const bool onBar = x >= bar && x < bar + 12;
            const bool grid = (x / 20 + y / 20) % 2 == 0;
            // Rows are addressed through linesize, since FFmpeg may pad each row beyond the
            // visible width. The 20-pixel squares alternate between y0 and a shade 40 darker (119
            // and 79 for variant 0), with 16, limited-range black, as the floor.
            f->data[0][y * f->linesize[0] + x] =
                static_cast<uint8_t>(onBar ? 235 : (grid ? y0 : std::max(16, y0 - 40)));
        }
    // In 4:2:0 each chroma sample covers a 2x2 block of pixels, so both loops run to half the size
    // and callers need to give even dimensions.
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(u0);
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(v0);
        }
}

// Owns the FFmpeg objects of one output file, so that writeTestVideo can return at any point
// without its own cleanup. The streams vs and as belong to fmt and go with it, which is why the
// destructor doesn't free them.
struct Muxer {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    ~Muxer() {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (fmt) {
            // avformat_free_context doesn't close the output, so pb has to be closed while fmt
            // still exists to reach it.
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

// Moves the packets the encoder has ready into the file. EAGAIN means it wants another frame and
// EOF that it is fully flushed; both are a normal end and return 0, so the same loop serves during
// encoding and after the flush. Other negative codes go back to the caller.
int drain(Muxer& m, AVCodecContext* ctx, AVStream* st) {
    for (;;) {
        int r = avcodec_receive_packet(ctx, m.pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return r;
        // The encoder counts in its own time base and the muxer in the stream's. With FLV's
        // milliseconds, video frame 3 at 1/10 s becomes timestamp 300.
        av_packet_rescale_ts(m.pkt, ctx->time_base, st->time_base);
        m.pkt->stream_index = st->index;
        // The call takes over the packet's data and leaves m.pkt blank, so one packet can be
        // reused for the whole file.
        r = av_interleaved_write_frame(m.fmt, m.pkt);
        if (r < 0) return r;
    }
}

constexpr int kVariants = 6;  // distinct colours and tones of the test pattern

}  // namespace

// Encodes the pattern and a sine tone straight into an FLV at path. The setup order matters:
// encoder settings, opening the encoders, copying their parameters to the streams, then the
// header. Sending frames and flushing follow, and the trailer comes last.
bool writeTestVideo(const QString& path, double seconds, int variant, QString* error) {
    av_log_set_level(AV_LOG_ERROR);
    Muxer m;
    const QByteArray file = QFile::encodeName(path);
    int r = avformat_alloc_output_context2(&m.fmt, nullptr, "flv", file.constData());
    if (r < 0 || !m.fmt) {
        if (error) *error = QStringLiteral("flv muxer: ") + avError(r);
        return false;
    }
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!h264 || !aac) {
        if (error) *error = QStringLiteral("libx264 or aac encoder missing");
        return false;
    }
    m.vs = avformat_new_stream(m.fmt, nullptr);
    m.as = avformat_new_stream(m.fmt, nullptr);
    m.video = avcodec_alloc_context3(h264);
    m.audio = avcodec_alloc_context3(aac);
    if (!m.vs || !m.as || !m.video || !m.audio) {
        if (error) *error = QStringLiteral("out of memory");
        return false;
    }
    m.video->width = kWidth;
    m.video->height = kHeight;
    m.video->pix_fmt = AV_PIX_FMT_YUV420P;
    m.video->time_base = AVRational{1, kFps};
    m.video->framerate = AVRational{kFps, 1};
    // One key frame a second gives the seek index regular targets. Without B-frames, packets leave
    // the encoder in presentation order.
    m.video->gop_size = kFps;
    m.video->max_b_frames = 0;
    m.video->bit_rate = 150000;
    av_opt_set(m.video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(m.video->priv_data, "tune", "zerolatency", 0);
    m.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.audio->sample_rate = kSampleRate;
    av_channel_layout_default(&m.audio->ch_layout, 1);
    m.audio->bit_rate = 48000;
    m.audio->time_base = AVRational{1, kSampleRate};
    // Has to be set before avcodec_open2, because the encoders then put their headers in
    // extradata, from which avcodec_parameters_from_context copies them to the streams for the
    // container's header.
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) {
        m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if ((r = avcodec_open2(m.video, h264, nullptr)) < 0 ||
        (r = avcodec_open2(m.audio, aac, nullptr)) < 0 ||
        (r = avcodec_parameters_from_context(m.vs->codecpar, m.video)) < 0 ||
        (r = avcodec_parameters_from_context(m.as->codecpar, m.audio)) < 0) {
        if (error) *error = QStringLiteral("encoder: ") + avError(r);
        return false;
    }
    m.vs->time_base = m.video->time_base;
    // The muxer's key frame index counts its times in frames at this rate: without it they
    // come out as infinities and players seek to the wrong place.
    m.vs->avg_frame_rate = m.video->framerate;
    m.as->time_base = m.audio->time_base;
    // The seek index players need over HTTP, as the recordings have it (the muxer writes it
    // at the end, moving the data).
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "flvflags", "add_keyframe_index", 0);
    // The header is written through pb, so the file is opened first. avformat_write_header may
    // replace the streams' time bases, which is why drain reads them for each packet instead of
    // assuming the values set above.
    if ((r = avio_open(&m.fmt->pb, file.constData(), AVIO_FLAG_WRITE)) < 0 ||
        (r = avformat_write_header(m.fmt, &muxerOptions)) < 0) {
        av_dict_free(&muxerOptions);
        if (error) *error = QStringLiteral("output: ") + avError(r);
        return false;
    }
    av_dict_free(&muxerOptions);
    m.frame = av_frame_alloc();
    m.pkt = av_packet_alloc();

    // At least one video frame is written, however short the clip. Audio counts whole encoder
    // frames only: 2 s gives 20 video frames and 88200 / 1024 = 86 audio frames, so the sound
    // stops a few milliseconds early.
    const int videoFrames = std::max(1, static_cast<int>(seconds * kFps));
    const int frameSize = m.audio->frame_size > 0 ? m.audio->frame_size : 1024;
    const int audioFrames = static_cast<int>(seconds * kSampleRate) / frameSize;
    // Gives each variant its own pitch: 330 Hz for variant 0, 412.5 Hz for 1, up to 742.5 Hz for
    // 5, after which the tones repeat along with the colours.
    const double tone = 330.0 * (1.0 + (variant % kVariants) / 4.0);
    int vi = 0, ai = 0;
    // Interleave by presentation time so the muxer never buffers much.
    while (vi < videoFrames || ai < audioFrames) {
        // Compares vi / kFps with ai * frameSize / kSampleRate, multiplied out to stay in
        // integers. The first frame is audio, as 0 < 0 fails, then comes video frame 0. Video
        // frame 1 waits for five audio frames of 1024 samples, since 44100 < 51200 holds but 44100
        // < 40960 doesn't. Once one kind runs out, the other fills the rest.
        const bool doVideo = ai >= audioFrames ||
                             (vi < videoFrames && vi * kSampleRate < ai * frameSize * kFps);
        // The encoder may still hold a reference to the last buffer, so each round drops ours and
        // gets a new one rather than drawing over it. Unref also resets the fields, hence the
        // format and size are set again every time.
        av_frame_unref(m.frame);
        if (doVideo) {
            m.frame->format = AV_PIX_FMT_YUV420P;
            m.frame->width = kWidth;
            m.frame->height = kHeight;
            if ((r = av_frame_get_buffer(m.frame, 0)) < 0) break;
            fillPattern(m.frame, variant, vi);
            m.frame->pts = vi++;
            if ((r = avcodec_send_frame(m.video, m.frame)) < 0 || (r = drain(m, m.video, m.vs)) < 0)
                break;
        } else {
            m.frame->format = AV_SAMPLE_FMT_FLTP;
            m.frame->nb_samples = frameSize;
            m.frame->sample_rate = kSampleRate;
            av_channel_layout_default(&m.frame->ch_layout, 1);
            if ((r = av_frame_get_buffer(m.frame, 0)) < 0) break;
            auto* samples = reinterpret_cast<float*>(m.frame->data[0]);
            for (int i = 0; i < frameSize; ++i) {
                // Time runs on from the start of the clip, not of the frame, so the sine continues
                // without a jump at frame borders.
                const double t = static_cast<double>(ai * frameSize + i) / kSampleRate;
                samples[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * tone * t));
            }
            m.frame->pts = static_cast<int64_t>(ai++) * frameSize;
            if ((r = avcodec_send_frame(m.audio, m.frame)) < 0 || (r = drain(m, m.audio, m.as)) < 0)
                break;
        }
    }
    // A null frame tells an encoder that no more input follows, and drain then collects what it
    // held back. Both encoders must be flushed before the trailer, which completes the file; an
    // earlier error skips all of these steps.
    if (r >= 0) {
        avcodec_send_frame(m.video, nullptr);
        r = drain(m, m.video, m.vs);
    }
    if (r >= 0) {
        avcodec_send_frame(m.audio, nullptr);
        r = drain(m, m.audio, m.as);
    }
    if (r >= 0) r = av_write_trailer(m.fmt);
    if (r < 0) {
        if (error) *error = QStringLiteral("encoding: ") + avError(r);
        return false;
    }
    return true;
}

// Draws one pattern frame and saves it as a JPEG. ok turns true only after the whole packet has
// been written, and every path past the encoder lookup reaches the shared frees at the end.
bool writeTestJpeg(const QString& path, int width, int height, int variant, QString* error,
                   int frameIndex) {
    const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!mjpeg) {
        if (error) *error = QStringLiteral("mjpeg encoder missing");
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(mjpeg);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool ok = false;
    if (ctx && frame && pkt) {
        // Clearing the lowest bit rounds down to an even size, as fillPattern's half-size chroma
        // planes need: 321 becomes 320.
        ctx->width = width & ~1;
        ctx->height = height & ~1;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = AVRational{1, 25};
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        if (avcodec_open2(ctx, mjpeg, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
            fillPattern(frame, variant, frameIndex);
            frame->pts = 0;
            if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_receive_packet(ctx, pkt) >= 0) {
                QFile f(path);
                ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     f.write(reinterpret_cast<const char*>(pkt->data), pkt->size) == pkt->size;
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    if (!ok && error) *error = QStringLiteral("cannot write %1").arg(path);
    return ok;
}

// Gives the lower-case hex MD5 of the password taken as one byte per character. A character above
// U+00FF doesn't fit in a byte and makes the result a null string, so callers can tell such a
// password from one that was hashed.
QString passwordDigest(const QString& password) {
    QByteArray bytes;
    bytes.reserve(password.size());
    for (const QChar c : password) {
        if (c.unicode() > 0xFF) return {};
        bytes.append(static_cast<char>(c.unicode()));
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Puts a test video at path, encoding it only if the cache has no file for this length and
// variant. Existence is the only check, so a change to what writeTestVideo produces needs a new
// prefix in the cached name to take effect on machines that already have the files.
bool copyTestVideo(const QString& path, double seconds, int variant, QString* error) {
    // Encoding a 24 s video takes about half a second, most of it AAC; every fresh data
    // folder (each test's, for one) needs the same six, so they are made once per machine.
    const QString cacheDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/vexilon/seed-videos");
    // Length and colour are the whole key: variants 1 and 7 at 2.0 s both map to v2_2000ms_1.flv.
    const QString cached = QStringLiteral("%1/v2_%2ms_%3.flv")
                               .arg(cacheDir)
                               .arg(qRound64(seconds * 1000))
                               .arg(variant % kVariants);
    if (!QFileInfo::exists(cached)) {
        // The temporary file lies in the cache folder itself, so the rename below stays within one
        // file system. Constructing it creates nothing yet, which lets mkpath run before open.
        QTemporaryFile part(cacheDir + QStringLiteral("/part_XXXXXX.flv"));
        if (!QDir().mkpath(cacheDir) || !part.open())
            return writeTestVideo(path, seconds, variant, error);  // no cache: made in place
        // Closing keeps the file and its name, and writeTestVideo opens it again by that name. If
        // encoding fails, part deletes the unfinished file when it goes out of scope.
        part.close();
        if (!writeTestVideo(part.fileName(), seconds, variant, error))
            return false;
        // A rename is atomic: back ends seeding at the same time never see half a file.
        if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(cached).constData()) == 0)
            part.setAutoRemove(false);
    }
    // QFile::copy refuses to overwrite, so an existing file at path has to go first.
    QFile::remove(path);
    if (!QFile::copy(cached, path)) {
        if (error) *error = QStringLiteral("cannot copy %1 to %2").arg(cached, path);
        return false;
    }
    return true;
}

// Expects a store without these accounts: an ID that is already taken makes createUserWithId fail
// and stops the seeding. Nothing is rolled back on failure, so rows and files from earlier steps
// stay behind.
bool seedDemoWorld(Store& store, const QString& mediaDir, const QString& demoDigest,
                   SeedResult* result, QString* error, bool fullCatalogue) {
    QDir().mkpath(mediaDir);
    const QDir media(mediaDir);
    const quint32 demoId = store.firstUserId();
    struct Account {
        quint32 id;
        QString nick;
        QString title;
    };
    const Account accounts[] = {
        {demoId, QStringLiteral("演示用户"), QStringLiteral("演示直播间")},
        {demoId + 1, QStringLiteral("小明"), QStringLiteral("小明的直播间")},
        {demoId + 2, QStringLiteral("阿花"), QStringLiteral("阿花看世界")},
    };
    for (const Account& a : accounts) {
        // Only the demo account has a password that anyone knows.
        const QString digest = a.id == demoId ? demoDigest : passwordDigest(randomToken(24));
        if (!store.createUserWithId(a.id, digest, a.nick)) {
            if (error) *error = QStringLiteral("cannot create account %1").arg(a.id);
            return false;
        }
        store.setRoomTitle(a.id, a.title, QString());
    }
    store.addRanking(1, QStringLiteral("最新视频"), QStringLiteral("newest"));
    store.addRanking(2, QStringLiteral("热门视频"), QStringLiteral("views"));
    store.addRanking(3, QStringLiteral("推荐视频"), QStringLiteral("recommended"));
    store.addChannel(1, QStringLiteral("直播录像"));
    store.addChannel(2, QStringLiteral("风景"));
    store.addChannel(3, QStringLiteral("生活"));

    if (!writeTestJpeg(media.filePath(QString::fromLatin1(kDefaultCoverName)), 320, 240, 5, error))
        return false;
    store.addFile(QString::fromLatin1(kDefaultCoverName), QStringLiteral("cover"), 0);

    struct Seed {
        quint32 owner;
        quint32 channel;
        bool isPublic;
        bool recommended;
        QString title;  // empty: no title
    };
    QList<Seed> seeds = {
        {demoId + 1, 2, true, true, QStringLiteral("湖边日落")},
        {demoId + 1, 3, true, false, QStringLiteral("周末做饭")},
        {demoId + 2, 2, true, true, QStringLiteral("雪山脚下")},
        {demoId + 2, 3, true, false, QString()},
        {demoId, 1, true, false, QStringLiteral("我的第一次直播")},
        {demoId, 1, false, false, QStringLiteral("没有公开的录像")},
    };
    if (fullCatalogue) {
        // Enough to page through: the landscape channel and the newest ranking hold more
        // than two pages, the demo account more than one page of its own.
        for (int i = 1; i <= kCatalogueChannelVideos; ++i)
            seeds.append({demoId + 1 + quint32(i % 2), 2, true, i % 7 == 0,
                          i % 5 == 0 ? QString() : QStringLiteral("风景 第%1集").arg(i)});
        for (int i = 1; i <= kCatalogueOwnVideos; ++i)
            seeds.append({demoId, 1 + quint32(i % 3 == 0) * 2, i == 5, false,
                          QStringLiteral("直播录像 %1").arg(i)});
    }
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-7);
    // Long enough to scrub in; the small world's are short, for the tests that count them.
    const double seconds = fullCatalogue ? kCatalogueVideoSeconds : 2.0;
    int n = 0;
    for (const Seed& s : seeds) {
        // Video and cover share the stem because Store::deleteVideo finds the cover's name by
        // swapping the last four characters for .jpg.
        const QString stem = QStringLiteral("seed_%1_%2").arg(n).arg(randomToken(8));
        const QString flv = stem + QStringLiteral(".flv");
        const QString jpg = stem + QStringLiteral(".jpg");
        // The cover is one of the video's own frames, drawn at twice the video's size.
        const int coverFrame = (n * 7 + 3) % std::max(1, int(seconds * kFps));
        if (!copyTestVideo(media.filePath(flv), seconds, n, error) ||
            !writeTestJpeg(media.filePath(jpg), kWidth * 2, kHeight * 2, n, error, coverFrame))
            return false;
        store.addFile(flv, QStringLiteral("video"), s.owner);
        store.addFile(jpg, QStringLiteral("snapshot"), s.owner);
        VideoRecord v;
        v.owner = s.owner;
        v.file = flv;
        v.hasTitle = !s.title.isEmpty();
        v.title = s.title;
        // Each video is three hours newer than the one before, so the newest ranking shows the
        // list in reverse: video 5 is dated 15 hours after base.
        v.uptime = base.addSecs(3600 * 3 * n);
        v.isPublic = s.isPublic;
        v.channelId = s.channel;
        const auto id = store.addVideo(v);
        if (!id) {
            if (error) *error = QStringLiteral("cannot store video %1").arg(flv);
            return false;
        }
        // addVideo doesn't write the recommended column, so the flag is set afterwards, using the
        // new ID.
        if (s.recommended) store.setRecommended(*id, true);
        ++n;
    }
    // Written last, so the mark is missing if seeding stopped part way.
    store.setMeta(QStringLiteral("seeded"), QStringLiteral("1"));
    if (result) {
        result->demoId = demoId;
        result->videos = n;
    }
    return true;
}

}  // namespace vexilon::devserver
