/*
 * Reads AMF0 bytes into a flat vector of nodes, parents before their children, instead of a tree.
 * Each node's end is the index just past its last descendant, so a walk over siblings jumps from a
 * node to nodes[i].end. Names and texts are views into the input, which must outlive the nodes.
 * decodeNodes fills the vector through NodeReader; findChild and toValue then walk it by the same
 * end links, and toValue copies the strings into a tree of its own.
 */
#include "amf0nodes.h"

#include <bit>
#include <cstring>

namespace vexilon::amf0 {

namespace {

constexpr std::uint8_t m(Marker k) { return static_cast<std::uint8_t>(k); }
// AMF0 integers are big-endian: the bytes 01 02 read as 0x0102, which is 258.
std::uint16_t rdU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t rdU32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A cursor over the input that appends to the caller's vector. The reading methods return false on
// failure with the reason in error, and the cursor is then of no further use, as nothing is rolled
// back.
class NodeReader {
public:
    // complexBefore: complex values already read before this input (references may name them).
    NodeReader(ByteView in, std::vector<Node>& nodes, DecodeLimits limits, std::size_t complexBefore = 0)
        : begin_(in.data()), p_(in.data()), end_(in.data() + in.size()), nodes_(nodes), limits_(limits),
          complexSeen_(complexBefore) {}

    std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }
    std::size_t elements() const { return elements_; }

    DecodeError error = DecodeError::None;

    bool atEnd() const { return p_ >= end_; }

