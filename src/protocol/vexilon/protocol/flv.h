#pragma once
// FLV tag bodies as RTMP audio/video/data messages carry them, and the FLV file framing a
// recorder needs. H.264 (AVC) video and AAC audio only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <vexilon/protocol/amf0.h>

namespace vexilon::flv {

using Bytes = amf0::Bytes;
using ByteView = amf0::ByteView;

// ---- H.264 ---------------------------------------------------------------------------

// NAL units of an Annex-B byte stream (start codes 00 00 01 / 00 00 00 01 removed), views
// into input. Input without any start code is taken as one NAL unit.
std::vector<ByteView> splitAnnexB(ByteView input);

// AVCDecoderConfigurationRecord with 4-byte NAL lengths. Empty if the SPS is shorter than
// 4 bytes or either unit is empty or longer than 65535 bytes.
Bytes avcDecoderConfigurationRecord(ByteView sps, ByteView pps);
// Video tag body: 0x17 0x00 000000 + record. Empty on the same conditions.
Bytes avcSequenceHeader(ByteView sps, ByteView pps);
// From encoder extradata: Annex-B with an SPS (type 7) and a PPS (type 8), or a record that
// is already in avcC form (first byte 1). Empty if neither is found.
Bytes avcSequenceHeaderFromExtradata(ByteView extradata);

enum class FrameType : std::uint8_t { Key = 1, Inter = 2 };

// Video tag body: frame type + codec 7, packet type 1, composition time offset (signed 24-bit,
// milliseconds), then each NAL unit of the Annex-B input with a 4-byte big-endian length.
Bytes avcNaluTag(ByteView annexB, FrameType frame, std::int32_t compositionTimeMs = 0);
// True if the Annex-B access unit holds an IDR slice (NAL type 5).
bool annexBHasIdr(ByteView annexB);

// What the first bytes of a video tag body say.
struct VideoTagInfo {
    std::uint8_t frameType = 0;   // 1 key, 2 inter, ...
    std::uint8_t codecId = 0;     // 7 AVC
    std::uint8_t avcPacketType = 0;  // 0 sequence header, 1 NALU, 2 end of sequence
    std::int32_t compositionTime = 0;
};
std::optional<VideoTagInfo> parseVideoTag(ByteView body);

// ---- AAC -----------------------------------------------------------------------------

// Two-byte AudioSpecificConfig: object type (2 = AAC LC), sampling frequency index from
// sampleRate, channel configuration. Empty if the rate is not one of the table's.
Bytes audioSpecificConfig(std::uint8_t objectType, std::uint32_t sampleRate, std::uint8_t channels);
// Audio tag header byte for AAC: format 10, "44 kHz", 16-bit, stereo, as FLV requires for AAC.
inline constexpr std::uint8_t kAacTagHeader = 0xAF;
// 0xAF 0x00 + AudioSpecificConfig.
Bytes aacSequenceHeader(ByteView audioSpecificConfig);
// 0xAF 0x01 + raw AAC frame (no ADTS header).
Bytes aacRawTag(ByteView frame);

struct AudioTagInfo {
    std::uint8_t soundFormat = 0;     // 10 AAC
    std::uint8_t aacPacketType = 0;   // 0 sequence header, 1 raw
};
std::optional<AudioTagInfo> parseAudioTag(ByteView body);

// ---- Metadata ------------------------------------------------------------------------

// Data message body "@setDataFrame", "onMetaData", ECMA array of the given properties.
Bytes setDataFrameMetaData(const amf0::Properties& metadata);
// Body of an "onMetaData" script tag as stored in a file: "onMetaData", ECMA array.
Bytes onMetaData(const amf0::Properties& metadata);

// ---- File framing --------------------------------------------------------------------

struct TagType {
    enum : std::uint8_t { Audio = 8, Video = 9, Script = 18 };
};
// "FLV", version 1, flags, header size 9, then PreviousTagSize0 (0): 13 bytes.
Bytes fileHeader(bool hasAudio, bool hasVideo);
// Tag header (11 bytes) + body + PreviousTagSize (4 bytes), appended to out. False if the
// body is longer than 0xFFFFFF bytes.
bool appendTag(Bytes& out, std::uint8_t tagType, std::uint32_t timestampMs, ByteView body);

}  // namespace vexilon::flv
