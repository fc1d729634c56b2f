/*
 * Records media tags into an FLV file and makes it seekable when the recording ends. open() writes
 * a file header and a metadata tag whose duration is still zero; write() appends tags with times
 * counted from the first one and notes seek points on the way. close() patches the duration and
 * the track flags in place, then rewriteWithIndex() builds a second file with the index at its
 * front and renames it over the first. If that rewrite fails, the patched recording stays.
 */
#include <vexilon/devserver/flvwriter.h>

#include <vexilon/protocol/flv.h>

#include <cstdio>
#include <cstring>

namespace vexilon::devserver {

namespace {

void putU24(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

void putU32(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>((v >> 24) & 0xFF));
    putU24(out, v & 0xFFFFFF);
}

// Big-endian, as AMF0 wants it: 1.0 becomes 3F F0 followed by six zero bytes.
QByteArray amfDouble(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    QByteArray out;
    for (int i = 7; i >= 0; --i) out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return out;
}

// A 16-bit length comes first, without a type marker: "duration" gives 00 08 and its eight
// letters. The text must therefore stay below 65536 bytes.
void putAmfString(QByteArray& out, const char* s) {
    const auto n = static_cast<std::uint16_t>(std::strlen(s));
    out.append(static_cast<char>(n >> 8));
    out.append(static_cast<char>(n & 0xFF));
    out.append(s, n);
}

// The AMF0 encoding of the string "@setDataFrame" (marker, length, text).
const QByteArray kSetDataFrame = QByteArray("\x02\x00\x0D@setDataFrame", 16);

// Audio-only recordings get a seek point at most this often.
constexpr std::uint32_t kAudioSeekSpacingMs = 1000;

// The onMetaData body with the duration and the seek index, file positions shifted by `shift`.
flv::Bytes indexedMetaData(double durationSeconds, const std::vector<FlvWriter::SeekPoint>& points, qint64 shift) {
    amf0::Array times, positions;
    times.reserve(points.size());
    positions.reserve(points.size());
    for (const auto& p : points) {
        times.push_back(amf0::Value::number(p.timestampMs / 1000.0));
        positions.push_back(amf0::Value::number(static_cast<double>(p.filePosition + shift)));
    }
    return flv::onMetaData({
        {"duration", amf0::Value::number(durationSeconds)},
        {"keyframes", amf0::Value::object({{"times", amf0::Value::strictArray(std::move(times))},
                                           {"filepositions", amf0::Value::strictArray(std::move(positions))}})},
    });
}

}  // namespace

FlvWriter::~FlvWriter() { close(); }

bool FlvWriter::open(const QString& path) {
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray header("FLV\x01\x05\x00\x00\x00\x09", 9);
    putU32(header, 0);  // previous tag size 0
    if (file_.write(header) != header.size()) return false;

    // onMetaData with one property, duration, patched on close.
    QByteArray meta;
    meta.append('\x02');
    putAmfString(meta, "onMetaData");
    meta.append('\x08');
    putU32(meta, 1);
    putAmfString(meta, "duration");
    meta.append('\x00');
    const qint64 offsetInBody = meta.size();
    meta.append(amfDouble(0.0));
    meta.append(QByteArray("\x00\x00\x09", 3));
    // The tag header takes 11 bytes and the body has 29 before the number. With the 13 bytes
    // already written, the offset is 13 + 11 + 29 = 53.
    durationOffset_ = file_.pos() + 11 + offsetInBody;
    haveBase_ = false;
    base_ = 0;
    lastTs_ = {};
    sawAudio_ = sawVideo_ = false;
    tags_ = 0;
    videoKeys_.clear();
    audioPoints_.clear();
    return writeTag(18, 0, meta);
}

bool FlvWriter::writeTag(std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
    if (body.size() > 0xFFFFFF) return false;
    QByteArray tag;
    tag.reserve(body.size() + 15);
    tag.append(static_cast<char>(type));
    putU24(tag, static_cast<std::uint32_t>(body.size()));
    // FLV stores the low 24 bits of the time first and the top 8 after them: 0x01020304 is written
    // as 02 03 04 01.
    putU24(tag, ts & 0xFFFFFF);
    tag.append(static_cast<char>((ts >> 24) & 0xFF));
    putU24(tag, 0);  // stream id
    tag.append(body);
    putU32(tag, static_cast<std::uint32_t>(11 + body.size()));
    return file_.write(tag) == tag.size();
}

bool FlvWriter::write(std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body) {
    if (!file_.isOpen()) return false;
    if (type != 8 && type != 9 && type != 18) return false;
    QByteArray data = body;
    if (type == 18 && data.startsWith(kSetDataFrame)) data.remove(0, kSetDataFrame.size());
    if (data.isEmpty()) return true;
    if (!haveBase_) {
        haveBase_ = true;
        base_ = timestampMs;
    }
    // Each track only keeps its own order: the publisher interleaves the tracks by its
    // capture clocks, so an audio tag may follow a later video tag.
    std::uint32_t& last = lastTs_[trackIndex(type)];
    // With base_ 5000, a tag at 5040 is stored as 40 and one at 4990 as 0, since the unsigned
    // subtraction would wrap. A time behind the track's last one is raised to it.
    std::uint32_t ts = timestampMs >= base_ ? timestampMs - base_ : 0;
    if (ts < last) ts = last;
    last = ts;
    if (type == 8) sawAudio_ = true;
    if (type == 9) sawVideo_ = true;
    ++tags_;
    // Called before the tag is written, while pos() is still the tag's first byte, which is where
    // a player has to seek.
    noteSeekPoint(type, ts, data, file_.pos());
    return writeTag(type, ts, data);
}

void FlvWriter::noteSeekPoint(std::uint8_t type, std::uint32_t ts, const QByteArray& body, qint64 position) {
    const flv::ByteView view(reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size()));
    if (type == 9) {
        const auto info = flv::parseVideoTag(view);
        // A decoder can start at a key frame's picture, not at the AVC sequence header.
        if (info && info->frameType == 1 && (info->codecId != 7 || info->avcPacketType == 1))
            videoKeys_.push_back({ts, position});
    } else if (type == 8) {
        const auto info = flv::parseAudioTag(view);
        if (info && info->soundFormat == 10 && info->aacPacketType == 0) return;  // AAC config, not a frame
        // With a frame every 23 ms from 0, the second point falls at 1012, the first time at least
        // 1000 later, and the third counts from there.
        if (audioPoints_.empty() || ts >= audioPoints_.back().timestampMs + kAudioSeekSpacingMs)
            audioPoints_.push_back({ts, position});
    }
}