    // Appends the node of one value and, through recursion, those of everything inside it. depth
    // is the number of containers around the value, 0 at the top level.
    bool value(std::string_view name, std::size_t depth)
    {
        if (p_ >= end_)
            return fail(DecodeError::Truncated);
        // end is stored in 32 bits, so the vector may not grow past what it can hold.
        if (nodes_.size() >= 0xFFFFFFFFu)
            return fail(DecodeError::TooLarge);
        const auto offset = static_cast<std::uint32_t>(p_ - begin_);
        const std::uint8_t marker = *p_++;
        const std::size_t at = nodes_.size();
        nodes_.emplace_back();
        nodes_[at].name = name;
        nodes_[at].offset = offset;
        // This reference lasts only until the vector grows. Once nested values have been read, the
        // node must be reached as nodes_[at] again, which is why close and properties take the
        // index.
        Node& n = nodes_[at];
        switch (static_cast<Marker>(marker)) {
        case Marker::Number:
            n.type = Value::Type::Number;
            return number(n.number) && close(at);
        case Marker::Boolean:
            if (end_ - p_ < 1)
                return fail(DecodeError::Truncated);
            n.type = Value::Type::Boolean;
            n.number = *p_++ != 0 ? 1 : 0;
            return close(at);
        case Marker::String:
            n.type = Value::Type::String;
            return text(n.text, false) && close(at);
        case Marker::LongString:
            n.type = Value::Type::String;
            return text(n.text, true) && close(at);
        case Marker::XmlDocument:
            n.type = Value::Type::XmlDocument;
            return text(n.text, true) && close(at);
        case Marker::Null:
            n.type = Value::Type::Null;
            return close(at);
        case Marker::Undefined:
            n.type = Value::Type::Undefined;
            return close(at);
        case Marker::Unsupported:
            n.type = Value::Type::Unsupported;
            return close(at);
        case Marker::Date:
            n.type = Value::Type::Date;
            if (!number(n.number))
                return false;
            if (end_ - p_ < 2)
                return fail(DecodeError::Truncated);
            n.timeZone = static_cast<std::int16_t>(rdU16(p_));
            p_ += 2;
            return close(at);
        case Marker::Reference:
            n.type = Value::Type::Reference;
            if (end_ - p_ < 2)
                return fail(DecodeError::Truncated);
            n.index = rdU16(p_);
            p_ += 2;
            // Containers are numbered from 0 in the order they start, so with one seen, index 0
            // passes and 1 fails. An enclosing container is already counted, so a value may refer
            // to its own parent; the index is kept unresolved.
            if (n.index >= complexSeen_)
                return fail(DecodeError::BadReference);
            return close(at);
        case Marker::Object:
        case Marker::EcmaArray:
        case Marker::TypedObject:
            // With maxDepth 32, containers at depths 0 to 31 are read and one at depth 32 is
            // refused, which also bounds the recursion.
            if (depth >= limits_.maxDepth)
                return fail(DecodeError::TooDeep);
            // Counted before the contents are read, so a container's number comes before those of
            // the containers inside it.
            ++complexSeen_;
            if (marker == m(Marker::EcmaArray)) {
                if (end_ - p_ < 4)
                    return fail(DecodeError::Truncated);
                p_ += 4;  // count: a hint only
                n.type = Value::Type::EcmaArray;
            } else if (marker == m(Marker::TypedObject)) {
                n.type = Value::Type::TypedObject;
                if (!text(n.text, false))
                    return false;
            } else {
                n.type = Value::Type::Object;
            }
            return properties(at, depth + 1) && close(at);
        case Marker::StrictArray: {
            if (depth >= limits_.maxDepth)
                return fail(DecodeError::TooDeep);
            ++complexSeen_;
            n.type = Value::Type::StrictArray;
            if (end_ - p_ < 4)
                return fail(DecodeError::Truncated);
            const std::uint32_t count = rdU32(p_);
            p_ += 4;
            // Each element takes at least its marker byte, so a count of 5 with 3 bytes left
            // cannot be met and fails before any element is read.
            if (count > static_cast<std::size_t>(end_ - p_))
                return fail(DecodeError::Truncated);
            // Compares with the room left rather than adding, so a huge count cannot wrap the sum.
            // With a limit of 10 and 8 used, 2 more pass and 3 fail.
            if (count > limits_.maxElements - std::min(elements_, limits_.maxElements))
                return fail(DecodeError::TooLarge);
            elements_ += count;
            nodes_[at].children = count;
            for (std::uint32_t i = 0; i < count; ++i)
                if (!value({}, depth + 1))
                    return false;
            return close(at);
        }
        case Marker::AvmPlusObject:
            return fail(DecodeError::Amf3Unsupported);
        // These markers start no value that can be read here, so they end in BadMarker just as
        // unknown bytes do.
        case Marker::MovieClip:
        case Marker::ObjectEnd:
        case Marker::RecordSet:
            break;
        }
        return fail(DecodeError::BadMarker);
    }

private:
    bool fail(DecodeError e)
    {
        error = e;
        return false;
    }
    bool close(std::size_t at)
    {
        // Called once all descendants are in the vector. A leaf at index 4 gets end 5; an object
        // at 0 holding two numbers gets 3.
        nodes_[at].end = static_cast<std::uint32_t>(nodes_.size());
        return true;
    }
    bool number(double& d)
    {
        if (end_ - p_ < 8)
            return fail(DecodeError::Truncated);
        std::uint64_t bits;
        // Copied rather than read through a cast pointer, since the eight bytes may lie at any
        // alignment. They are big-endian, hence the swap on little-endian machines.
        std::memcpy(&bits, p_, 8);
        if constexpr (std::endian::native == std::endian::little)
            bits = __builtin_bswap64(bits);
        d = std::bit_cast<double>(bits);
        p_ += 8;
        return true;
    }
    bool text(std::string_view& t, bool longForm)
    {
        std::size_t len;
        if (longForm) {
            if (end_ - p_ < 4)
                return fail(DecodeError::Truncated);
            len = rdU32(p_);
            p_ += 4;
        } else {
            if (end_ - p_ < 2)
                return fail(DecodeError::Truncated);
            len = rdU16(p_);
            p_ += 2;
        }
        // The limit is tested before the remaining input, so an over-long length reports TooLarge
        // even when the bytes are missing as well.
        if (len > limits_.maxStringBytes)
            return fail(DecodeError::TooLarge);
        if (len > static_cast<std::size_t>(end_ - p_))
            return fail(DecodeError::Truncated);
        t = std::string_view(reinterpret_cast<const char*>(p_), len);
        p_ += len;
        return true;
    }
    bool properties(std::size_t at, std::size_t depth)
    {
        std::uint32_t count = 0;
        for (;;) {
            // Three bytes are the least that can follow: the end mark, or a property with an empty
            // name (two length bytes) and a value of one marker byte.
            if (end_ - p_ < 3)
                return fail(DecodeError::Truncated);
            // The end is an empty name followed by the ObjectEnd marker. An empty name before
            // another marker is an ordinary property.
            if (p_[0] == 0 && p_[1] == 0 && p_[2] == m(Marker::ObjectEnd)) {
                p_ += 3;
                nodes_[at].children = count;
                return true;
            }
            // Properties and array elements share this one budget across the whole input;
            // top-level values do not count towards it.
            if (++elements_ > limits_.maxElements)
                return fail(DecodeError::TooLarge);
            std::string_view name;
            if (!text(name, false) || !value(name, depth))
                return false;
            ++count;
        }
    }

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::vector<Node>& nodes_;
    DecodeLimits limits_;
    std::size_t elements_ = 0;
    std::size_t complexSeen_ = 0;
};

}  // namespace

