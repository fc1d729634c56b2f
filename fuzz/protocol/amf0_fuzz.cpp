// AMF0 decoder: never crashes, and what it decodes encodes and decodes back to the same values.
#include <cstdlib>

#include <vexilon/protocol/amf0.h>

#include "fuzzutil.h"

using namespace vexilon::amf0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DecodeLimits limits;
    limits.maxDepth = 32;
    limits.maxElements = 1u << 14;
    limits.maxStringBytes = 1u << 20;
    std::vector<Value> values;
    if (!decodeAll(ByteView(data, size), values, nullptr, limits))
        return 0;
    Bytes again;
    encodeAll(values, again);
    std::vector<Value> back;
    DecodeLimits roomy;  // resolved references may have grown the tree past the tight limits
    if (!decodeAll(again, back, nullptr, roomy))
        std::abort();
    if (back.size() != values.size())
        std::abort();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!fuzzutil::hasNaN(values[i]) && !(back[i] == values[i]))
            std::abort();
    return 0;
}
