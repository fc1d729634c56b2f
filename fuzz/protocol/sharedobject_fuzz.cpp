// Shared-object message decoder: never crashes, and a decoded message re-encodes to one that
// decodes to the same events.
#include <cstdlib>

#include <vexilon/protocol/messages.h>

#include "fuzzutil.h"

using namespace vexilon;
using namespace vexilon::rtmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    amf0::DecodeLimits limits;
    // Also bounds the stack of hasNaN(), which calls itself once per nesting level.
    limits.maxDepth = 32;
    limits.maxElements = 1u << 14;
    limits.maxStringBytes = 1u << 20;
    SharedObjectMessage so;
    if (decodeSharedObject(amf0::ByteView(data, size), so, nullptr, limits) != MessageError::None)
        return 0;
    for (const auto& e : so.events) {
        // A single NaN ends the run as passed, because the equality check below would fail even
        // after a perfect round trip.
        if (fuzzutil::hasNaN(e.value))
            return 0;
        for (const auto& v : e.values)
            if (fuzzutil::hasNaN(v))
                return 0;
    }
    const Bytes again = encodeSharedObject(so);
    SharedObjectMessage back;
    // The decode comes first, so back is compared only once it has been filled.
    if (decodeSharedObject(amf0::ByteView(again), back) != MessageError::None || !(back == so))
        std::abort();
    return 0;
}