// Reads values until the input ends, so empty input succeeds with no nodes. On failure the vector
// keeps what was read so far, including containers whose end was never set, so it must not be
// walked.
bool decodeNodes(ByteView input, std::vector<Node>& nodes, DecodeError* error, DecodeLimits limits)
{
    nodes.clear();
    NodeReader r(input, nodes, limits);
    while (!r.atEnd()) {
        if (!r.value({}, 0)) {
            if (error)
                *error = r.error;
            return false;
        }
    }
    if (error)
        *error = DecodeError::None;
    return true;
}

// Looks at direct children only and returns the first match when a name occurs twice. The pointer
// goes into the vector and lasts as long as its elements stay in place.
const Node* findChild(const std::vector<Node>& nodes, std::size_t parent, std::string_view name)
{
    if (parent >= nodes.size())
        return nullptr;
    const Node& p = nodes[parent];
    if (p.type != Value::Type::Object && p.type != Value::Type::EcmaArray && p.type != Value::Type::TypedObject)
        return nullptr;
    // The first child directly follows its parent. Going on from each child's end skips its
    // descendants, so a nested property of the same name is not found.
    for (std::size_t i = parent + 1; i < p.end; i = nodes[i].end)
        if (nodes[i].name == name)
            return &nodes[i];
    return nullptr;
}

// Builds the value at one index with everything below it. References keep their index and are not
// followed; an index outside the vector gives a default Value.
Value toValue(const std::vector<Node>& nodes, std::size_t at)
{
    if (at >= nodes.size())
        return Value{};
    const Node& n = nodes[at];
    switch (n.type) {
    case Value::Type::Undefined: return Value::undefined();
    case Value::Type::Null: return Value::null();
    case Value::Type::Unsupported: return Value::unsupported();
    case Value::Type::Number: return Value::number(n.number);
    case Value::Type::Boolean: return Value::boolean(n.number != 0);
    case Value::Type::Date: return Value::date(n.number, n.timeZone);
    case Value::Type::String: return Value::string(std::string(n.text));
    case Value::Type::XmlDocument: return Value::xmlDocument(std::string(n.text));
    case Value::Type::Reference: return Value::reference(n.index);
    case Value::Type::StrictArray: {
        Array items;
        items.reserve(n.children);
        for (std::size_t i = at + 1; i < n.end; i = nodes[i].end)
            items.push_back(toValue(nodes, i));
        return Value::strictArray(std::move(items));
    }
    case Value::Type::Object:
    case Value::Type::EcmaArray:
    case Value::Type::TypedObject: {
        Properties props;
        props.reserve(n.children);
        for (std::size_t i = at + 1; i < n.end; i = nodes[i].end)
            props.emplace_back(std::string(nodes[i].name), toValue(nodes, i));
        if (n.type == Value::Type::Object)
            return Value::object(std::move(props));
        if (n.type == Value::Type::EcmaArray)
            return Value::ecmaArray(std::move(props));
        // For a typed object, text holds the class name that was read ahead of its properties.
        return Value::typedObject(std::string(n.text), std::move(props));
    }
    }
    return Value{};
}


}  // namespace vexilon::amf0
