/*
 * Holds the FLV builders and parsers to hand-written bytes: AVC and AAC tag bodies, Annex-B
 * splitting, the metadata message, the file header and its tags. Both sides of a byte comparison
 * go through toHex, so a mismatch prints readably. Where a parser exists, it is fed tag bytes or a
 * builder's output to check the way back. Unusable input to an AVC or AAC header builder yields an
 * empty buffer, and too short a tag makes its parser return nothing.
 */
#include <gtest/gtest.h>

#include <vexilon/protocol/flv.h>
#include <vexilon/protocol/messages.h>

#include "testutil.h"

using namespace vexilon;
using testutil::Bytes;
using testutil::hex;
using testutil::toHex;

namespace {
const Bytes kSps = hex("67 42 c0 1e 8c 8d 40");
const Bytes kPps = hex("68 ce 3c 80");
}  // namespace

TEST(FlvAvc, SequenceHeaderFromSpsPps)
{
    // After the five tag bytes comes the avcC record: version 1, the three SPS bytes after its NAL
    // header (42 c0 1e), ff for four-byte NAL lengths, e1 for one SPS of length 7, then one PPS of
    // length 4.
    const Bytes expected = hex(
        "17 00 00 00 00"
        "01 42 c0 1e ff e1 00 07 67 42 c0 1e 8c 8d 40 01 00 04 68 ce 3c 80");
    EXPECT_EQ(toHex(flv::avcSequenceHeader(kSps, kPps)), toHex(expected));
    // The same from Annex-B extradata, with both start-code lengths.
    const Bytes annexB = testutil::concat({hex("00 00 00 01"), kSps, hex("00 00 01"), kPps});
    EXPECT_EQ(toHex(flv::avcSequenceHeaderFromExtradata(annexB)), toHex(expected));
    // Extradata already in avcC form is used as it stands.
    const Bytes avcc(expected.begin() + 5, expected.end());
    EXPECT_EQ(toHex(flv::avcSequenceHeaderFromExtradata(avcc)), toHex(expected));

    // An SPS of three bytes ends before the level byte the record needs, and a record without a
    // PPS is refused in either input form.
    EXPECT_TRUE(flv::avcSequenceHeader(hex("67 42 c0"), kPps).empty());
    EXPECT_TRUE(flv::avcSequenceHeader(kSps, {}).empty());
    EXPECT_TRUE(flv::avcSequenceHeaderFromExtradata(testutil::concat({hex("00 00 01"), kSps})).empty());
    EXPECT_TRUE(flv::avcSequenceHeaderFromExtradata({}).empty());
}

TEST(FlvAvc, NaluTagsFromAnnexB)
{
    // Three units of 2, 3 and 2 bytes; in the tag each start code, whether three or four bytes,
    // becomes a four-byte length. The offset 40 appears as 00 00 28.
    const Bytes au = hex("00 00 00 01 09 f0 00 00 01 65 88 84 00 00 00 01 65 99");
    EXPECT_EQ(toHex(flv::avcNaluTag(au, flv::FrameType::Key, 40)),
              toHex(hex("17 01 00 00 28 00 00 00 02 09 f0 00 00 00 03 65 88 84 00 00 00 02 65 99")));
    EXPECT_TRUE(flv::annexBHasIdr(au));
    // Inter frame with a negative composition offset (24-bit two's complement).
    const Bytes p = hex("00 00 01 41 9a");
    EXPECT_EQ(toHex(flv::avcNaluTag(p, flv::FrameType::Inter, -2)),
              toHex(hex("27 01 ff ff fe 00 00 00 02 41 9a")));
    EXPECT_FALSE(flv::annexBHasIdr(p));
    // The parser must sign-extend the 24-bit field: ff ff fe has to come back as -2, not 16777214.
    const auto info = flv::parseVideoTag(flv::avcNaluTag(p, flv::FrameType::Inter, -2));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameType, 2);
    EXPECT_EQ(info->codecId, 7);
    EXPECT_EQ(info->avcPacketType, 1);
    EXPECT_EQ(info->compositionTime, -2);
    EXPECT_FALSE(flv::parseVideoTag(hex("17 01")));
}

