// The FLV writer, the seeded media and the text helpers.
#include <vexilon/devserver/flvwriter.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/text.h>
#include <vexilon/protocol/amf0.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace vexilon::devserver;

namespace {

// A tag as read back: ts is the full 32-bit time with the extension byte merged in, and body
// leaves out the 11-byte tag header and the size that follows.
struct Tag {
    int type;
    quint32 ts;
    QByteArray body;
};

// Reads n bytes, at most 4, as a big-endian number: 00 01 02 gives 258. The cast keeps bytes from
// 0x80 up from being sign-extended. The caller has to make sure that the bytes are there.
quint32 be(const QByteArray& b, qsizetype at, int n) {
    quint32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Reads an FLV file strictly: header, then tags each followed by its own size.
bool readFlv(const QString& path, std::vector<Tag>* tags, int* flags) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray b = f.readAll();
    // The first 13 bytes are the 9-byte header, which states its own length at offset 5, and a
    // 4-byte previous tag size that is zero before the first tag.
    if (b.size() < 13 || !b.startsWith("FLV\x01") || be(b, 5, 4) != 9 || be(b, 9, 4) != 0) return false;
    *flags = static_cast<unsigned char>(b[4]);
    qsizetype pos = 13;
    while (pos < b.size()) {
        if (pos + 11 > b.size()) return false;
        const quint32 size = be(b, pos + 1, 3);
        // The time is stored as its low 24 bits followed by the high 8. For 0x1000100 the three
        // bytes hold 0x000100 and the fourth holds 1.
        const quint32 ts = be(b, pos + 4, 3) | (quint32(static_cast<unsigned char>(b[pos + 7])) << 24);
        // A tag takes 11 bytes of header, its body and 4 bytes that repeat 11 + size. A file cut
        // off inside a tag, or with a wrong trailing size, is rejected as a whole.
        if (pos + 11 + size + 4 > quint32(b.size()) || be(b, pos + 11 + size, 4) != 11 + size) return false;
        tags->push_back({static_cast<unsigned char>(b[pos]), ts, b.mid(pos + 11, size)});
        pos += 11 + size + 4;
    }
    return true;
}

// Finds the first "duration" in the raw body. After its 8 letters come the AMF0 number marker, a
// zero byte, and a big-endian double. Returns -1 if the name is absent or its value is not a
// number.
double metadataDuration(const Tag& t) {
    const qsizetype at = t.body.indexOf("duration");
    if (at < 0 || t.body[at + 8] != 0) return -1;
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(t.body[at + 9 + i]);
    double d;
    // The bits are copied because reading the integer through a double pointer would break the
    // aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

struct Probe {
    bool opened = false;
    QStringList codecs;
    double seconds = 0;
    int decodedVideoFrames = 0;
};

// Opens a file with libavformat and decodes its video.
Probe probe(const QString& path) {
    Probe p;
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // On failure avformat_open_input frees the context itself, so there is nothing to close here.
    // After the next call fails, the input is open and has to be closed.
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) < 0) return p;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return p;
    }
    p.opened = true;
    // libavformat counts the duration in units of AV_TIME_BASE and uses a negative value when it
    // is unknown, which becomes 0 here.
    p.seconds = fmt->duration > 0 ? fmt->duration / double(AV_TIME_BASE) : 0;
    int videoIndex = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        p.codecs << QString::fromLatin1(avcodec_get_name(fmt->streams[i]->codecpar->codec_id));
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoIndex = int(i);
    }
    if (videoIndex >= 0) {
        const AVCodec* dec = avcodec_find_decoder(fmt->streams[videoIndex]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(ctx, fmt->streams[videoIndex]->codecpar);
        if (avcodec_open2(ctx, dec, nullptr) == 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            while (av_read_frame(fmt, pkt) >= 0) {
                // Packets of other streams are read and released without decoding. One packet may
                // yield no frame or several, so the decoder is emptied after each.
                if (pkt->stream_index == videoIndex && avcodec_send_packet(ctx, pkt) == 0)
                    while (avcodec_receive_frame(ctx, frame) == 0) ++p.decodedVideoFrames;
                av_packet_unref(pkt);
            }
            // A null packet tells the decoder that the input has ended, and it then gives out the
            // frames it held back. Without this the count could fall short of the frames in the
            // file.
            avcodec_send_packet(ctx, nullptr);
            while (avcodec_receive_frame(ctx, frame) == 0) ++p.decodedVideoFrames;
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return p;
}

// The seek index players use over HTTP byte ranges: every video key frame's time and the
// file position of its tag, in the file as it is on disk, and the duration; times within
// `tolerance` seconds.
void expectKeyFramesIndexedAtTheirTags(const QString& path, std::size_t keyFrames, double tolerance) {
    // The ASSERT macros return from this helper only, so the calling test goes on after a failure
    // here, though it is marked as failed.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    std::vector<Tag> tags;
    int flags = 0;
    ASSERT_TRUE(readFlv(path, &tags, &flags));
    ASSERT_EQ(tags[0].type, 18);
    vexilon::amf0::Array values;
    const auto* meta = reinterpret_cast<const std::uint8_t*>(tags[0].body.constData());
    ASSERT_TRUE(vexilon::amf0::decodeAll({meta, std::size_t(tags[0].body.size())}, values));
    // The metadata tag holds the name "onMetaData" and one object with the values; the index sits
    // in that object under "keyframes".
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].toString(), "onMetaData");
    const auto* keyframes = values[1].get("keyframes");
    ASSERT_TRUE(keyframes && keyframes->isObjectLike());
    const auto* times = keyframes->get("times");
    const auto* positions = keyframes->get("filepositions");
    ASSERT_TRUE(times && positions && times->isStrictArray() && positions->isStrictArray());
    quint32 lastTs = 0;
    // The duration is measured by the latest time in any track, since the last tag in the file
    // need not be the latest.
    for (const Tag& t : tags) lastTs = std::max(lastTs, t.ts);
    EXPECT_NEAR(values[1].get("duration")->toNumber(), lastTs / 1000.0, tolerance);

    std::vector<quint32> keyStamps;
    // The upper four bits of the first body byte are 1 for a key frame. The second byte must be 1
    // for a picture: the decoder configuration is marked as a key frame too, but has 0 there and
    // does not belong in the index.
    for (const Tag& t : tags)
        if (t.type == 9 && (static_cast<unsigned char>(t.body[0]) >> 4) == 1 && t.body[1] == 1) keyStamps.push_back(t.ts);
    ASSERT_EQ(keyStamps.size(), keyFrames);
    ASSERT_EQ(times->elements().size(), keyStamps.size());
    ASSERT_EQ(positions->elements().size(), keyStamps.size());
    for (std::size_t i = 0; i < keyStamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(times->elements()[i].toNumber(), keyStamps[i] / 1000.0, tolerance);
        // AMF0 numbers are doubles, so the file position comes as one and is turned back into an
        // offset.
        const auto at = static_cast<qsizetype>(positions->elements()[i].toNumber());
        ASSERT_GT(at, 0);
        ASSERT_LT(at + 11, bytes.size());
        EXPECT_EQ(bytes[at], 9);  // a video tag starts there ...
        // Only the low 24 bits are compared, which is enough for recordings of a few seconds.
        EXPECT_EQ(be(bytes, at + 4, 3), keyStamps[i]);                          // ... at that time
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 11]) >> 4, 1u);         // ... a key frame
        EXPECT_EQ(bytes[at + 12], 1);                                           // ... a picture
    }
}

}  // namespace

