#include <vexilon/protocol/amf0.h>

#include <bit>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace vexilon::amf0 {

namespace {

constexpr std::uint8_t m(Marker k) { return static_cast<std::uint8_t>(k); }

// Room for n more bytes at the end of out; returns where they start.
inline std::uint8_t* grow(Bytes& out, std::size_t n)
{
    const std::size_t at = out.size();
    if (out.capacity() - at < n)
        out.reserve(std::max(at + n, 2 * out.capacity()));
    out.resize(at + n);
    return out.data() + at;
}

inline std::uint8_t* wrU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
    return p + 2;
}

inline std::uint8_t* wrU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
    return p + 4;
}

inline std::uint8_t* wrDouble(std::uint8_t* p, double d)
{
    auto bits = std::bit_cast<std::uint64_t>(d);
    if constexpr (std::endian::native == std::endian::little)
        bits = __builtin_bswap64(bits);
    std::memcpy(p, &bits, 8);
    return p + 8;
}


// Property names and class names have a 16-bit length: longer ones cannot be expressed and
// are cut (they never occur in this system's own data).
inline std::string_view shortText(std::string_view s) { return s.size() > 0xFFFF ? s.substr(0, 0xFFFF) : s; }

// Encoding is two passes: the exact size first, then the bytes written without checks.
std::size_t encodedSize(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
    case Value::Type::Unsupported:
        return 1;
    case Value::Type::Number:
        return 9;
    case Value::Type::Boolean:
        return 2;
    case Value::Type::Reference:
        return 3;
    case Value::Type::Date:
        return 11;
    case Value::Type::String:
        return (v.className().size() <= 0xFFFF ? 3 : 5) + v.className().size();
    case Value::Type::XmlDocument:
        return 5 + v.className().size();
    case Value::Type::StrictArray: {
        std::size_t n = 5;
        for (const auto& e : v.elements())
            n += encodedSize(e);
        return n;
    }
    case Value::Type::Object:
    case Value::Type::EcmaArray:
    case Value::Type::TypedObject: {
        std::size_t n = v.type() == Value::Type::Object ? 1 + 3 : 5 + 3;
        if (v.type() == Value::Type::TypedObject)
            n = 1 + 2 + shortText(v.className()).size() + 3;
        for (const auto& [name, value] : v.properties())
            n += 2 + shortText(name).size() + encodedSize(value);
        return n;
    }
    }
    return 1;
}

