// Chunk reader, session and handshakes on hostile bytes: no crash, no unbounded memory, and a
// failed reader stays failed.
#include <cstdlib>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>

using namespace vexilon::rtmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks how the rest is cut into reads.
    const std::size_t piece = 1 + data[0] % 64;
    const ByteView input(data + 1, size - 1);

    ChunkLimits limits;
    limits.maxChunkSize = 1u << 16;
    limits.maxMessageLength = 1u << 16;
    limits.maxChunkStreams = 8;
    limits.maxBufferedBytes = 1u << 17;

    ChunkReader reader(limits);
    ChunkSession session(limits);
    ClientHandshake client(1, 2);
    ServerHandshake server(3, 4);
    client.start();
    std::vector<Message> out;
    std::size_t held = 0;
    for (std::size_t pos = 0; pos < input.size(); pos += piece) {
        const ByteView part = input.subspan(pos, std::min(piece, input.size() - pos));
        const bool wasFailed = reader.failed();
        if (reader.feed(part, out) && wasFailed)
            std::abort();
        for (const auto& m : out) {
            held += m.payload.size();
            if (m.payload.size() > limits.maxMessageLength)
                std::abort();
        }
        out.clear();
        session.feed(part, out);
        out.clear();
        client.feed(part);
        server.feed(part);
        if (session.output().size() > (1u << 20))
            session.takeOutput();
    }
    (void)held;
    return 0;
}