TEST(DevserverMedia, SeededVideoIsH264AndAacThatDecodes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.flv"));
    QString error;
    ASSERT_TRUE(writeTestVideo(path, 2.0, 3, &error)) << error.toStdString();
    const Probe p = probe(path);
    ASSERT_TRUE(p.opened);
    EXPECT_TRUE(p.codecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(p.codecs.contains(QStringLiteral("aac")));
    EXPECT_NEAR(p.seconds, 2.0, 0.2);
    // Two seconds of video give 20 pictures, so the seeded video runs at 10 frames a second and
    // one frame lasts 0.1 s. That is also the tolerance used below.
    EXPECT_EQ(p.decodedVideoFrames, 20);
    // A key frame every second, found through the index the muxer wrote: it counts times in
    // frames and the duration to the end of the last one, so they are within a frame.
    expectKeyFramesIndexedAtTheirTags(path, 2, 0.1);

    const QString jpg = dir.filePath(QStringLiteral("c.jpg"));
    ASSERT_TRUE(writeTestJpeg(jpg, 90, 60, 1, &error));
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // A JPEG starts with FF D8 FF and ends with FF D9. A file that was cut short would lack the
    // end marker.
    EXPECT_TRUE(b.startsWith("\xFF\xD8\xFF"));
    EXPECT_TRUE(b.endsWith("\xFF\xD9"));
}

TEST(DevserverMedia, WriterRewritesRealTagsIntoAPlayableFileWithItsDuration) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src.flv"));
    QString error;
    ASSERT_TRUE(writeTestVideo(source, 2.0, 1, &error)) << error.toStdString();
    std::vector<Tag> in;
    int flags = 0;
    ASSERT_TRUE(readFlv(source, &in, &flags));

    // The tags as a publisher sends them: shifted by a start offset, data wrapped in
    // "@setDataFrame".
    const QString out = dir.filePath(QStringLiteral("out.flv"));
    FlvWriter w;
    ASSERT_TRUE(w.open(out));
    int media = 0;
    for (const Tag& t : in) {
        QByteArray body = t.body;
        // The prefix is an AMF0 string: marker 2, length 0x000D for 13 letters, then the letters,
        // 16 bytes in all. The length is given explicitly because a zero byte inside would
        // otherwise end the text early.
        if (t.type == 18) body.prepend(QByteArray("\x02\x00\x0D@setDataFrame", 16));
        else ++media;
        ASSERT_TRUE(w.write(static_cast<std::uint8_t>(t.type), t.ts + 5000, body));
    }
    // The refused tag must leave no trace. The media count below would be one too high if it had
    // been written.
    EXPECT_FALSE(w.write(20, 0, QByteArray("x")));  // not a media tag
    w.close();

    std::vector<Tag> tags;
    ASSERT_TRUE(readFlv(out, &tags, &flags));
    // The header flags are 4 for audio and 1 for video.
    EXPECT_EQ(flags, 0x05);
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags[0].type, 18);  // ours, with the duration
    quint32 last = 0;
    for (const Tag& t : in) last = std::max(last, t.ts);
    // The 5000 ms added to each tag are gone again, so the duration equals the last time in the
    // source.
    EXPECT_NEAR(metadataDuration(tags[0]), last / 1000.0, 1e-9);
    int mediaOut = 0;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        if (tags[i].type == 18) EXPECT_FALSE(tags[i].body.contains("@setDataFrame"));
        else ++mediaOut;
    }
    // Only audio and video tags are compared, as the writer puts its own metadata tag first and
    // the number of type 18 tags may differ.
    EXPECT_EQ(mediaOut, media);
    quint32 lastOut = 0;
    for (const Tag& t : tags) lastOut = std::max(lastOut, t.ts);
    EXPECT_EQ(lastOut, last);  // relative to the first tag again

    const Probe p = probe(out);
    ASSERT_TRUE(p.opened);
    EXPECT_TRUE(p.codecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(p.codecs.contains(QStringLiteral("aac")));
    EXPECT_EQ(p.decodedVideoFrames, 20);
}

