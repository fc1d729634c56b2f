// The other message decoders (command, data, user control, aggregate) and the FLV parsers.
#include <cstdlib>

#include <vexilon/protocol/flv.h>
#include <vexilon/protocol/messages.h>

using namespace vexilon;
using namespace vexilon::rtmp;

// Nothing decoded has to be meaningful; a run fails only by crashing or by breaking one of the
// abort conditions below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const amf0::ByteView in(data, size);
    amf0::DecodeLimits limits;
    limits.maxDepth = 32;
    limits.maxElements = 1u << 14;
    limits.maxStringBytes = 1u << 20;

    Command c;
    // Only an accepted command is encoded again. The second decode runs with default limits and
    // must succeed, but its fields are not compared with the first.
    if (decodeCommand(in, c, nullptr, limits) == MessageError::None) {
        Command back;
        if (decodeCommand(amf0::ByteView(encodeCommand(c)), back) != MessageError::None)
            std::abort();
    }
    DataMessage d;
    (void)decodeData(in, d, nullptr, limits);
    UserControl uc;
    (void)decodeUserControl(in, uc);

    Message agg;
    agg.type = MessageType::Aggregate;
    // 256 below the 32-bit wrap, so adding 256 or more to it passes through zero.
    agg.timestamp = 0xFFFFFF00u;
    agg.payload.assign(data, data + size);
    std::vector<Message> subs;
    if (decodeAggregate(agg, subs, 256) == MessageError::None) {
        std::size_t total = 0;
        for (const auto& m : subs)
            total += m.payload.size();
        // Sub-message payloads are parts of the body, so together they cannot outgrow it.
        if (total > size)
            std::abort();
    }

    for (auto unit : flv::splitAnnexB(in))
        if (unit.empty() || unit.data() < data || unit.data() + unit.size() > data + size)
            std::abort();
    (void)flv::parseVideoTag(in);
    (void)flv::parseAudioTag(in);
    (void)flv::avcSequenceHeaderFromExtradata(in);
    (void)flv::avcNaluTag(in, flv::FrameType::Key, -1);
    return 0;
}
