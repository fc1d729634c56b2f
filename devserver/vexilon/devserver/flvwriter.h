#pragma once
// Writes an FLV file from RTMP media messages: the header, our own onMetaData tag (its
// duration is filled in on close), then each tag followed by its previous-tag size.
// On close the file gets a seek index: the onMetaData tag is written anew with "keyframes"
// (the "times" and "filepositions" of every video key frame; of an audio tag a second when
// there is no video), the form players read to seek over HTTP byte ranges without reading
// the file up to the target.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vexilon::devserver {

class FlvWriter {
public:
    // The bytes before the first media tag: file header, our onMetaData tag and its size.
    static constexpr qint64 kPreambleBytes = 13 + 11 + 40 + 4;

    FlvWriter() = default;
    ~FlvWriter();
    FlvWriter(const FlvWriter&) = delete;
    FlvWriter& operator=(const FlvWriter&) = delete;

    bool open(const QString& path);
    bool isOpen() const { return file_.isOpen(); }
    // type 8 audio, 9 video, 18 script data (an "@setDataFrame" prefix is dropped).
    // Timestamps are taken relative to the first tag and never go backwards within a track.
    bool write(std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body);
    // Patches the header flags and the duration, then closes the file; a file with seek
    // points is rewritten with its index (through a temporary file beside it, renamed over
    // it, so a reader never sees half of it).
    void close();

    std::uint32_t durationMs() const { return std::max({lastTs_[0], lastTs_[1], lastTs_[2]}); }
    std::uint64_t tagCount() const { return tags_; }

    struct SeekPoint {
        std::uint32_t timestampMs;
        qint64 filePosition;  // of the tag, in the file as written before the index
    };

private:
    bool writeTag(std::uint8_t type, std::uint32_t ts, const QByteArray& body);
    void noteSeekPoint(std::uint8_t type, std::uint32_t ts, const QByteArray& body, qint64 position);
    bool rewriteWithIndex();

    QFile file_;
    qint64 durationOffset_ = -1;  // file offset of the duration's 8 bytes
    bool haveBase_ = false;
    std::uint32_t base_ = 0;
    static int trackIndex(std::uint8_t type) { return type == 8 ? 0 : type == 9 ? 1 : 2; }
    std::array<std::uint32_t, 3> lastTs_{};  // audio, video, script data
    bool sawAudio_ = false;
    bool sawVideo_ = false;
    std::uint64_t tags_ = 0;
    std::vector<SeekPoint> videoKeys_;
    std::vector<SeekPoint> audioPoints_;
};

}  // namespace vexilon::devserver