// A finished recording carries the seek index players use over HTTP byte ranges: every
// video key frame's time and the file position of its tag, in the file as it is on disk.
TEST(DevserverMedia, FinishedRecordingIndexesEveryKeyFrameAtItsTag) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src.flv"));
    QString error;
    ASSERT_TRUE(writeTestVideo(source, 3.0, 2, &error)) << error.toStdString();
    std::vector<Tag> in;
    int flags = 0;
    ASSERT_TRUE(readFlv(source, &in, &flags));
    const QString out = dir.filePath(QStringLiteral("rec.flv"));
    FlvWriter w;
    ASSERT_TRUE(w.open(out));
    // The source's metadata is left out, so the index found below can only come from the writer.
    for (const Tag& t : in)
        if (t.type != 18) {
            ASSERT_TRUE(w.write(static_cast<std::uint8_t>(t.type), t.ts + 700, t.body));
        }
    w.close();
    // No file with the ".index" ending may remain beside the recording once it is closed.
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".index")));

    std::vector<Tag> tags;
    ASSERT_TRUE(readFlv(out, &tags, &flags));
    EXPECT_EQ(flags, 0x05);
    // The source has a key frame every second: three of them, each indexed at its own tag.
    expectKeyFramesIndexedAtTheirTags(out, 3, 1e-9);
    const Probe p = probe(out);
    ASSERT_TRUE(p.opened);
    // Three seconds at 10 frames a second give 30 pictures.
    EXPECT_EQ(p.decodedVideoFrames, 30);
}