TEST(FlvAvc, SplitAnnexB)
{
    struct Case {
        const char* what;
        const char* in;
        std::vector<const char*> units;
    };
    const Case cases[] = {
        {"no start code: one unit", "65 88", {"65 88"}},
        {"empty", "", {}},
        {"trailing zeros belong to the next start code", "00 00 01 67 42 00 00 00 00 01 68 ce", {"67 42", "68 ce"}},
        {"start code only", "00 00 00 01", {}},
        {"junk before the first start code is dropped", "ab 00 00 01 09", {"09"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in = hex(c.in);
        const auto units = flv::splitAnnexB(in);
        ASSERT_EQ(units.size(), c.units.size());
        for (std::size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(toHex(Bytes(units[i].begin(), units[i].end())), c.units[i]);
    }
}

TEST(FlvAac, ConfigAndFrames)
{
    // Five bits of object type, four of frequency index, four of channels: 2, 4, 2 gives 00010
    // 0100 0010 000, which is 12 10.
    EXPECT_EQ(toHex(flv::audioSpecificConfig(2, 44100, 2)), "12 10");
    EXPECT_EQ(toHex(flv::audioSpecificConfig(2, 48000, 1)), "11 88");
    EXPECT_EQ(toHex(flv::audioSpecificConfig(2, 22050, 1)), "13 88");
    // 44000 Hz has no frequency index.
    EXPECT_TRUE(flv::audioSpecificConfig(2, 44000, 2).empty());
    EXPECT_TRUE(flv::audioSpecificConfig(2, 44100, 8).empty());
    EXPECT_EQ(toHex(flv::aacSequenceHeader(hex("12 10"))), "af 00 12 10");
    EXPECT_EQ(toHex(flv::aacRawTag(hex("21 00 49"))), "af 01 21 00 49");
    const auto info = flv::parseAudioTag(hex("af 01 21"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->soundFormat, 10);
    EXPECT_EQ(info->aacPacketType, 1);
    EXPECT_FALSE(flv::parseAudioTag(hex("af")));
}

TEST(FlvMetadata, SetDataFrameBody)
{
    const amf0::Properties meta = {{"width", amf0::Value::number(2.0)}, {"audiocodecid", amf0::Value::number(1.0)}};
    const Bytes expected = hex(
        "02 00 0d '@setDataFrame' 02 00 0a 'onMetaData'"
        "08 00 00 00 02 00 05 'width' 00 40 00 00 00 00 00 00 00"
        "00 0c 'audiocodecid' 00 3f f0 00 00 00 00 00 00 00 00 09");
    EXPECT_EQ(toHex(flv::setDataFrameMetaData(meta)), toHex(expected));
    rtmp::DataMessage d;
    ASSERT_EQ(rtmp::decodeData(amf0::ByteView(expected), d), rtmp::MessageError::None);
    EXPECT_EQ(d.name, "@setDataFrame");
    ASSERT_EQ(d.values.size(), 2u);
    EXPECT_EQ(d.values[0].toString(), "onMetaData");
    EXPECT_EQ(d.values[1].properties(), meta);
}

TEST(FlvFile, HeaderAndTags)
{
    // Flag 4 is audio and 1 is video; the last four bytes are the zero size of the tag before the
    // first.
    EXPECT_EQ(toHex(flv::fileHeader(true, true)), "46 4c 56 01 05 00 00 00 09 00 00 00 00");
    EXPECT_EQ(toHex(flv::fileHeader(false, true)), "46 4c 56 01 01 00 00 00 09 00 00 00 00");
    Bytes out;
    // The low 24 timestamp bits come first and the top byte after them, so 0x01020304 is written
    // 02 03 04 01. The trailing 0d is 11 header bytes plus 2 of body.
    ASSERT_TRUE(flv::appendTag(out, flv::TagType::Audio, 0x01020304, hex("af 01")));
    EXPECT_EQ(toHex(out), "08 00 00 02 02 03 04 01 00 00 00 af 01 00 00 00 0d");
}
