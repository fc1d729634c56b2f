#pragma once
// A second AMF0 reader, written independently of the codec in protocol/: it reads a body into
// a flat list of nodes without copying (texts point into the input). The product decodes with
// amf0::Decoder only; this reader is the fuzzers' differential oracle, which must accept and
// refuse the same inputs and read the same values.

#include <string_view>
#include <vector>

#include <vexilon/protocol/amf0.h>

namespace vexilon::amf0 {

// One value of a body read without copying: texts point into the input, which must outlive
// the nodes. The values of a body form one flat pre-order list; a value with children (object,
// ECMA array, typed object, strict array) is followed by them, and `end` is the index just past
// its last descendant. References stay unresolved (Type::Reference with `index`).
struct Node {
    Value::Type type = Value::Type::Undefined;
    std::int16_t timeZone = 0;     // date
    std::uint32_t end = 0;         // index past this node's subtree
    std::uint32_t children = 0;    // direct children (properties or elements)
    std::uint16_t index = 0;       // reference
    std::uint32_t offset = 0;      // where the value's marker is in the input
    double number = 0;             // number, boolean (0/1), date ms
    std::string_view name;         // property name, when the parent has named properties
    std::string_view text;         // string, long string, XML, class name of a typed object
};

// Reads every value of input into nodes (cleared first; its capacity is kept, so a reused
// vector makes decoding allocation-free). Same checks and limits as Decoder; false on error.
bool decodeNodes(ByteView input, std::vector<Node>& nodes, DecodeError* error = nullptr,
                 DecodeLimits limits = {});
// The direct child of nodes[parent] with that property name, or nullptr.
const Node* findChild(const std::vector<Node>& nodes, std::size_t parent, std::string_view name);
// Copies the subtree at nodes[at] into a Value (references stay unresolved).
Value toValue(const std::vector<Node>& nodes, std::size_t at);

}  // namespace vexilon::amf0