inline std::uint8_t* wrText(std::uint8_t* p, std::string_view s)
{
    if (!s.empty())
        std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

inline std::uint8_t* wrShort(std::uint8_t* p, std::string_view s)
{
    s = shortText(s);
    return wrText(wrU16(p, static_cast<std::uint32_t>(s.size())), s);
}

std::uint8_t* write(const Value& v, std::uint8_t* p);

std::uint8_t* writeProperties(const Properties& props, std::uint8_t* p)
{
    for (const auto& [name, value] : props)
        p = write(value, wrShort(p, name));
    p[0] = 0;
    p[1] = 0;
    p[2] = m(Marker::ObjectEnd);
    return p + 3;
}

std::uint8_t* write(const Value& v, std::uint8_t* p)
{
    switch (v.type()) {
    case Value::Type::Undefined:
        *p = m(Marker::Undefined);
        return p + 1;
    case Value::Type::Null:
        *p = m(Marker::Null);
        return p + 1;
    case Value::Type::Unsupported:
        *p = m(Marker::Unsupported);
        return p + 1;
    case Value::Type::Number:
        *p = m(Marker::Number);
        return wrDouble(p + 1, v.toNumber());
    case Value::Type::Boolean:
        p[0] = m(Marker::Boolean);
        p[1] = v.toBoolean() ? 1 : 0;
        return p + 2;
    case Value::Type::String: {
        const std::string& s = v.className();  // the text
        if (s.size() <= 0xFFFF) {
            *p = m(Marker::String);
            return wrText(wrU16(p + 1, static_cast<std::uint32_t>(s.size())), s);
        }
        *p = m(Marker::LongString);
        return wrText(wrU32(p + 1, static_cast<std::uint32_t>(s.size())), s);
    }
    case Value::Type::XmlDocument:
        *p = m(Marker::XmlDocument);
        return wrText(wrU32(p + 1, static_cast<std::uint32_t>(v.className().size())), v.className());
    case Value::Type::Object:
        *p = m(Marker::Object);
        return writeProperties(v.properties(), p + 1);
    case Value::Type::EcmaArray:
        *p = m(Marker::EcmaArray);
        return writeProperties(v.properties(), wrU32(p + 1, static_cast<std::uint32_t>(v.properties().size())));
    case Value::Type::TypedObject:
        *p = m(Marker::TypedObject);
        return writeProperties(v.properties(), wrShort(p + 1, v.className()));
    case Value::Type::StrictArray:
        *p = m(Marker::StrictArray);
        p = wrU32(p + 1, static_cast<std::uint32_t>(v.elements().size()));
        for (const auto& e : v.elements())
            p = write(e, p);
        return p;
    case Value::Type::Date:
        *p = m(Marker::Date);
        return wrU16(wrDouble(p + 1, v.dateMs()), static_cast<std::uint16_t>(v.dateTimeZone()));
    case Value::Type::Reference:
        *p = m(Marker::Reference);
        return wrU16(p + 1, v.referenceIndex());
    }
    return p;
}

std::uint16_t rdU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t rdU32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// ---- Value -------------------------------------------------------------------------------

Value Value::null() { Value v; v.type_ = Type::Null; return v; }
Value Value::number(double d) { Value v; v.type_ = Type::Number; v.number_ = d; return v; }
Value Value::boolean(bool b) { Value v; v.type_ = Type::Boolean; v.number_ = b ? 1 : 0; return v; }
Value Value::string(std::string s) { Value v; v.type_ = Type::String; v.text_ = std::move(s); return v; }
Value Value::object(Properties props) { Value v; v.type_ = Type::Object; v.props_ = std::move(props); return v; }
Value Value::ecmaArray(Properties props) { Value v; v.type_ = Type::EcmaArray; v.props_ = std::move(props); return v; }
Value Value::strictArray(Array items) { Value v; v.type_ = Type::StrictArray; v.items_ = std::move(items); return v; }
Value Value::date(double ms, std::int16_t tz)
{
    Value v;
    v.type_ = Type::Date;
    v.number_ = ms;
    v.timeZone_ = tz;
    return v;
}
Value Value::xmlDocument(std::string xml) { Value v; v.type_ = Type::XmlDocument; v.text_ = std::move(xml); return v; }
Value Value::typedObject(std::string className, Properties props)
{
    Value v;
    v.type_ = Type::TypedObject;
    v.text_ = std::move(className);
    v.props_ = std::move(props);
    return v;
}
Value Value::reference(std::uint16_t index) { Value v; v.type_ = Type::Reference; v.number_ = index; return v; }
Value Value::unsupported() { Value v; v.type_ = Type::Unsupported; return v; }

double Value::toNumber(double fallback) const
{
    return type_ == Type::Number ? number_ : fallback;
}

bool Value::toBoolean(bool fallback) const
{
    return type_ == Type::Boolean ? number_ != 0 : fallback;
}

std::string Value::toString(std::string_view fallback) const
{
    if (type_ == Type::String || type_ == Type::XmlDocument)
        return text_;
    return std::string(fallback);
}

const Value* Value::get(std::string_view name) const
{
    for (const auto& p : props_)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

Value& Value::set(std::string_view name, Value v)
{
    for (auto& p : props_) {
        if (p.first == name) {
            p.second = std::move(v);
            return p.second;
        }
    }
    props_.emplace_back(std::string(name), std::move(v));
    return props_.back().second;
}

bool operator==(const Value& a, const Value& b)
{
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case Value::Type::Undefined:
    case Value::Type::Null:
    case Value::Type::Unsupported:
        return true;
    case Value::Type::Number:
    case Value::Type::Boolean:
    case Value::Type::Reference:
        return a.number_ == b.number_;
    case Value::Type::Date:
        return a.number_ == b.number_ && a.timeZone_ == b.timeZone_;
    case Value::Type::String:
    case Value::Type::XmlDocument:
        return a.text_ == b.text_;
    case Value::Type::Object:
    case Value::Type::EcmaArray:
        return a.props_ == b.props_;
    case Value::Type::TypedObject:
        return a.text_ == b.text_ && a.props_ == b.props_;
    case Value::Type::StrictArray:
        return a.items_ == b.items_;
    }
    return false;
}

const char* toString(DecodeError e)
{
    switch (e) {
    case DecodeError::None: return "none";
    case DecodeError::Truncated: return "truncated";
    case DecodeError::BadMarker: return "bad marker";
    case DecodeError::Amf3Unsupported: return "AMF3 unsupported";
    case DecodeError::TooDeep: return "too deep";
    case DecodeError::TooLarge: return "too large";
    case DecodeError::BadReference: return "bad reference";
    }
    return "unknown";
}

// ---- Encoder -----------------------------------------------------------------------------

void encode(const Value& v, Bytes& out)
{
    write(v, grow(out, encodedSize(v)));
}

Bytes encode(const Value& v)
{
    Bytes out;
    encode(v, out);
    return out;
}

void encodeAll(std::span<const Value> values, Bytes& out)
{
    std::size_t n = 0;
    for (const auto& v : values)
        n += encodedSize(v);
    std::uint8_t* p = grow(out, n);
    for (const auto& v : values)
        p = write(v, p);
}

// ---- Decoder -----------------------------------------------------------------------------

Decoder::Decoder(ByteView input, DecodeLimits limits) : in_(input), limits_(limits) {}

// ---- Zero-copy reading ---------------------------------------------------------------------

namespace {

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

    bool value(std::string_view name, std::size_t depth)
    {
        if (p_ >= end_)
            return fail(DecodeError::Truncated);
        if (nodes_.size() >= 0xFFFFFFFFu)
            return fail(DecodeError::TooLarge);
        const auto offset = static_cast<std::uint32_t>(p_ - begin_);
        const std::uint8_t marker = *p_++;
        const std::size_t at = nodes_.size();
        nodes_.emplace_back();
        nodes_[at].name = name;
        nodes_[at].offset = offset;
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
            if (n.index >= complexSeen_)
                return fail(DecodeError::BadReference);
            return close(at);
        case Marker::Object:
        case Marker::EcmaArray:
        case Marker::TypedObject:
            if (depth >= limits_.maxDepth)
                return fail(DecodeError::TooDeep);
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
            if (count > static_cast<std::size_t>(end_ - p_))
                return fail(DecodeError::Truncated);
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
        nodes_[at].end = static_cast<std::uint32_t>(nodes_.size());
        return true;
    }
    bool number(double& d)
    {
        if (end_ - p_ < 8)
            return fail(DecodeError::Truncated);
        std::uint64_t bits;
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
            if (end_ - p_ < 3)
                return fail(DecodeError::Truncated);
            if (p_[0] == 0 && p_[1] == 0 && p_[2] == m(Marker::ObjectEnd)) {
                p_ += 3;
                nodes_[at].children = count;
                return true;
            }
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

namespace {
// Nodes of the value being built; kept per thread so that decoding reuses their storage.
thread_local std::vector<Node> nodeScratch;
constexpr std::size_t kKeptScratchNodes = 1u << 14;
}  // namespace

bool Decoder::next(Value& out)
{
    if (error_ != DecodeError::None)
        return false;
    if (atEnd())
        return fail(DecodeError::Truncated);
    std::vector<Node>& nodes = nodeScratch;
    const std::size_t start = pos_;
    bool ok = readAt(start, 0, nodes);
    if (ok) {
        if (out.type_ != Value::Type::Undefined || !out.text_.empty() || !out.props_.empty() || !out.items_.empty())
            out = Value{};
        out.number_ = 0;
        out.timeZone_ = 0;
        ok = build(nodes, 0, start, 0, out);
    }
    if (nodes.capacity() > kKeptScratchNodes)
        std::vector<Node>().swap(nodes);
    return ok;
}

// Reads the one value at `offset` into nodes and, on the first reading, moves pos_ past it.
bool Decoder::readAt(std::size_t offset, std::size_t depth, std::vector<Node>& nodes)
{
    DecodeLimits budget = limits_;
    budget.maxDepth = limits_.maxDepth - std::min(depth, limits_.maxDepth);
    budget.maxElements = limits_.maxElements - std::min(elements_, limits_.maxElements);
    nodes.clear();
    NodeReader r(in_.subspan(offset), nodes, budget, objectTable_.size());
    if (!r.value({}, 0))
        return fail(r.error);
    elements_ += r.elements();
    if (!replaying_)
        pos_ = offset + r.consumed();
    return true;
}

bool Decoder::assignText(std::string& s, std::string_view text)
{
    if (replaying_) {
        if (text.size() > limits_.maxStringBytes - replayedText_)
            return fail(DecodeError::TooLarge);
        replayedText_ += text.size();
    }
    s.assign(text);
    return true;
}

// Builds nodes[at] into out, a fresh value. base: input offset the nodes' offsets count from.
bool Decoder::build(const std::vector<Node>& nodes, std::size_t at, std::size_t base, std::size_t depth,
                    Value& out)
{
    const Node& n = nodes[at];
    out.type_ = n.type;
    switch (n.type) {
    case Value::Type::Undefined:
    case Value::Type::Null:
    case Value::Type::Unsupported:
        return true;
    case Value::Type::Number:
    case Value::Type::Boolean:
        out.number_ = n.number;
        return true;
    case Value::Type::Date:
        out.number_ = n.number;
        out.timeZone_ = n.timeZone;
        return true;
    case Value::Type::String:
    case Value::Type::XmlDocument:
        return assignText(out.text_, n.text);
    case Value::Type::Reference:
        out.type_ = Value::Type::Undefined;
        return resolve(n.index, depth, out);
    case Value::Type::Object:
    case Value::Type::EcmaArray:
    case Value::Type::TypedObject:
    case Value::Type::StrictArray:
        break;
    }
    std::size_t slot = SIZE_MAX;
    if (!replaying_ && objectTable_.size() <= 0xFFFF) {  // beyond that no reference can name it
        slot = objectTable_.size();
        objectTable_.push_back({base + n.offset, false});
    }
    if (n.type == Value::Type::StrictArray) {
        out.items_.resize(n.children);
        std::size_t k = 0;
        for (std::size_t i = at + 1; i < n.end; i = nodes[i].end)
            if (!build(nodes, i, base, depth + 1, out.items_[k++]))
                return false;
    } else {
        if (n.type == Value::Type::TypedObject && !assignText(out.text_, n.text))
            return false;
        out.props_.reserve(n.children);  // exact: the emplace below never reallocates
        for (std::size_t i = at + 1; i < n.end; i = nodes[i].end) {
            Property& p = out.props_.emplace_back(std::piecewise_construct, std::tuple<>(), std::tuple<>());
            if (!assignText(p.first, nodes[i].name) || !build(nodes, i, base, depth + 1, p.second))
                return false;
        }
    }
    if (slot != SIZE_MAX)
        objectTable_[slot].complete = true;
    return true;
}

// A reference is resolved by reading its target again: the copy costs what the original did,
// counted against the same limits, so a few bytes of references cannot build a huge tree.
bool Decoder::resolve(std::uint16_t index, std::size_t depth, Value& out)
{
    if (index >= objectTable_.size() || !objectTable_[index].complete)
        return fail(DecodeError::BadReference);  // unknown, or a cycle
    const std::size_t offset = objectTable_[index].offset;
    const bool wasReplaying = replaying_;
    replaying_ = true;
    std::vector<Node> nodes;
    bool ok = readAt(offset, depth, nodes) && build(nodes, 0, offset, depth, out);
    replaying_ = wasReplaying;
    return ok;
}

bool decodeAll(ByteView input, std::vector<Value>& out, DecodeError* error, DecodeLimits limits)
{
    Decoder d(input, limits);
    while (!d.atEnd()) {
        Value v;
        if (!d.next(v)) {
            if (error)
                *error = d.error();
            return false;
        }
        out.push_back(std::move(v));
    }
    if (error)
        *error = DecodeError::None;
    return true;
}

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

const Node* findChild(const std::vector<Node>& nodes, std::size_t parent, std::string_view name)
{
    if (parent >= nodes.size())
        return nullptr;
    const Node& p = nodes[parent];
    if (p.type != Value::Type::Object && p.type != Value::Type::EcmaArray && p.type != Value::Type::TypedObject)
        return nullptr;
    for (std::size_t i = parent + 1; i < p.end; i = nodes[i].end)
        if (nodes[i].name == name)
            return &nodes[i];
    return nullptr;
}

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
        return Value::typedObject(std::string(n.text), std::move(props));
    }
    }
    return Value{};
}


}  // namespace vexilon::amf0
