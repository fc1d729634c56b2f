// AMF0 decoder: never crashes, and what it decodes encodes and decodes back to the same values.
#include <cstdlib>

#include <vexilon/protocol/amf0.h>

#include "amf0nodes.h"
#include "fuzzutil.h"

using namespace vexilon::amf0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DecodeLimits limits;
    limits.maxDepth = 32;
    limits.maxElements = 1u << 14;
    limits.maxStringBytes = 1u << 20;
    vexilon::amf0::Array values;
    DecodeError treeError{}, nodeError{};
    const bool treeOk = decodeAll(ByteView(data, size), values, &treeError, limits);
    // The oracle (a zero-copy reader written on its own) accepts and refuses the same inputs, except that it leaves
    // references unresolved (so it cannot see cycles or reference bombs).
    std::vector<Node> nodes;
    const bool nodesOk = decodeNodes(ByteView(data, size), nodes, &nodeError, limits);
    bool hasReference = false;
    for (const auto& n : nodes)
        hasReference = hasReference || n.type == Value::Type::Reference;
    if (!hasReference && nodeError != DecodeError::BadReference && treeError != DecodeError::BadReference &&
        treeOk != nodesOk)
        std::abort();
    if (!treeOk)
        return 0;
    if (nodesOk && !hasReference) {
        std::size_t top = 0;
        for (std::size_t i = 0; i < nodes.size(); i = nodes[i].end, ++top)
            if (top >= values.size() || (!fuzzutil::hasNaN(values[top]) && !(toValue(nodes, i) == values[top])))
                std::abort();
    }
    Bytes again;
    encodeAll(values, again);
    vexilon::amf0::Array back;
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