TEST(DevserverMedia, EmptyRecordingIsJustThePreamble) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("e.flv"));
    FlvWriter w;
    ASSERT_TRUE(w.open(out));
    w.close();
    // The preamble has its full size from the start, metadata tag included, so a recording without
    // media is exactly this long.
    EXPECT_EQ(QFileInfo(out).size(), FlvWriter::kPreambleBytes);
    std::vector<Tag> tags;
    // Starts at -1 so that the 0 checked below must have been read from the file; it means neither
    // audio nor video was seen.
    int flags = -1;
    ASSERT_TRUE(readFlv(out, &tags, &flags));
    EXPECT_EQ(tags.size(), 1u);
    EXPECT_EQ(flags, 0);
}

TEST(DevserverMedia, WriterKeepsTimestampsFromGoingBackAndFlagsWhatItSaw) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("a.flv"));
    FlvWriter w;
    ASSERT_TRUE(w.open(out));
    // The first time becomes 0. 300 turns into 200, and 200 would turn into 100, which lies before
    // it and is held at 200. The last gives 16777372, still above the 24-bit limit of 16777215, so
    // the extension byte is needed after the shift too.
    const quint32 stamps[] = {100, 300, 200, 0x1000100};  // the last needs the extension byte
    for (quint32 ts : stamps) ASSERT_TRUE(w.write(8, ts, QByteArray("\xaf\x01xx", 4)));
    w.close();
    std::vector<Tag> tags;
    int flags = 0;
    ASSERT_TRUE(readFlv(out, &tags, &flags));
    EXPECT_EQ(flags, 0x04);  // audio only
    // Four audio tags and the writer's metadata tag in front.
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[1].ts, 0u);
    EXPECT_EQ(tags[2].ts, 200u);
    EXPECT_EQ(tags[3].ts, 200u);
    EXPECT_EQ(tags[4].ts, 0x1000100u - 100);
}