void FlvWriter::close() {
    if (!file_.isOpen()) return;
    const qint64 end = file_.pos();
    if (durationOffset_ > 0 && file_.seek(durationOffset_))
        file_.write(amfDouble(durationMs() / 1000.0));
    // open() set both track bits in byte 4 of the header; by now it is known which tracks really
    // came.
    if (file_.seek(4)) {
        const char flags = static_cast<char>((sawAudio_ ? 0x04 : 0) | (sawVideo_ ? 0x01 : 0));
        file_.write(&flags, 1);
    }
    file_.seek(end);
    file_.close();
    durationOffset_ = -1;
    if (!videoKeys_.empty() || !audioPoints_.empty()) rewriteWithIndex();
}

bool FlvWriter::rewriteWithIndex() {
    // A recording with video is indexed by its key frames alone. If it has none, this returns
    // before touching the file.
    const std::vector<SeekPoint>& points = sawVideo_ ? videoKeys_ : audioPoints_;
    if (points.empty()) return false;
    const QString path = file_.fileName();
    const double seconds = durationMs() / 1000.0;
    // Every value is a fixed-size number, so the tag's size does not depend on the positions.
    const qint64 metaTagBytes = 11 + qint64(indexedMetaData(seconds, points, 0).size()) + 4;
    // The 13 bytes of header and first size field plus the new metadata tag replace the first
    // kPreambleBytes bytes, so what follows moves by the difference. If the new front were 500
    // bytes and the old one 68, each position would grow by 432.
    const qint64 shift = 13 + metaTagBytes - kPreambleBytes;
    flv::Bytes head = flv::fileHeader(sawAudio_, sawVideo_);
    if (!flv::appendTag(head, flv::TagType::Script, 0, indexedMetaData(seconds, points, shift))) return false;

    QFile in(path);
    QFile out(path + QStringLiteral(".index"));
    if (!in.open(QIODevice::ReadOnly) || !in.seek(kPreambleBytes) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = out.write(reinterpret_cast<const char*>(head.data()), qint64(head.size())) == qint64(head.size());
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty read before the end is an error, and stopping on it keeps the loop from running
        // forever.
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.flush();
    out.close();
    in.close();
    // rename() over an existing file replaces it in one step on POSIX; QFile::rename refuses.
    ok = ok && std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) QFile::remove(out.fileName());
    return ok;
}

}  // namespace vexilon::devserver
