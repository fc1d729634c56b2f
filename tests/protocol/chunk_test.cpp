/*
 * Checks that chunk writing produces exact wire bytes and that chunk reading turns such bytes back
 * into messages, for ordinary traffic, for broken input and for seeded random traffic. Expected
 * bytes are written as hex text with quoted ASCII and compared as hex, so a failure prints
 * readable output. Writer and reader both carry state from one message to the next, because a
 * header may leave out whatever matches the previous one on its chunk stream. The order of
 * messages within a test therefore matters, and so does using a new object wherever a clean
 * history is wanted.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/messages.h>

#include "testutil.h"

using namespace vexilon::rtmp;
using testutil::Bytes;
using testutil::hex;
using testutil::toHex;

namespace {

// The stream ID comes before the timestamp here, and both are plain 32-bit integers, so swapped
// arguments compile without complaint. In msg(3, 18, 1, 60, ...) the message stream is 1 and the
// time is 60 ms.
Message msg(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId, std::uint32_t ts, Bytes payload)
{
    Message m;
    m.csid = csid;
    m.type = type;
    m.streamId = streamId;
    m.timestamp = ts;
    m.payload = std::move(payload);
    return m;
}

// Byte i is seed + 7 * i modulo 256. As 7 is odd, no value repeats within 256 bytes, so a chunk
// that is lost, doubled or misplaced changes the comparison. With seed 1, byte 0 is 1 and byte
// 128, the first of a second default chunk, is 129.
Bytes filled(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Feeds the whole wire to a new reader in one call. The check is EXPECT because gtest's fatal
// assertions need a function returning void; after a failure the caller still gets the messages
// read so far.
std::vector<Message> readAll(const Bytes& wire, ChunkLimits limits = {})
{
    ChunkReader r(limits);
    std::vector<Message> out;
    EXPECT_TRUE(r.feed(wire, out)) << toString(r.error());
    return out;
}

}  // namespace

TEST(ChunkWriter, PicksHeaderFormatsByWhatChanged)
{
    ChunkWriter w;
    Bytes out;
    struct Step {
        const char* what;
        Message m;
        const char* bytes;
    };
    // One writer runs through all the steps, so each expected header depends on the rows above it.
    // At time 10 the delta is 10 (0a) and the length changes, giving format 1. At 30 only the
    // delta changes, to 20 (14), giving format 2, whose first byte is 2 << 6 | 3 = 83. At 50 the
    // delta is 20 again, so c3 alone is enough. Format 0 carries the absolute time instead, as in
    // 3c for 60, and its stream ID is little-endian.
    const Step steps[] = {
        {"first message: format 0", msg(3, 20, 0, 0, hex("'hello'")),
         "03 00 00 00 00 00 05 14 00 00 00 00 'hello'"},
        {"same length and type, no delta yet: format 2", msg(3, 20, 0, 0, hex("'hello'")),
         "83 00 00 00 'hello'"},
        {"same delta again: format 3", msg(3, 20, 0, 0, hex("'hello'")), "c3 'hello'"},
        {"new length: format 1", msg(3, 20, 0, 10, hex("'abc'")), "43 00 00 0a 00 00 03 14 'abc'"},
        {"new delta: format 2", msg(3, 20, 0, 30, hex("'xyz'")), "83 00 00 14 'xyz'"},
        {"delta 20 again: format 3", msg(3, 20, 0, 50, hex("'xyz'")), "c3 'xyz'"},
        {"other type: format 1", msg(3, 18, 0, 50, hex("'xyz'")), "43 00 00 00 00 00 03 12 'xyz'"},
        {"other stream: format 0", msg(3, 18, 1, 60, hex("'xyz'")),
         "03 00 00 3c 00 00 03 12 01 00 00 00 'xyz'"},
        {"timestamp backwards: format 0", msg(3, 18, 1, 40, hex("'xyz'")),
         "03 00 00 28 00 00 03 12 01 00 00 00 'xyz'"},
        {"other chunk stream starts at format 0", msg(4, 9, 1, 40, hex("01")),
         "04 00 00 28 00 00 01 09 01 00 00 00 01"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Only the output is emptied; the writer keeps its memory of earlier headers. A failed
        // write ends the test, since the rows after it would be compared against the wrong
        // history.
        out.clear();
        ASSERT_TRUE(w.write(s.m, out));
        EXPECT_EQ(toHex(out), toHex(hex(s.bytes)));
    }
}

TEST(ChunkWriter, FullHeadersOnOneStreamCutTheSameBytesWhateverCameBefore)
{
    // Two writers with different histories: a message on the full-header stream comes out
    // byte for byte the same (a server cuts a fan-out once for all its peers), in chunks of
    // the writers' size, while the other streams still compress.
    ChunkWriter used, fresh;
    // The 4 given to setFullHeaders is a chunk stream ID. Chunk stream 3 is left out so that the
    // test can see it still compress.
    for (ChunkWriter* w : {&used, &fresh}) {
        w->setFullHeaders(4);
        w->setChunkSize(8);
    }
    Bytes scratch;
    ASSERT_TRUE(used.write(msg(4, 19, 0, 0, hex("'first'")), scratch));
    ASSERT_TRUE(used.write(msg(3, 20, 0, 0, hex("'x'")), scratch));
    ASSERT_TRUE(used.write(msg(3, 20, 0, 0, hex("'x'")), scratch));
    // Type, stream and time equal those of 'first' and only the length differs, so the usual rule
    // would pick format 1 for the used writer. With full headers both writers must start with 04.
    const Message m = msg(4, 19, 0, 0, hex("'first half'"));
    Bytes fromUsed, fromFresh;
    ASSERT_TRUE(used.write(m, fromUsed));
    ASSERT_TRUE(fresh.write(m, fromFresh));
    // Ten bytes at chunk size 8 split into 'first ha' and 'lf'. Full headers apply to the start of
    // a message only: the continuation is still introduced by the one-byte format 3 header c4.
    EXPECT_EQ(toHex(fromUsed), toHex(hex("04 00 00 00 00 00 0a 13 00 00 00 00 'first ha' c4 'lf'")));
    EXPECT_EQ(toHex(fromUsed), toHex(fromFresh));
    Bytes other;
    // This is the third equal message on stream 3. The first took format 0, the second format 2
    // with delta 0, and this one format 3, although a message on stream 4 was written in between:
    // header history is kept per chunk stream.
    ASSERT_TRUE(used.write(msg(3, 20, 0, 0, hex("'x'")), other));
    EXPECT_EQ(toHex(other), toHex(hex("c3 'x'")));
    // The scratch buffer already holds the first three messages, so appending in writing order
    // rebuilds the complete wire. A reader could not resolve c3 without the headers before it.
    scratch.insert(scratch.end(), fromUsed.begin(), fromUsed.end());
    scratch.insert(scratch.end(), other.begin(), other.end());
    // The wire holds five messages and none of them announces a chunk size, so the reader has to
    // be told 8 by hand. At its default of 128 it would take the c4 byte for payload.
    ChunkReader r;
    r.setChunkSize(8);
    std::vector<Message> read;
    ASSERT_TRUE(r.feed(scratch, read)) << toString(r.error());
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[3].payload, m.payload);
    EXPECT_EQ(read[4].payload, hex("'x'"));
}

TEST(ChunkWriter, BasicHeaderForms)
{
    struct Case {
        std::uint32_t csid;
        const char* basic;
    };
    // These IDs sit on the edges of the three header forms. Up to 63 the ID fits in the first
    // byte. Up to 319 a 00 is followed by ID - 64, so 319 gives ff. Above that a 01 is followed by
    // ID - 64 in two bytes, low byte first: 320 - 64 = 256 gives 00 01, and 65599 - 64 = 65535
    // gives ff ff.
    const Case cases[] = {{2, "02"}, {63, "3f"}, {64, "00 00"}, {319, "00 ff"},
                          {320, "01 00 01"}, {65599, "01 ff ff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csid);
        ChunkWriter w;
        Bytes out;
        ASSERT_TRUE(w.write(msg(c.csid, 8, 0, 0, hex("aa")), out));
        const Bytes expected = testutil::concat({hex(c.basic), hex("00 00 00 00 00 01 08 00 00 00 00 aa")});
        EXPECT_EQ(toHex(out), toHex(expected));
        EXPECT_EQ(readAll(out).at(0), msg(c.csid, 8, 0, 0, hex("aa")));
    }
    ChunkWriter w;
    Bytes out;
    // ID 1 cannot be sent as itself because that value in the first byte marks the three-byte
    // form, and 65600 - 64 = 65536 no longer fits in 16 bits. A refused message must leave the
    // output untouched, or half a header would corrupt the stream.
    EXPECT_FALSE(w.write(msg(1, 8, 0, 0, {}), out));
    EXPECT_FALSE(w.write(msg(65600, 8, 0, 0, {}), out));
    EXPECT_TRUE(out.empty());
}

TEST(ChunkWriter, SplitsIntoChunksWithExtendedTimestampOnEveryChunk)
{
    ChunkWriter w;
    Bytes out;
    const Bytes payload = filled(200, 1);
    ASSERT_TRUE(w.write(msg(3, 9, 1, 0x01000000, payload), out));
    // The time 0x01000000 does not fit in three bytes, so that field holds ff ff ff and the real
    // value follows the header in four bytes. The 200-byte payload (c8) is cut at the default 128,
    // and the c3 continuation repeats those four bytes before the remaining 72.
    const Bytes expected = testutil::concat({hex("03 ff ff ff 00 00 c8 09 01 00 00 00 01 00 00 00"),
                                             Bytes(payload.begin(), payload.begin() + 128),
                                             hex("c3 01 00 00 00"),
                                             Bytes(payload.begin() + 128, payload.end())});
    EXPECT_EQ(toHex(out), toHex(expected));

    // A delta of 0xFFFFFF or more goes into the extended field of a format 2 header.
    out.clear();
    ASSERT_TRUE(w.write(msg(3, 9, 1, 0x01000000 + 0x01000000, payload), out));
    EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + 8)), "83 ff ff ff 01 00 00 00");
    // The format 2 header takes 1 + 3 + 4 = 8 bytes and the first chunk 128 more, so the
    // continuation header starts at offset 136. Its extended field repeats the delta, not the
    // absolute time.
    EXPECT_EQ(toHex(Bytes(out.begin() + 136, out.begin() + 141)), "c3 01 00 00 00");
}

TEST(ChunkReader, ReadsHandWrittenChunks)
{
    const Bytes a = filled(200, 3);
    struct Case {
        const char* what;
        Bytes wire;
        std::vector<Message> expected;
    };
    // Messages are expected in the order they finish, so 'hello' comes before the video message it
    // interrupts. Control messages are acted on and also delivered. Where the continuation leaves
    // out the extended timestamp, the payload goes on with 83 8a 91 98, which differs from 01 00
    // 00 00, so both forms can be told apart. A wrapping time is plain 32-bit addition: 0xFFFFFFF0
    // + 0x20 = 0x10. A message of length 0 is complete as soon as its header is.
    const Case cases[] = {
        {"format 0 then 1, 2 and 3 with deltas",
         hex("06 00 03 e8 00 00 02 08 01 00 00 00 aa bb"  // ts 1000
             "46 00 00 14 00 00 01 08 cc"                 // +20, length 1
             "86 00 00 0a dd"                             // +10
             "c6 ee"),                                    // +10 again
         {msg(6, 8, 1, 1000, hex("aa bb")), msg(6, 8, 1, 1020, hex("cc")), msg(6, 8, 1, 1030, hex("dd")),
          msg(6, 8, 1, 1040, hex("ee"))}},
        {"format 3 after format 0 repeats the timestamp",
         hex("06 00 03 e8 00 00 01 08 01 00 00 00 aa c6 bb"),
         {msg(6, 8, 1, 1000, hex("aa")), msg(6, 8, 1, 1000, hex("bb"))}},
        {"interleaved chunk streams",
         testutil::concat({hex("04 00 00 00 00 00 c8 09 01 00 00 00"), Bytes(a.begin(), a.begin() + 128),
                           hex("03 00 00 00 00 00 05 14 00 00 00 00 'hello'"), hex("c4"),
                           Bytes(a.begin() + 128, a.end())}),
         {msg(3, 20, 0, 0, hex("'hello'")), msg(4, 9, 1, 0, a)}},
        {"extended timestamp repeated on the continuation chunk",
         testutil::concat({hex("03 ff ff ff 00 00 c8 09 01 00 00 00 01 00 00 00"), Bytes(a.begin(), a.begin() + 128),
                           hex("c3 01 00 00 00"), Bytes(a.begin() + 128, a.end())}),
         {msg(3, 9, 1, 0x01000000, a)}},
        {"extended timestamp left out of the continuation chunk",
         testutil::concat({hex("03 ff ff ff 00 00 c8 09 01 00 00 00 01 00 00 00"), Bytes(a.begin(), a.begin() + 128),
                           hex("c3"), Bytes(a.begin() + 128, a.end())}),
         {msg(3, 9, 1, 0x01000000, a)}},
        {"extended delta on a format 3 new message",
         hex("03 ff ff ff 00 00 01 09 01 00 00 00 01 00 00 00 aa"
             "83 ff ff ff 00 00 00 10 bb"
             "c3 00 00 00 10 cc"),
         {msg(3, 9, 1, 0x01000000, hex("aa")), msg(3, 9, 1, 0x01000010, hex("bb")),
          msg(3, 9, 1, 0x01000020, hex("cc"))}},
        {"timestamp wraps at 32 bits",
         hex("03 ff ff ff 00 00 01 09 01 00 00 00 ff ff ff f0 aa 83 00 00 20 bb"),
         {msg(3, 9, 1, 0xFFFFFFF0u, hex("aa")), msg(3, 9, 1, 0x10, hex("bb"))}},
        {"zero-length message",
         hex("03 00 00 05 00 00 00 14 00 00 00 00 43 00 00 00 00 00 01 14 aa"),
         {msg(3, 20, 0, 5, {}), msg(3, 20, 0, 5, hex("aa"))}},
        {"two- and three-byte basic headers",
         hex("00 00 00 00 00 00 00 01 08 00 00 00 00 aa 01 ff ff 00 00 00 00 00 01 08 00 00 00 00 bb"),
         {msg(64, 8, 0, 0, hex("aa")), msg(65599, 8, 0, 0, hex("bb"))}},
        {"set chunk size applies to the very next chunk",
         testutil::concat({hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 00 10"),
                           hex("03 00 00 00 00 00 14 14 00 00 00 00"), Bytes(a.begin(), a.begin() + 16),
                           hex("c3"), Bytes(a.begin() + 16, a.begin() + 20)}),
         {msg(2, 1, 0, 0, hex("00 00 00 10")), msg(3, 20, 0, 0, Bytes(a.begin(), a.begin() + 20))}},
        {"abort drops the unfinished message",
         testutil::concat({hex("04 00 00 00 00 00 c8 09 01 00 00 00"), Bytes(a.begin(), a.begin() + 128),
                           hex("02 00 00 00 00 00 04 02 00 00 00 00 00 00 00 04"),
                           hex("04 00 00 05 00 00 01 09 01 00 00 00 ee")}),
         {msg(2, 2, 0, 0, hex("00 00 00 04")), msg(4, 9, 1, 5, hex("ee"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, one byte at a time, and at random splits: the same messages every time.
        EXPECT_EQ(readAll(c.wire), c.expected);
        {
            ChunkReader r;
            std::vector<Message> out;
            // Single bytes put a break inside each multi-byte header field, so the reader has to
            // keep partial headers between calls.
            for (std::uint8_t b : c.wire)
                ASSERT_TRUE(r.feed(Bytes{b}, out));
            EXPECT_EQ(out, c.expected);
        }
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            ChunkReader r;
            std::vector<Message> out;
            for (const auto& piece : testutil::randomSplits(c.wire, seed, 40))
                ASSERT_TRUE(r.feed(piece, out));
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(ChunkReader, ViolationsBecomeErrors)
{
    // The limits are small enough for short input to cross them by little: length c9 is 201
    // against 200, chunk size 0x1001 is 4097 against 4096, and chunk stream 5 is the third against
    // two. For the buffer limit, one unfinished message with 128 bytes fits within 150, but a
    // second makes 256; both announce the permitted length of 200.
    ChunkLimits tight;
    tight.maxMessageLength = 200;
    tight.maxChunkSize = 4096;
    tight.maxChunkStreams = 2;
    tight.maxBufferedBytes = 150;
    struct Case {
        const char* what;
        Bytes wire;
        ChunkError error;
    };
    const Case cases[] = {
        {"format 1 with no earlier header", hex("43 00 00 00 00 00 01 14 aa"), ChunkError::NoPreviousHeader},
        {"format 3 with no earlier header", hex("c5 aa"), ChunkError::NoPreviousHeader},
        {"message longer than the limit", hex("03 00 00 00 00 00 c9 14 00 00 00 00"), ChunkError::MessageTooLong},
        {"chunk size 0", hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 00 00"), ChunkError::BadChunkSize},
        {"chunk size with the top bit", hex("02 00 00 00 00 00 04 01 00 00 00 00 80 00 00 80"),
         ChunkError::BadChunkSize},
        {"chunk size above the limit", hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 10 01"),
         ChunkError::BadChunkSize},
        {"short set chunk size", hex("02 00 00 00 00 00 02 01 00 00 00 00 00 10"), ChunkError::BadControlMessage},
        {"too many chunk streams",
         hex("03 00 00 00 00 00 00 14 00 00 00 00 04 00 00 00 00 00 00 14 00 00 00 00"
             "05 00 00 00 00 00 00 14 00 00 00 00"),
         ChunkError::TooManyChunkStreams},
        {"unfinished messages above the buffer limit",
         testutil::concat({hex("03 00 00 00 00 00 c8 09 00 00 00 00"), filled(128, 0),
                           hex("04 00 00 00 00 00 c8 09 00 00 00 00"), filled(128, 0)}),
         ChunkError::BufferLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool byteAtATime : {false, true}) {
            ChunkReader r(tight);
            std::vector<Message> out;
            bool ok = true;
            if (byteAtATime) {
                // The feed call stands left of && so that it still runs once ok is false. The
                // bytes after the violation therefore reach the failed reader too, and the error
                // checked below must still be the first one.
                for (std::uint8_t b : c.wire)
                    ok = r.feed(Bytes{b}, out) && ok;
            } else {
                ok = r.feed(c.wire, out);
            }
            EXPECT_FALSE(ok);
            EXPECT_TRUE(r.failed());
            EXPECT_EQ(r.error(), c.error) << toString(r.error());
            // A failed reader stays failed and takes nothing more.
            EXPECT_FALSE(r.feed(hex("03 00 00 00 00 00 00 14 00 00 00 00"), out));
        }
    }
}

TEST(ChunkReader, RoundTripsRandomTrafficAtAnySplit)
{
    // The seed is fixed, and the standard defines the output of mt19937, so each run tests the
    // same traffic and a failure can be repeated.
    std::mt19937 rng(42);
    std::vector<Message> messages;
    const std::uint32_t csids[] = {2, 3, 4, 6, 7, 64, 300, 65599};
    std::uint32_t ts[8] = {};
    for (int i = 0; i < 300; ++i) {
        const std::size_t k = rng() % 8;
        // Mostly small steps, sometimes huge jumps (extended timestamps) or steps back.
        const std::uint32_t r = rng() % 20;
        // One draw in 20 jumps ahead by more than 24 bits hold, one goes back by up to 49, and the
        // rest add 0, 20 or 40, which lets deltas repeat. Going back from near 0 wraps to a huge
        // unsigned time, which is a valid timestamp too.
        ts[k] = r == 0 ? ts[k] + 0x01000000 + rng() % 5 : r == 1 ? ts[k] - rng() % 50 : ts[k] + rng() % 3 * 20;
        const std::size_t len = rng() % 4 == 0 ? rng() % 1000 : rng() % 3 * 7;
        // Just types 8 and 9 are used, although chunk stream 2 is among the IDs. Types 1 and 2
        // would make the reader take the filler payload as a chunk size or an abort.
        const std::uint8_t type = rng() % 3 == 0 ? 8 : 9;
        messages.push_back(msg(csids[k], type, k < 4 ? 0 : 1, ts[k], filled(len, static_cast<std::uint8_t>(i))));
    }
    // Size 1 puts a header before each payload byte, 57 does not divide the longer lengths evenly,
    // and 4096 exceeds the longest message of 999 bytes, so nothing is split. Writer and readers
    // are new for each size and are all given it by hand.
    for (std::uint32_t chunkSize : {1u, 57u, 128u, 4096u}) {
        SCOPED_TRACE(chunkSize);
        ChunkWriter w;
        w.setChunkSize(chunkSize);
        Bytes wire;
        for (const auto& m : messages)
            ASSERT_TRUE(w.write(m, wire));
        ChunkReader whole;
        whole.setChunkSize(chunkSize);
        std::vector<Message> out;
        ASSERT_TRUE(whole.feed(wire, out)) << toString(whole.error());
        EXPECT_EQ(out, messages);
        ChunkReader split;
        split.setChunkSize(chunkSize);
        out.clear();
        for (const auto& piece : testutil::randomSplits(wire, chunkSize, 300))
            ASSERT_TRUE(split.feed(piece, out));
        EXPECT_EQ(out, messages);
    }
}
