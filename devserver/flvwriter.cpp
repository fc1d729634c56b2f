#include <vexilon/devserver/flvwriter.h>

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

QByteArray amfDouble(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    QByteArray out;
    for (int i = 7; i >= 0; --i) out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return out;
}

void putAmfString(QByteArray& out, const char* s) {
    const auto n = static_cast<std::uint16_t>(std::strlen(s));
    out.append(static_cast<char>(n >> 8));
    out.append(static_cast<char>(n & 0xFF));
    out.append(s, n);
}

// The AMF0 encoding of the string "@setDataFrame" (marker, length, text).
const QByteArray kSetDataFrame = QByteArray("\x02\x00\x0D@setDataFrame", 16);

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
    durationOffset_ = file_.pos() + 11 + offsetInBody;
    haveBase_ = false;
    base_ = 0;
    lastTs_ = {};
    sawAudio_ = sawVideo_ = false;
    tags_ = 0;
    return writeTag(18, 0, meta);
}

bool FlvWriter::writeTag(std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
    if (body.size() > 0xFFFFFF) return false;
    QByteArray tag;
    tag.reserve(body.size() + 15);
    tag.append(static_cast<char>(type));
    putU24(tag, static_cast<std::uint32_t>(body.size()));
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
    std::uint32_t ts = timestampMs >= base_ ? timestampMs - base_ : 0;
    if (ts < last) ts = last;
    last = ts;
    if (type == 8) sawAudio_ = true;
    if (type == 9) sawVideo_ = true;
    ++tags_;
    return writeTag(type, ts, data);
}

void FlvWriter::close() {
    if (!file_.isOpen()) return;
    const qint64 end = file_.pos();
    if (durationOffset_ > 0 && file_.seek(durationOffset_))
        file_.write(amfDouble(durationMs() / 1000.0));
    if (file_.seek(4)) {
        const char flags = static_cast<char>((sawAudio_ ? 0x04 : 0) | (sawVideo_ ? 0x01 : 0));
        file_.write(&flags, 1);
    }
    file_.seek(end);
    file_.close();
    durationOffset_ = -1;
}

}  // namespace vexilon::devserver
