// AMF0 encode/decode against librtmp's, and chunk writing/reading throughput.
//   bench_protocol --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Prints Google Benchmark's table, then the ratios ours : librtmp and the chunk rates.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <librtmp/amf.h>

#include <vexilon/protocol/amf0.h>
#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/messages.h>

using namespace vexilon;
using amf0::Value;

namespace {

// ---- The two payloads ----------------------------------------------------------------------

const char* const kDigest = "0123456789abcdef0123456789abcdef";

// Feeds our encoder and, once encoded, both decoders. librtmpEncodeConnect writes the same values
// by hand in the same order, and nothing compares the two, so a field changed here has to be
// changed there too or the encode ratio compares unequal work.
rtmp::Command connectCommand()
{
    rtmp::Command c;
    c.name = "connect";
    c.transactionId = 1;
    c.commandObject = Value::object({
        {"app", Value::string("MobileLiveRoom/800")},
        {"flashVer", Value::string("LNX 9,0,124,2")},
        {"tcUrl", Value::string("rtmp://127.0.0.1:19350/MobileLiveRoom/800")},
        {"fpad", Value::boolean(false)},
        {"capabilities", Value::number(15)},
        {"audioCodecs", Value::number(3191)},
        {"videoCodecs", Value::number(252)},
        {"videoFunction", Value::number(1)},
    });
    c.args = {Value::number(800), Value::string(kDigest), Value::boolean(true), Value::boolean(true),
              Value::string("Android")};
    return c;
}

// Twelve properties in the order librtmpEncodeChat writes them; keep both lists in step. The
// nickname is two characters in UTF-8, six bytes, and that byte count is what goes on the wire as
// its length.
Value chatMessage()
{
    return Value::object({
        {"_userid", Value::number(800)},
        {"_nickname", Value::string("\xe5\xbc\xa0\xe4\xb8\x89")},
        {"_accecpUserid", Value::number(0)},
        {"_acceptnickname", Value::string("")},
        {"_msg", Value::string("hello [img:3] everyone, welcome to the room")},
        {"_isprivatetalk", Value::boolean(false)},
        {"_fontWeight", Value::string("bold")},
        {"_fontStyle", Value::string("")},
        {"_fontTextDecoration", Value::string("")},
        {"_fontColor", Value::number(0xFF0000)},
        {"_fontSize", Value::number(14)},
        {"_time", Value::date(1.7e12, 0)},
    });
}

// ---- librtmp encoders of the same payloads -------------------------------------------------

AVal av(const char* s) { return AVal{const_cast<char*>(s), static_cast<int>(std::strlen(s))}; }

// Writes a property name as AMF0 has it inside an object: a 16-bit big-endian length and the
// bytes, with no type marker. "_time" becomes 00 05 and five letters, seven bytes. Returns the
// position after the name, where the caller puts the value's marker.
char* rtmpNamed(char* p, char* end, const char* name)
{
    p = AMF_EncodeInt16(p, end, static_cast<short>(std::strlen(name)));
    std::memcpy(p, name, std::strlen(name));
    return p + std::strlen(name);
}

// A command body has no outer wrapper: name, transaction number, command object and arguments
// simply follow one another. The whole comes to 283 bytes, which fits the caller's 1024-byte
// buffer. Returns the end of what was written.
char* librtmpEncodeConnect(char* p, char* end)
{
    // Static, so the strlen calls behind these run on the first call only and do not count in
    // every timed iteration. The AVals point at string literals and own nothing.
    static AVal name = av("connect"), app = av("app"), appV = av("MobileLiveRoom/800"),
                flashVer = av("flashVer"), flashVerV = av("LNX 9,0,124,2"), tcUrl = av("tcUrl"),
                tcUrlV = av("rtmp://127.0.0.1:19350/MobileLiveRoom/800"), fpad = av("fpad"),
                caps = av("capabilities"), ac = av("audioCodecs"), vc = av("videoCodecs"),
                vf = av("videoFunction"), digest = av(kDigest), flag = av("Android");
    p = AMF_EncodeString(p, end, &name);
    p = AMF_EncodeNumber(p, end, 1);
    *p++ = AMF_OBJECT;
    p = AMF_EncodeNamedString(p, end, &app, &appV);
    p = AMF_EncodeNamedString(p, end, &flashVer, &flashVerV);
    p = AMF_EncodeNamedString(p, end, &tcUrl, &tcUrlV);
    p = AMF_EncodeNamedBoolean(p, end, &fpad, 0);
    p = AMF_EncodeNamedNumber(p, end, &caps, 15);
    p = AMF_EncodeNamedNumber(p, end, &ac, 3191);
    p = AMF_EncodeNamedNumber(p, end, &vc, 252);
    p = AMF_EncodeNamedNumber(p, end, &vf, 1);
    // An object ends with an empty property name and the end marker. Written as one 24-bit number
    // that is 00 00 09: two bytes of zero name length, then the marker.
    p = AMF_EncodeInt24(p, end, AMF_OBJECT_END);
    p = AMF_EncodeNumber(p, end, 800);
    p = AMF_EncodeString(p, end, &digest);
    p = AMF_EncodeBoolean(p, end, 1);
    p = AMF_EncodeBoolean(p, end, 1);
    p = AMF_EncodeString(p, end, &flag);
    return p;
}

// Unlike the connect body this is a single object value, with no command name before it, to match
// what amf0::encode makes of chatMessage().
char* librtmpEncodeChat(char* p, char* end)
{
    static AVal uid = av("_userid"), nick = av("_nickname"), nickV = av("\xe5\xbc\xa0\xe4\xb8\x89"),
                acc = av("_accecpUserid"), accNick = av("_acceptnickname"), empty = av(""), msg = av("_msg"),
                msgV = av("hello [img:3] everyone, welcome to the room"), priv = av("_isprivatetalk"),
                weight = av("_fontWeight"), bold = av("bold"), style = av("_fontStyle"),
                deco = av("_fontTextDecoration"), color = av("_fontColor"), size = av("_fontSize");
    *p++ = AMF_OBJECT;
    p = AMF_EncodeNamedNumber(p, end, &uid, 800);
    p = AMF_EncodeNamedString(p, end, &nick, &nickV);
    p = AMF_EncodeNamedNumber(p, end, &acc, 0);
    p = AMF_EncodeNamedString(p, end, &accNick, &empty);
    p = AMF_EncodeNamedString(p, end, &msg, &msgV);
    p = AMF_EncodeNamedBoolean(p, end, &priv, 0);
    p = AMF_EncodeNamedString(p, end, &weight, &bold);
    p = AMF_EncodeNamedString(p, end, &style, &empty);
    p = AMF_EncodeNamedString(p, end, &deco, &empty);
    p = AMF_EncodeNamedNumber(p, end, &color, 0xFF0000);
    p = AMF_EncodeNamedNumber(p, end, &size, 14);
    // librtmp has no date encoder: marker, the number's eight bytes, zero time zone.
    p = rtmpNamed(p, end, "_time");
    // AMF_EncodeNumber puts the number marker in front of the eight-byte big-endian double. The
    // scratch array takes all nine bytes so that the marker can be left behind and the date marker
    // used in its place; a date is then 1 + 8 + 2 = 11 bytes.
    char num[9];
    AMF_EncodeNumber(num, num + sizeof num, 1.7e12);
    *p++ = AMF_DATE;
    std::memcpy(p, num + 1, 8);
    p += 8;
    p = AMF_EncodeInt16(p, end, 0);
    p = AMF_EncodeInt24(p, end, AMF_OBJECT_END);
    return p;
}

// ---- AMF0 benchmarks -----------------------------------------------------------------------

void BM_ConnectEncode_Ours(benchmark::State& state)
{
    // The command is built before the loop, so only encoding is timed, not the building of the
    // Value tree. librtmp's side likewise has its strings ready.
    const rtmp::Command c = connectCommand();
    amf0::Bytes out;
    for (auto _ : state) {
        out.clear();
        rtmp::encodeCommand(c, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ConnectEncode_Ours);

void BM_ConnectEncode_Librtmp(benchmark::State& state)
{
    char buf[1024];
    for (auto _ : state) {
        char* end = librtmpEncodeConnect(buf, buf + sizeof buf);
        benchmark::DoNotOptimize(end);
        // DoNotOptimize(end) covers only the pointer; this makes the compiler treat the bytes in
        // buf as read, so the stores count as needed work.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConnectEncode_Librtmp);

void BM_ConnectDecode_Ours(benchmark::State& state)
{
    const amf0::Bytes wire = rtmp::encodeCommand(connectCommand());
    for (auto _ : state) {
        // Declared inside the loop so that building the result and freeing it are both timed, as
        // AMF_Reset is inside librtmp's loop.
        rtmp::Command c;
        const auto err = rtmp::decodeCommand(amf0::ByteView(wire), c);
        benchmark::DoNotOptimize(err);
        benchmark::DoNotOptimize(c.args.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ConnectDecode_Ours);
// Reads bytes made by our encoder, not by librtmpEncodeConnect, so both decoders work on identical
// input.
void BM_ConnectDecode_Librtmp(benchmark::State& state)
{
    const amf0::Bytes wire = rtmp::encodeCommand(connectCommand());
    for (auto _ : state) {
        AMFObject obj;
        // The last argument, 0, says that the values carry no names, which lets librtmp take a
        // whole command body as one object of unnamed properties. Its decoded strings point into
        // wire, so wire has to outlive obj.
        const int n = AMF_Decode(&obj, reinterpret_cast<const char*>(wire.data()), static_cast<int>(wire.size()), 0);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(obj.o_props);
        // Frees the property arrays, nested ones included. Without it every iteration would leak,
        // and the cost of freeing would be missing from librtmp's time.
        AMF_Reset(&obj);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ConnectDecode_Librtmp);

void BM_ChatEncode_Ours(benchmark::State& state)
{
    const Value v = chatMessage();
    amf0::Bytes out;
    for (auto _ : state) {
        out.clear();
        amf0::encode(v, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ChatEncode_Ours);

void BM_ChatEncode_Librtmp(benchmark::State& state)
{
    char buf[1024];
    for (auto _ : state) {
        char* end = librtmpEncodeChat(buf, buf + sizeof buf);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChatEncode_Librtmp);

void BM_ChatDecode_Ours(benchmark::State& state)
{
    const amf0::Bytes wire = amf0::encode(chatMessage());
    for (auto _ : state) {
        // A new Decoder each time, so that every iteration starts at the first byte of wire.
        amf0::Decoder d{amf0::ByteView(wire)};
        Value v;
        const bool ok = d.next(v);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(v.properties().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ChatDecode_Ours);
void BM_ChatDecode_Librtmp(benchmark::State& state)
{
    const amf0::Bytes wire = amf0::encode(chatMessage());
    for (auto _ : state) {
        AMFObject obj;
        // The body is one object value, so obj ends up with a single unnamed property that holds
        // the chat object, and AMF_Reset has to go down into it.
        const int n = AMF_Decode(&obj, reinterpret_cast<const char*>(wire.data()), static_cast<int>(wire.size()), 0);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(obj.o_props);
        AMF_Reset(&obj);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ChatDecode_Librtmp);

// ---- Chunk stream --------------------------------------------------------------------------

constexpr std::size_t kVideoSize = 64 * 1024;
// 16 messages of 64 KiB make 1 MiB of payload per iteration, in the chunk benchmarks and in
// BM_Memcpy alike.
constexpr int kBatch = 16;  // messages per iteration

// Calls differ in the timestamp only; the payload is a fixed pattern (byte 9 is 279 mod 256 = 23).
// BM_ChunkRead needs this: its batches can be equal byte for byte only if the payloads are.
rtmp::Message videoMessage(std::uint32_t ts)
{
    rtmp::Message m;
    m.csid = rtmp::ChunkStreamId::Video;
    m.type = rtmp::MessageType::Video;
    m.streamId = 1;
    m.timestamp = ts;
    m.payload.resize(kVideoSize);
    for (std::size_t i = 0; i < m.payload.size(); ++i)
        m.payload[i] = static_cast<std::uint8_t>(i * 31);
    return m;
}

void BM_ChunkWrite(benchmark::State& state)
{
    const auto chunkSize = static_cast<std::uint32_t>(state.range(0));
    rtmp::ChunkWriter w;
    w.setChunkSize(chunkSize);
    rtmp::Message m = videoMessage(0);
    amf0::Bytes out;
    // Room for a whole batch, so the buffer need not grow while timed: per message the payload,
    // one header byte per chunk and 64 bytes to spare. With 128-byte chunks that is 65536 + 512 +
    // 64 = 66112 bytes, times 16.
    out.reserve(kBatch * (kVideoSize + kVideoSize / chunkSize + 64));
    std::uint32_t ts = 0;
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < kBatch; ++i) {
            // The timestamp runs on across iterations in steps of 40, so the difference between
            // neighbouring messages stays constant and the writer can keep using its compressed
            // headers. Starting again at 0 per batch would break that.
            m.timestamp = ts += 40;
            w.write(m, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch * kVideoSize);
}
BENCHMARK(BM_ChunkWrite)->Arg(128)->Arg(4096);

// Writes three batches on one chunk stream, with timestamps 0 to 600, 640 to 1240 and 1280 to
// 1880. The first brings the reader into step, the second is replayed in the timed loop, and the
// third only proves that the second can be replayed.
void BM_ChunkRead(benchmark::State& state)
{
    const auto chunkSize = static_cast<std::uint32_t>(state.range(0));
    rtmp::ChunkWriter w;
    w.setChunkSize(chunkSize);
    // A long run of messages written once; the reader is fed it in 64 KiB reads, as from a socket.
    amf0::Bytes wire;
    for (int i = 0; i < kBatch; ++i)
        w.write(videoMessage(static_cast<std::uint32_t>(i * 40)), wire);
    // Continue the same chunk stream: every further batch uses the same compressed headers.
    amf0::Bytes steady;
    for (int i = 0; i < kBatch; ++i)
        w.write(videoMessage(static_cast<std::uint32_t>((kBatch + i) * 40)), steady);
    amf0::Bytes next;
    for (int i = 0; i < kBatch; ++i)
        w.write(videoMessage(static_cast<std::uint32_t>((2 * kBatch + i) * 40)), next);
    // Equal batches show that the headers carry time differences, not absolute times, so steady
    // may follow itself any number of times. SkipWithError does not return; it keeps the timed
    // loop from running.
    if (next != steady)
        state.SkipWithError("batches differ");
    rtmp::ChunkReader r;
    r.setChunkSize(chunkSize);
    std::vector<rtmp::Message> out;
    // Untimed, but needed: the compressed headers in steady refer to fields the reader learns from
    // the first batch. The 16 messages it yields are dropped so that the count below covers timed
    // ones only.
    r.feed(wire, out);
    out.clear();
    std::size_t messages = 0;
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < steady.size(); pos += 65536) {
            const std::size_t n = std::min<std::size_t>(65536, steady.size() - pos);
            // A message with its headers is longer than 64 KiB, so no single read holds a whole
            // one and the reader has to carry a partial message from one feed to the next.
            r.feed(amf0::ByteView(steady.data() + pos, n), out);
        }
        messages += out.size();
        // Clearing inside the loop counts the release of the payloads as part of reading, as
        // BM_Memcpy counts the release of its copies.
        out.clear();
    }
    // Each iteration must yield exactly 16 messages. Otherwise the run is marked as an error, and
    // RatioReporter leaves it out instead of quoting a rate for a broken read.
    if (r.failed() || messages != static_cast<std::size_t>(state.iterations()) * kBatch)
        state.SkipWithError("reader lost messages");
    // Payload bytes only, chunk headers left out, so that the rate can be set directly against
    // BM_Memcpy's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch * kVideoSize);
}
BENCHMARK(BM_ChunkRead)->Arg(128)->Arg(4096);

// The same, with input that is not in any cache: 64 copies of the batch (64 MiB, past the
// last-level cache) are read in turn, as bytes fresh from the socket would be.
constexpr int kColdCopies = 64;

void BM_ChunkReadCold(benchmark::State& state)
{
    const auto chunkSize = static_cast<std::uint32_t>(state.range(0));
    rtmp::ChunkWriter w;
    w.setChunkSize(chunkSize);
    amf0::Bytes first, steady;
    for (int i = 0; i < kBatch; ++i)
        w.write(videoMessage(static_cast<std::uint32_t>(i * 40)), first);
    for (int i = 0; i < kBatch; ++i)
        w.write(videoMessage(static_cast<std::uint32_t>((kBatch + i) * 40)), steady);
    // Equal contents at separate addresses: the reader sees the same continuing stream as in
    // BM_ChunkRead, while the processor has to fetch different memory. That the batch can be
    // repeated is checked there, not here.
    std::vector<amf0::Bytes> copies(kColdCopies, steady);
    rtmp::ChunkReader r;
    r.setChunkSize(chunkSize);
    std::vector<rtmp::Message> out;
    r.feed(first, out);
    out.clear();
    std::size_t messages = 0, copy = 0;
    for (auto _ : state) {
        const amf0::Bytes& in = copies[copy++ % kColdCopies];
        for (std::size_t pos = 0; pos < in.size(); pos += 65536)
            r.feed(amf0::ByteView(in.data() + pos, std::min<std::size_t>(65536, in.size() - pos)), out);
        messages += out.size();
        out.clear();
    }
    if (r.failed() || messages != static_cast<std::size_t>(state.iterations()) * kBatch)
        state.SkipWithError("reader lost messages");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch * kVideoSize);
}
BENCHMARK(BM_ChunkReadCold)->Arg(128)->Arg(4096);

// The anchor: memcpy of the same bytes into a fresh buffer per message, warm (1 MiB, in
// cache) and cold (64 MiB read in turn). A reader cannot beat copying its payloads out.
void BM_Memcpy(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    const std::size_t bytes = kBatch * kVideoSize;
    // Warm has one buffer, so the modulo below always gives index 0; cold steps through 64 of
    // them, as BM_ChunkReadCold does.
    std::vector<amf0::Bytes> copies(cold ? kColdCopies : 1, amf0::Bytes(bytes, 7));
    std::size_t copy = 0;
    for (auto _ : state) {
        const amf0::Bytes& in = copies[copy++ % copies.size()];
        for (int i = 0; i < kBatch; ++i) {
            // The range constructor allocates and copies one message's worth: i = 2 takes bytes
            // 131072 to 196607. The copy is freed at the end of each pass.
            amf0::Bytes payload(in.begin() + std::ptrdiff_t(i * kVideoSize),
                                in.begin() + std::ptrdiff_t((i + 1) * kVideoSize));
            benchmark::DoNotOptimize(payload.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch * kVideoSize);
}
// ArgName turns the run names into BM_Memcpy/cold:0 and BM_Memcpy/cold:1, the strings main looks
// up.
BENCHMARK(BM_Memcpy)->ArgName("cold")->Arg(0)->Arg(1);

// Collects results to print the comparisons after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the figures, then hands the runs to the base class, which prints the table. Under
    // repetitions the single runs are stored first and the median, arriving later under the same
    // run name, overwrites them.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.error_occurred)
                continue;
            // With --benchmark_repetitions the medians stand for their benchmark.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const std::string name = r.run_name.str();
            // Time per iteration in the benchmark's unit. main prints it as ns, which holds
            // because nanoseconds are the default and no registration here sets another unit.
            times[name] = r.GetAdjustedRealTime();
            // The counter exists only where SetBytesProcessed was called, so the encode benchmarks
            // get a time but no rate. The library bases it on CPU time by default, while times
            // holds real time.
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                rates[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Both maps are keyed by run name with its arguments, such as BM_ChunkRead/128.
    std::map<std::string, double> times;
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv; anything still left is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    // Returns when all selected benchmarks have run, so the maps are complete before the
    // comparisons are printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours vs librtmp (speed-up = librtmp time / our time; goal for decode: >= 2.0)\n");
    // Prints nothing unless both sides ran, so a filtered run just has fewer lines. A renamed
    // benchmark drops out in the same silent way. With 300 ns for ours and 900 ns for librtmp it
    // prints 3.00x.
    auto ratio = [&](const std::string& ours, const std::string& theirs, const char* label) {
        if (reporter.times.count(ours) && reporter.times.count(theirs))
            std::printf("  %-26s ours %8.1f ns  librtmp %8.1f ns  speed-up %.2fx\n", label, reporter.times[ours],
                        reporter.times[theirs], reporter.times[theirs] / reporter.times[ours]);
    };
    ratio("BM_ConnectEncode_Ours", "BM_ConnectEncode_Librtmp", "connect encode");
    ratio("BM_ConnectDecode_Ours", "BM_ConnectDecode_Librtmp", "connect decode (Value tree)");
    ratio("BM_ChatEncode_Ours", "BM_ChatEncode_Librtmp", "chat encode");
    ratio("BM_ChatDecode_Ours", "BM_ChatDecode_Librtmp", "chat decode (Value tree)");
    std::printf("chunk stream, 64 KiB video messages (goal for reading: > 1 GB/s; memcpy is the anchor)\n");
    for (const char* name : {"BM_ChunkWrite/128", "BM_ChunkWrite/4096", "BM_ChunkRead/128", "BM_ChunkRead/4096",
                             "BM_Memcpy/cold:0", "BM_ChunkReadCold/128", "BM_ChunkReadCold/4096", "BM_Memcpy/cold:1"})
        if (reporter.rates.count(name))
            std::printf("  %-24s %8.2f GB/s\n", name, reporter.rates[name] / 1e9);
    // The reader's rate as a percentage of plain copying: 6 GB/s beside 8 GB/s prints 75 %. Each
    // reader is set against the memcpy run with the same cache conditions, warm with warm and cold
    // with cold.
    auto share = [&](const char* reader, const char* anchor) {
        if (reporter.rates.count(reader) && reporter.rates.count(anchor))
            std::printf("  %-24s %5.0f %% of %s\n", reader, 100 * reporter.rates[reader] / reporter.rates[anchor], anchor);
    };
    share("BM_ChunkRead/4096", "BM_Memcpy/cold:0");
    share("BM_ChunkReadCold/4096", "BM_Memcpy/cold:1");
    benchmark::Shutdown();
    return 0;
}
