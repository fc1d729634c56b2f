#include <vexilon/protocol/amf0.h>

#include <bit>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vexilon::amf0 {

namespace {

constexpr std::uint8_t m(Marker k) { return static_cast<std::uint8_t>(k); }

void putU16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putU32(Bytes& out, std::uint32_t v)
{
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), b, b + 4);
}

void putDouble(Bytes& out, double d)
{
    const auto bits = std::bit_cast<std::uint64_t>(d);
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    out.insert(out.end(), b, b + 8);
}

void putBytes(Bytes& out, std::string_view s)
{
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(s.data()),
               reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
}

// Property names and class names have a 16-bit length: longer ones cannot be expressed and
// are cut (they never occur in this system's own data).
void putShortUtf8(Bytes& out, std::string_view s)
{
    if (s.size() > 0xFFFF)
        s = s.substr(0, 0xFFFF);
    putU16(out, static_cast<std::uint16_t>(s.size()));
    putBytes(out, s);
}

void putProperties(Bytes& out, const Properties& props)
{
    for (const auto& [name, value] : props) {
        putShortUtf8(out, name);
        encode(value, out);
    }
    out.push_back(0);
    out.push_back(0);
    out.push_back(m(Marker::ObjectEnd));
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
    switch (v.type()) {
    case Value::Type::Undefined:
        out.push_back(m(Marker::Undefined));
        break;
    case Value::Type::Null:
        out.push_back(m(Marker::Null));
        break;
    case Value::Type::Unsupported:
        out.push_back(m(Marker::Unsupported));
        break;
    case Value::Type::Number:
        out.push_back(m(Marker::Number));
        putDouble(out, v.toNumber());
        break;
    case Value::Type::Boolean:
        out.push_back(m(Marker::Boolean));
        out.push_back(v.toBoolean() ? 1 : 0);
        break;
    case Value::Type::String: {
        const std::string& s = v.className();  // text_ holds the string
        if (s.size() <= 0xFFFF) {
            out.push_back(m(Marker::String));
            putU16(out, static_cast<std::uint16_t>(s.size()));
        } else {
            out.push_back(m(Marker::LongString));
            putU32(out, static_cast<std::uint32_t>(s.size()));
        }
        putBytes(out, s);
        break;
    }
    case Value::Type::XmlDocument: {
        const std::string& s = v.className();
        out.push_back(m(Marker::XmlDocument));
        putU32(out, static_cast<std::uint32_t>(s.size()));
        putBytes(out, s);
        break;
    }
    case Value::Type::Object:
        out.push_back(m(Marker::Object));
        putProperties(out, v.properties());
        break;
    case Value::Type::EcmaArray:
        out.push_back(m(Marker::EcmaArray));
        putU32(out, static_cast<std::uint32_t>(v.properties().size()));
        putProperties(out, v.properties());
        break;
    case Value::Type::TypedObject:
        out.push_back(m(Marker::TypedObject));
        putShortUtf8(out, v.className());
        putProperties(out, v.properties());
        break;
    case Value::Type::StrictArray:
        out.push_back(m(Marker::StrictArray));
        putU32(out, static_cast<std::uint32_t>(v.elements().size()));
        for (const auto& e : v.elements())
            encode(e, out);
        break;
    case Value::Type::Date:
        out.push_back(m(Marker::Date));
        putDouble(out, v.dateMs());
        putU16(out, static_cast<std::uint16_t>(v.dateTimeZone()));
        break;
    case Value::Type::Reference:
        out.push_back(m(Marker::Reference));
        putU16(out, v.referenceIndex());
        break;
    }
}

Bytes encode(const Value& v)
{
    Bytes out;
    encode(v, out);
    return out;
}

void encodeAll(std::span<const Value> values, Bytes& out)
{
    for (const auto& v : values)
        encode(v, out);
}

// ---- Decoder -----------------------------------------------------------------------------

Decoder::Decoder(ByteView input, DecodeLimits limits) : in_(input), limits_(limits) {}

bool Decoder::next(Value& out)
{
    if (error_ != DecodeError::None)
        return false;
    if (atEnd())
        return fail(DecodeError::Truncated);
    return readValue(out, 0);
}

bool Decoder::readU8(std::uint8_t& v)
{
    if (in_.size() - pos_ < 1)
        return fail(DecodeError::Truncated);
    v = in_[pos_++];
    return true;
}

bool Decoder::readU16(std::uint16_t& v)
{
    if (in_.size() - pos_ < 2)
        return fail(DecodeError::Truncated);
    v = rdU16(in_.data() + pos_);
    pos_ += 2;
    return true;
}

bool Decoder::readU32(std::uint32_t& v)
{
    if (in_.size() - pos_ < 4)
        return fail(DecodeError::Truncated);
    v = rdU32(in_.data() + pos_);
    pos_ += 4;
    return true;
}

bool Decoder::readDouble(double& v)
{
    if (in_.size() - pos_ < 8)
        return fail(DecodeError::Truncated);
    const std::uint8_t* p = in_.data() + pos_;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[i];
    v = std::bit_cast<double>(bits);
    pos_ += 8;
    return true;
}