// A publisher interleaves its tracks by capture time: an audio tag may come after a later
// video tag. Each track keeps its own timestamps; only a track going back is held.
TEST(DevserverMedia, WriterKeepsEachTracksOwnTimestamps) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("i.flv"));
    FlvWriter w;
    ASSERT_TRUE(w.open(out));
    // All tracks share the start at 1000. Audio at 1023 comes after video at 1200 and still gets
    // 23. Audio at 1050 follows audio at 1069 and is held at 69; video at 1300 follows 1400 and is
    // held at 400.
    const struct {
        std::uint8_t type;
        quint32 ts;
        quint32 written;
    } cases[] = {
        {9, 1000, 0},  {8, 1000, 0},   {9, 1200, 200}, {8, 1023, 23}, {8, 1046, 46},
        {9, 1400, 400}, {8, 1069, 69}, {8, 1050, 69},  {9, 1300, 400}, {8, 1092, 92},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(w.write(c.type, c.ts, QByteArray(c.type == 9 ? "\x27\x01xx" : "\xaf\x01xx", 4)));
    // The duration is the latest time of either track, 400 from the video, although the last tag
    // written is audio at 92.
    EXPECT_EQ(w.durationMs(), 400u);
    w.close();
    std::vector<Tag> tags;
    int flags = 0;
    ASSERT_TRUE(readFlv(out, &tags, &flags));
    ASSERT_EQ(tags.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tags[i + 1].type, cases[i].type) << i;
        EXPECT_EQ(tags[i + 1].ts, cases[i].written) << i;
    }
    EXPECT_DOUBLE_EQ(metadataDuration(tags[0]), 0.4);
}

TEST(DevserverText, GbkEscapesAsciiJsonAndIds) {
    struct Escape {
        QString text;
        bool ok;
        QString escaped;
    };
    // Every byte is escaped, plain letters included: "a" gives %61. A character that GBK lacks,
    // such as an emoji or a Hangul syllable, makes the whole result empty and sets ok to false,
    // which tells it from an empty text.
    const Escape escapes[] = {
        {QStringLiteral("啊"), true, QStringLiteral("%B0%A1")},
        {QStringLiteral("a啊b"), true, QStringLiteral("%61%B0%A1%62")},
        {QString(), true, QString()},
        {QStringLiteral("x😀"), false, QString()},
        {QStringLiteral("한"), false, QString()},
    };
    for (const Escape& e : escapes) {
        // Starts with the opposite of the expected value, so the function has to set it in both
        // cases.
        bool ok = !e.ok;
        EXPECT_EQ(gbkEscape(e.text, &ok), e.escaped) << e.text.toStdString();
        EXPECT_EQ(ok, e.ok) << e.text.toStdString();
    }

    const QJsonObject o{{QStringLiteral("名"), QStringLiteral("值 😀 \"q\" \\")}, {QStringLiteral("n"), 5}};
    const QByteArray json = asciiJson(o);
    for (const char c : json) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // Parsing gives back the same object, so quotes, backslashes, Chinese member names and the
    // emoji, which JSON escapes as two surrogates, all survive the ASCII form.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), o);

    quint32 id = 0;
    EXPECT_TRUE(parseUserId(QStringLiteral("4294967295"), &id));
    EXPECT_EQ(id, 4294967295u);
    // The range is 1 to 4294967295. Zero, one past the maximum, signs, blanks and trailing letters
    // are refused, so a number that is too large does not wrap round to another user's ID.
    for (const char* bad : {"", "0", "4294967296", "12a", "-1", " 1", "99999999999"})
        EXPECT_FALSE(parseUserId(QLatin1String(bad), &id)) << bad;
    // A digest has 32 hexadecimal digits in lower case; the second text differs only in its
    // capitals and is refused.
    EXPECT_TRUE(isLowerHexDigest(QStringLiteral("0123456789abcdef0123456789abcdef")));
    EXPECT_FALSE(isLowerHexDigest(QStringLiteral("0123456789ABCDEF0123456789abcdef")));
    EXPECT_EQ(passwordDigest(QStringLiteral("abc")), QStringLiteral("9098b617171e5464c43a69093fed6963"));
    // A password with a Chinese character has no digest; the empty result says so.
    EXPECT_TRUE(passwordDigest(QStringLiteral("中")).isEmpty());
}
