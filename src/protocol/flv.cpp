/*
 * Converts H.264 and AAC data into FLV tag bodies, reads the leading fields of such bodies back,
 * and adds the framing that turns bodies into a file. The functions share no mutable state. H.264
 * input goes through splitAnnexB, whose units are then repacked with length prefixes or searched
 * for SPS, PPS and IDR units. For a file, the bytes of fileHeader come first, followed by one
 * appendTag call per body. Unusable input is reported by an empty result, nullopt or false.
 */
#include <vexilon/protocol/flv.h>

#include "bigendian_p.h"

#include <array>

namespace vexilon::flv {

namespace {

using bigendian::putU16;
using bigendian::putU24;
using bigendian::putU32;
void append(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }

constexpr std::uint8_t kCodecAvc = 7;
constexpr std::uint8_t kSoundFormatAac = 10;

}  // namespace

// ---- H.264 -------------------------------------------------------------------------------

std::vector<ByteView> splitAnnexB(ByteView in)
{
    // The units are views into the caller's buffer, so they are valid only as long as that buffer
    // is.
    std::vector<ByteView> units;
    const std::size_t n = in.size();
    // Position just after each start code 00 00 01.
    std::size_t i = 0;
    // SIZE_MAX means that no start code has been seen yet, so flush ignores bytes ahead of the
    // first one.
    std::size_t start = SIZE_MAX;
    auto flush = [&](std::size_t end) {
        if (start == SIZE_MAX)
            return;
        // A four-byte start code 00 00 00 01 is matched at its second zero; this trim drops the
        // first. For 65 AA 00 00 00 01 the unit ends as 65 AA.
        while (end > start && in[end - 1] == 0)  // zero bytes before the next start code
            --end;
        // Two adjacent start codes give no unit. Callers rely on units being non-empty when they
        // read nal[0].
        if (end > start)
            units.push_back(in.subspan(start, end - start));
    };
    while (i + 2 < n) {
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            flush(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // Without a start code the whole input counts as one bare unit.
    if (start == SIZE_MAX) {
        if (n > 0)
            units.push_back(in);
        return units;
    }
    flush(n);
    return units;
}

// Needs four SPS bytes because bytes 1 to 3 are copied into the record, and both sizes must fit
// their 16-bit length fields. The fixed part is 11 bytes: six leading bytes, two lengths of two
// bytes and the PPS count.
Bytes avcDecoderConfigurationRecord(ByteView sps, ByteView pps)
{
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return {};
    Bytes out;
    out.reserve(11 + sps.size() + pps.size());
    out.push_back(1);       // configurationVersion
    out.push_back(sps[1]);  // AVCProfileIndication
    out.push_back(sps[2]);  // profile_compatibility
    out.push_back(sps[3]);  // AVCLevelIndication
    out.push_back(0xFF);    // 6 reserved bits, lengthSizeMinusOne = 3
    out.push_back(0xE1);    // 3 reserved bits, one SPS
    putU16(out, static_cast<std::uint32_t>(sps.size()));
    append(out, sps);
    out.push_back(1);       // one PPS
    putU16(out, static_cast<std::uint32_t>(pps.size()));
    append(out, pps);
    return out;
}

Bytes avcSequenceHeader(ByteView sps, ByteView pps)
{
    Bytes record = avcDecoderConfigurationRecord(sps, pps);
    if (record.empty())
        return {};
    // 0x17 is key frame (1) in the high nibble and AVC (7) in the low one; then come packet type 0
    // and a zero 24-bit composition time.
    Bytes out{0x17, 0x00, 0x00, 0x00, 0x00};
    append(out, record);
    return out;
}

Bytes avcSequenceHeaderFromExtradata(ByteView extradata)
{
    // A leading 1 marks a ready-made configuration record, which is passed on unchanged. Annex B
    // data begins with a zero byte, so it takes the path below.
    if (extradata.size() >= 7 && extradata[0] == 1) {
        Bytes out{0x17, 0x00, 0x00, 0x00, 0x00};
        append(out, extradata);
        return out;
    }
    ByteView sps, pps;
    for (ByteView nal : splitAnnexB(extradata)) {
        const unsigned type = nal[0] & 0x1F;
        // The first SPS and the first PPS win; later ones are ignored. If either is absent,
        // avcSequenceHeader returns empty.
        if (type == 7 && sps.empty())
            sps = nal;
        else if (type == 8 && pps.empty())
            pps = nal;
    }
    return avcSequenceHeader(sps, pps);
}

Bytes avcNaluTag(ByteView annexB, FrameType frame, std::int32_t compositionTimeMs)
{
    const auto units = splitAnnexB(annexB);
    // Five bytes precede the units: frame and codec, packet type, and the 24-bit time. Each unit
    // then adds a four-byte length, matching lengthSizeMinusOne = 3 in the record.
    std::size_t total = 5;
    for (ByteView u : units)
        total += 4 + u.size();
    Bytes out;
    out.reserve(total);
    out.push_back(static_cast<std::uint8_t>((static_cast<unsigned>(frame) << 4) | kCodecAvc));
    out.push_back(1);  // NALU
    // Negative offsets keep their low 24 bits in two's complement: -40 becomes 0xFFFFD8, which
    // parseVideoTag turns back into -40.
    putU24(out, static_cast<std::uint32_t>(compositionTimeMs) & 0xFFFFFF);
    for (ByteView u : units) {
        putU32(out, static_cast<std::uint32_t>(u.size()));
        append(out, u);
    }
    return out;
}

bool annexBHasIdr(ByteView annexB)
{
    for (ByteView nal : splitAnnexB(annexB))
        if ((nal[0] & 0x1F) == 5)
            return true;
    return false;
}

std::optional<VideoTagInfo> parseVideoTag(ByteView body)
{
    if (body.empty())
        return std::nullopt;
    VideoTagInfo info;
    info.frameType = body[0] >> 4;
    info.codecId = body[0] & 0x0F;
    if (info.codecId == kCodecAvc) {
        if (body.size() < 5)
            return std::nullopt;
        info.avcPacketType = body[1];
        std::uint32_t cts = bigendian::readU24(body.data() + 2);
        if (cts & 0x800000)
            cts |= 0xFF000000u;  // sign-extend the 24-bit field
        info.compositionTime = static_cast<std::int32_t>(cts);
    }
    return info;
}

// ---- AAC ---------------------------------------------------------------------------------

Bytes audioSpecificConfig(std::uint8_t objectType, std::uint32_t sampleRate, std::uint8_t channels)
{
    static constexpr std::array<std::uint32_t, 13> kRates = {
        96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    // The table size serves as "not found", since valid indexes stop at 12.
    std::size_t index = kRates.size();
    for (std::size_t i = 0; i < kRates.size(); ++i)
        if (kRates[i] == sampleRate)
            index = i;
    if (index == kRates.size() || objectType == 0 || objectType > 30 || channels > 7)
        return {};
    // Packs 5 bits of object type, 4 of rate index and 4 of channels, leaving three zero bits.
    // Type 2 at 44100 Hz (index 4) in stereo gives 0x1000 + 0x200 + 0x10 = 0x1210, so the bytes
    // are 12 10.
    const unsigned bits = (unsigned{objectType} << 11) | (static_cast<unsigned>(index) << 7) |
                          (unsigned{channels} << 3);
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

Bytes aacSequenceHeader(ByteView asc)
{
    Bytes out{kAacTagHeader, 0x00};
    append(out, asc);
    return out;
}

Bytes aacRawTag(ByteView frame)
{
    Bytes out;
    out.reserve(2 + frame.size());
    out.push_back(kAacTagHeader);
    out.push_back(0x01);
    append(out, frame);
    return out;
}

std::optional<AudioTagInfo> parseAudioTag(ByteView body)
{
    if (body.empty())
        return std::nullopt;
    AudioTagInfo info;
    info.soundFormat = body[0] >> 4;
    if (info.soundFormat == kSoundFormatAac) {
        if (body.size() < 2)
            return std::nullopt;
        info.aacPacketType = body[1];
    }
    return info;
}

// ---- Metadata ----------------------------------------------------------------------------

Bytes onMetaData(const amf0::Properties& metadata)
{
    Bytes out;
    amf0::encode(amf0::Value::string("onMetaData"), out);
    amf0::encode(amf0::Value::ecmaArray(metadata), out);
    return out;
}

Bytes setDataFrameMetaData(const amf0::Properties& metadata)
{
    Bytes out;
    amf0::encode(amf0::Value::string("@setDataFrame"), out);
    const Bytes rest = onMetaData(metadata);
    append(out, rest);
    return out;
}

// ---- File framing ------------------------------------------------------------------------

Bytes fileHeader(bool hasAudio, bool hasVideo)
{
    Bytes out{'F', 'L', 'V', 1, static_cast<std::uint8_t>((hasAudio ? 0x04 : 0) | (hasVideo ? 0x01 : 0))};
    // The header's own length, then the zero "previous tag size" that stands before the first tag.
    putU32(out, 9);
    putU32(out, 0);
    return out;
}

bool appendTag(Bytes& out, std::uint8_t tagType, std::uint32_t timestampMs, ByteView body)
{
    // The size field has 24 bits. A larger body is refused before anything is written, so out
    // stays unchanged.
    if (body.size() > 0xFFFFFF)
        return false;
    const auto size = static_cast<std::uint32_t>(body.size());
    out.reserve(out.size() + 15 + size);
    out.push_back(tagType);
    putU24(out, size);
    putU24(out, timestampMs & 0xFFFFFF);
    // The timestamp's top byte follows its low 24 bits: 0x01020304 is written as 02 03 04 01.
    out.push_back(static_cast<std::uint8_t>(timestampMs >> 24));
    putU24(out, 0);
    append(out, body);
    // The trailing size covers the 11-byte tag header plus the body, but not these four bytes.
    putU32(out, size + 11);
    return true;
}

}  // namespace vexilon::flv