bool Decoder::readUtf8(std::string& s, bool longForm)
{
    std::size_t len = 0;
    if (longForm) {
        std::uint32_t l = 0;
        if (!readU32(l))
            return false;
        len = l;
    } else {
        std::uint16_t l = 0;
        if (!readU16(l))
            return false;
        len = l;
    }
    if (len > limits_.maxStringBytes)
        return fail(DecodeError::TooLarge);
    if (in_.size() - pos_ < len)
        return fail(DecodeError::Truncated);
    if (replaying_) {
        if (len > limits_.maxStringBytes - replayedText_)
            return fail(DecodeError::TooLarge);
        replayedText_ += len;
    }
    s.assign(reinterpret_cast<const char*>(in_.data() + pos_), len);
    pos_ += len;
    return true;
}

bool Decoder::readProperties(Properties& props, std::size_t depth)
{
    for (;;) {
        if (in_.size() - pos_ < 3)
            return fail(DecodeError::Truncated);
        const std::uint8_t* p = in_.data() + pos_;
        if (p[0] == 0 && p[1] == 0 && p[2] == m(Marker::ObjectEnd)) {
            pos_ += 3;
            return true;
        }
        if (++elements_ > limits_.maxElements)
            return fail(DecodeError::TooLarge);
        std::string name;
        if (!readUtf8(name, false))
            return false;
        props.emplace_back(std::move(name), Value{});
        if (!readValue(props.back().second, depth))
            return false;
    }
}

bool Decoder::readValue(Value& out, std::size_t depth)
{
    std::uint8_t marker = 0;
    if (!readU8(marker))
        return false;
    switch (static_cast<Marker>(marker)) {
    case Marker::Number: {
        double d = 0;
        if (!readDouble(d))
            return false;
        out = Value::number(d);
        return true;
    }
    case Marker::Boolean: {
        std::uint8_t b = 0;
        if (!readU8(b))
            return false;
        out = Value::boolean(b != 0);
        return true;
    }
    case Marker::String:
    case Marker::LongString: {
        out = Value::string({});
        return readUtf8(out.text_, marker == m(Marker::LongString));
    }
    case Marker::XmlDocument: {
        out = Value::xmlDocument({});
        return readUtf8(out.text_, true);
    }
    case Marker::Null:
        out = Value::null();
        return true;
    case Marker::Undefined:
        out = Value::undefined();
        return true;
    case Marker::Unsupported:
        out = Value::unsupported();
        return true;
    case Marker::Date: {
        double ms = 0;
        std::uint16_t tz = 0;
        if (!readDouble(ms) || !readU16(tz))
            return false;
        out = Value::date(ms, static_cast<std::int16_t>(tz));
        return true;
    }
    case Marker::Reference: {
        std::uint16_t index = 0;
        if (!readU16(index))
            return false;
        if (index >= objectTable_.size() || !objectTable_[index].complete)
            return fail(DecodeError::BadReference);  // unknown, or a cycle
        const std::size_t resume = pos_;
        const bool wasReplaying = replaying_;
        pos_ = objectTable_[index].offset;
        replaying_ = true;
        const bool ok = readValue(out, depth);
        replaying_ = wasReplaying;
        pos_ = resume;
        return ok;
    }
    case Marker::Object:
    case Marker::EcmaArray:
    case Marker::TypedObject:
    case Marker::StrictArray: {
        if (depth >= limits_.maxDepth)
            return fail(DecodeError::TooDeep);
        std::size_t slot = objectTable_.size();
        if (!replaying_) {
            if (slot > 0xFFFF) {
                slot = SIZE_MAX;  // beyond what a reference can name
            } else {
                objectTable_.push_back({pos_ - 1, false});
            }
        }
        Value v;
        if (marker == m(Marker::Object)) {
            v.type_ = Value::Type::Object;
            if (!readProperties(v.props_, depth + 1))
                return false;
        } else if (marker == m(Marker::EcmaArray)) {
            std::uint32_t count = 0;  // a hint only: the end marker ends the array
            if (!readU32(count))
                return false;
            v.type_ = Value::Type::EcmaArray;
            if (!readProperties(v.props_, depth + 1))
                return false;
        } else if (marker == m(Marker::TypedObject)) {
            v.type_ = Value::Type::TypedObject;
            if (!readUtf8(v.text_, false) || !readProperties(v.props_, depth + 1))
                return false;
        } else {
            std::uint32_t count = 0;
            if (!readU32(count))
                return false;
            // Every element takes at least one byte: a count beyond the input is a lie.
            if (count > in_.size() - pos_)
                return fail(DecodeError::Truncated);
            if (count > limits_.maxElements - std::min(elements_, limits_.maxElements))
                return fail(DecodeError::TooLarge);
            elements_ += count;
            v.type_ = Value::Type::StrictArray;
            v.items_.resize(count);
            for (auto& item : v.items_)
                if (!readValue(item, depth + 1))
                    return false;
        }
        if (!replaying_ && slot != SIZE_MAX)
            objectTable_[slot].complete = true;
        out = std::move(v);
        return true;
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

}  // namespace vexilon::amf0
