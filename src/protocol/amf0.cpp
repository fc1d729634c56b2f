#include <vexilon/protocol/amf0.h>

#include "bigendian_p.h"

#include <array>
#include <bit>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace vexilon::amf0 {

struct Value::Typed {
    Text className;
    Properties props;
};

// Direct access for the codec.
struct ValueAccess {
    static const Text& text(const Value& v) { return v.text_; }
    static const Properties& props(const Value& v) { return v.type_ == Value::Type::TypedObject ? v.typed_->props : v.props_; }
    static const Text& className(const Value& v) { return v.typed_->className; }
    static const Array& items(const Value& v) { return v.items_; }
    static double number(const Value& v) { return v.number_; }
    static bool boolean(const Value& v) { return v.boolean_; }
    static std::uint16_t reference(const Value& v) { return v.reference_; }
};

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

using bigendian::writeU16;
using bigendian::writeU32;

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
using A = ValueAccess;

std::size_t encodedSize(const Value& v);

std::size_t propertiesSize(const Properties& props)
{
    std::size_t n = 3;  // end marker
    for (const auto& [name, value] : props)
        n += 2 + std::min<std::size_t>(name.size(), 0xFFFF) + encodedSize(value);
    return n;
}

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
        return (A::text(v).size() <= 0xFFFF ? 3 : 5) + A::text(v).size();
    case Value::Type::XmlDocument:
        return 5 + A::text(v).size();
    case Value::Type::StrictArray: {
        std::size_t n = 5;
        for (const auto& e : A::items(v))
            n += encodedSize(e);
        return n;
    }
    case Value::Type::Object:
        return 1 + propertiesSize(A::props(v));
    case Value::Type::EcmaArray:
        return 5 + propertiesSize(A::props(v));
    case Value::Type::TypedObject:
        return 1 + 2 + shortText(A::className(v)).size() + propertiesSize(A::props(v));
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
    return wrText(writeU16(p, static_cast<std::uint32_t>(s.size())), s);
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
        return wrDouble(p + 1, A::number(v));
    case Value::Type::Boolean:
        p[0] = m(Marker::Boolean);
        p[1] = A::boolean(v) ? 1 : 0;
        return p + 2;
    case Value::Type::String: {
        const Text& s = A::text(v);
        if (s.size() <= 0xFFFF) {
            *p = m(Marker::String);
            return wrText(writeU16(p + 1, static_cast<std::uint32_t>(s.size())), s);
        }
        *p = m(Marker::LongString);
        return wrText(writeU32(p + 1, static_cast<std::uint32_t>(s.size())), s);
    }
    case Value::Type::XmlDocument:
        *p = m(Marker::XmlDocument);
        return wrText(writeU32(p + 1, static_cast<std::uint32_t>(A::text(v).size())), A::text(v));
    case Value::Type::Object:
        *p = m(Marker::Object);
        return writeProperties(A::props(v), p + 1);
    case Value::Type::EcmaArray:
        *p = m(Marker::EcmaArray);
        return writeProperties(A::props(v), writeU32(p + 1, static_cast<std::uint32_t>(A::props(v).size())));
    case Value::Type::TypedObject:
        *p = m(Marker::TypedObject);
        return writeProperties(A::props(v), wrShort(p + 1, A::className(v)));
    case Value::Type::StrictArray:
        *p = m(Marker::StrictArray);
        p = writeU32(p + 1, static_cast<std::uint32_t>(A::items(v).size()));
        for (const auto& e : A::items(v))
            p = write(e, p);
        return p;
    case Value::Type::Date:
        *p = m(Marker::Date);
        return writeU16(wrDouble(p + 1, A::number(v)), static_cast<std::uint16_t>(v.dateTimeZone()));
    case Value::Type::Reference:
        *p = m(Marker::Reference);
        return writeU16(p + 1, A::reference(v));
    }
    return p;
}

using bigendian::readU16;
using bigendian::readU32;

}  // namespace

// ---- Text --------------------------------------------------------------------------------

namespace {
// The first block of a decoding call is the size most messages fit (a chat line with its
// event, a command); later ones double, up to a size that keeps what one long-lived value
// can hold alive small.
constexpr std::size_t kFirstBlock = 2048 - 2 * sizeof(std::size_t);  // with its header, 2 KiB
constexpr std::size_t kLargestBlock = 32 << 10;

// Each thread keeps one first-size block that has been let go for its next message: a
// client decodes message after message, and each is let go before long. Kept in plain
// thread-local words so that it can be used until the thread ends; the keeper frees it then.
// Under AddressSanitizer every block goes back to the allocator, so that a use after the
// last holder has let go is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSpare = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepSpare = false;
#else
constexpr bool kKeepSpare = true;
#endif
#else
constexpr bool kKeepSpare = true;
#endif
[[gnu::tls_model("initial-exec")]] thread_local void* tSpare = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool tSpareClosed = false;
[[gnu::tls_model("initial-exec")]] thread_local bool tSpareKept = false;  // the keeper is set up
struct SpareKeeper {
    bool armed = false;
    ~SpareKeeper()
    {
        tSpareClosed = true;
        ::operator delete(std::exchange(tSpare, nullptr));
    }
};
thread_local SpareKeeper tSpareKeeper;
}  // namespace

Text::Block* Text::allocate(std::size_t bytes, std::size_t refs)
{
    Block* b;
    if (bytes == kFirstBlock && tSpare)
        b = static_cast<Block*>(std::exchange(tSpare, nullptr));
    else
        b = static_cast<Block*>(::operator new(sizeof(Block) + bytes));
    new (&b->refs) std::atomic<std::size_t>(refs);
    b->size = bytes;
    return b;
}

void Text::release(Block* b) noexcept
{
    b->refs.~atomic();
    if (kKeepSpare && b->size == kFirstBlock && !tSpare && !tSpareClosed) {
        if (!tSpareKept) [[unlikely]] {
            tSpareKeeper.armed = true;  // constructs it, so that it frees the block when the thread ends
            tSpareKept = true;
        }
        tSpare = b;
        return;
    }
    ::operator delete(b);
}

void Text::unref(Block* b) noexcept
{
    // A count of one is this holder's own: nobody else can change it any more, so the last
    // holder (commonly the message's outermost list) lets the block go without a locked
    // operation.
    if (b->refs.load(std::memory_order_acquire) == 1 || b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        release(b);
}

Text::Text(std::string_view s)
{
    if (s.size() <= kInline) {
        setInline(s.data(), s.size(), false);
        return;
    }
    Block* b = allocate(s.size() + 1, 1);
    std::memcpy(b->bytes(), s.data(), s.size());
    b->bytes()[s.size()] = 0;
    adopt(b->bytes(), s.size(), b, false);
}

// ---- Arena -------------------------------------------------------------------------------

namespace {
// A block counts its texts and lists without an atomic operation for each one the arena
// makes: it starts with this bias, and the arena takes away the bias less what it made when
// it lets the block go. One dropped meanwhile only lowers the bias, so the count reaches zero
// once the arena has let go and the last text or list is gone.
constexpr std::size_t kBias = std::size_t{1} << 40;
// A list's header: the block (null for a heap list), with kPlainList in its lowest bit (blocks
// are aligned) when nothing in the list needs destroying.
constexpr std::size_t kListHeader = sizeof(void*);
constexpr std::uintptr_t kPlainList = 1;
std::uintptr_t& listHeader(void* list) { return *reinterpret_cast<std::uintptr_t*>(static_cast<char*>(list) - kListHeader); }
static_assert(kFirstBlock % kListHeader == 0 && kLargestBlock % kListHeader == 0);

[[gnu::tls_model("initial-exec")]] thread_local Arena* tFilling = nullptr;
}  // namespace

Arena::Scope::Scope(Arena* arena) noexcept : saved_(tFilling) { tFilling = arena; }
Arena::Scope::~Scope() { tFilling = saved_; }

void Arena::settle() noexcept
{
    const std::size_t drop = kBias - handed_;
    if (private_) {
        // Nothing made here has reached another thread yet: no other thread can change the
        // count meanwhile, and whatever hands a value over later orders this before it.
        const std::size_t left = block_->refs.load(std::memory_order_relaxed) - drop;
        block_->refs.store(left, std::memory_order_relaxed);
        if (left == 0)
            Text::release(block_);
    } else if (block_->refs.fetch_sub(drop, std::memory_order_acq_rel) == drop) {
        Text::release(block_);
    }
    block_ = nullptr;
    left_ = 0;
    handed_ = 0;
}

void Arena::grow(std::size_t bytes)
{
    if (block_)
        settle();
    const std::size_t size = std::max(bytes, nextBlock_ ? nextBlock_ : kFirstBlock);
    nextBlock_ = std::min(2 * size, kLargestBlock);
    block_ = Text::allocate(size, kBias);
    next_ = block_->bytes();
    left_ = size;
}

[[gnu::always_inline]] inline char* Arena::take(std::size_t bytes)
{
    if (left_ < bytes) [[unlikely]]
        grow(bytes);
    char* at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
}

namespace {
// Everything bumped from a block takes a multiple of this: lists then start on a pointer
// boundary without a check (blocks do).
constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + kListHeader - 1) & ~(kListHeader - 1); }
}  // namespace

void Arena::makeText(Text& out, const char* p, std::size_t len)
{
    char* at = take(roundUp(len + 1));
    std::memcpy(at, p, len);
    at[len] = 0;
    // In a list made from this block (every list is made before the texts in it)?
    const char* const self = reinterpret_cast<const char*>(&out);
    const bool borrowed = self >= block_->bytes() && self < at;
    if (!borrowed)
        ++handed_;
    out.adopt(at, len, block_, borrowed);
}

[[gnu::always_inline]] inline void* Arena::allocateHere(std::size_t bytes)
{
    char* at = take(kListHeader + roundUp(bytes));
    ++handed_;
    Text::Block* const b = block_;
    std::memcpy(at, &b, sizeof b);
    return at + kListHeader;
}

void* Arena::allocateList(std::size_t bytes)
{
    if (Arena* a = tFilling)
        return a->allocateHere(bytes);
    char* at = static_cast<char*>(::operator new(kListHeader + bytes));
    std::memset(at, 0, kListHeader);
    return at + kListHeader;
}

void Arena::freeList(void* p) noexcept
{
    char* const at = static_cast<char*>(p) - kListHeader;
    auto* const b = reinterpret_cast<Text::Block*>(listHeader(p) & ~kPlainList);
    if (b)
        Text::unref(b);
    else
        ::operator delete(at);
}

// ---- Value -------------------------------------------------------------------------------

namespace {
const Properties kNoProperties;
const Array kNoElements;
}  // namespace

void Arena::markPlain(void* list) noexcept { listHeader(list) |= kPlainList; }
void Arena::unmarkPlain(void* list) noexcept { listHeader(list) &= ~kPlainList; }
bool Arena::isPlain(const void* list) noexcept
{
    return list && (listHeader(const_cast<void*>(list)) & kPlainList) != 0;
}

void Value::release() noexcept
{
    switch (type_) {
    case Type::String:
    case Type::XmlDocument:
        text_.~Text();
        break;
    case Type::Object:
    case Type::EcmaArray:
        if (void* const list = props_.data(); Arena::isPlain(list)) {
            // Its properties have nothing to release: the storage goes without a pass over them.
            new (&props_) Properties();
            Arena::freeList(list);
        } else {
            props_.~Properties();
        }
        break;
    case Type::StrictArray:
        items_.~Array();
        break;
    case Type::TypedObject:
        delete typed_;
        break;
    default:
        break;
    }
}

void Value::moveFrom(Value& o) noexcept
{
    type_ = o.type_;
    timeZone_ = o.timeZone_;
    switch (type_) {
    case Type::String:
    case Type::XmlDocument:
        new (&text_) Text(std::move(o.text_));
        o.text_.~Text();
        break;
    case Type::Object:
    case Type::EcmaArray:
        new (&props_) Properties(std::move(o.props_));
        o.props_.~Properties();
        break;
    case Type::StrictArray:
        new (&items_) Array(std::move(o.items_));
        o.items_.~Array();
        break;
    case Type::TypedObject:
        typed_ = o.typed_;
        break;
    default:
        number_ = o.number_;
        break;
    }
    o.type_ = Type::Undefined;
    o.number_ = 0;
}

Value::Value(const Value& o) : type_(Type::Undefined), timeZone_(o.timeZone_), number_(0)
{
    switch (o.type_) {
    case Type::String:
    case Type::XmlDocument:
        new (&text_) Text(o.text_);
        break;
    case Type::Object:
    case Type::EcmaArray:
        new (&props_) Properties(o.props_);
        break;
    case Type::StrictArray:
        new (&items_) Array(o.items_);
        break;
    case Type::TypedObject:
        typed_ = new Typed(*o.typed_);
        break;
    default:
        number_ = o.number_;
        break;
    }
    type_ = o.type_;
}

Value& Value::operator=(const Value& o)
{
    if (this != &o) {
        Value copy(o);  // first: o may live inside this value
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::moveAssign(Value& o) noexcept
{
    if (this != &o) {
        Value taken;
        taken.moveFrom(o);  // o may live inside this value
        if (owns())
            release();
        moveFrom(taken);
    }
    return *this;
}

Value Value::string(Text s)
{
    Value v;
    new (&v.text_) Text(std::move(s));
    v.type_ = Type::String;
    return v;
}
Value Value::object(Properties props)
{
    Value v;
    new (&v.props_) Properties(std::move(props));
    v.type_ = Type::Object;
    return v;
}
Value Value::ecmaArray(Properties props)
{
    Value v;
    new (&v.props_) Properties(std::move(props));
    v.type_ = Type::EcmaArray;
    return v;
}
Value Value::strictArray(Array items)
{
    Value v;
    new (&v.items_) Array(std::move(items));
    v.type_ = Type::StrictArray;
    return v;
}
Value Value::date(double ms, std::int16_t tz)
{
    Value v;
    v.type_ = Type::Date;
    v.number_ = ms;
    v.timeZone_ = tz;
    return v;
}
Value Value::xmlDocument(Text xml)
{
    Value v;
    new (&v.text_) Text(std::move(xml));
    v.type_ = Type::XmlDocument;
    return v;
}
Value Value::typedObject(Text className, Properties props)
{
    Value v;
    v.typed_ = new Typed{std::move(className), std::move(props)};
    v.type_ = Type::TypedObject;
    return v;
}
Value Value::reference(std::uint16_t index) { Value v; v.type_ = Type::Reference; v.reference_ = index; return v; }
Value Value::unsupported() { Value v; v.type_ = Type::Unsupported; return v; }

std::string Value::toString(std::string_view fallback) const
{
    if (type_ == Type::String || type_ == Type::XmlDocument)
        return text_.str();
    return std::string(fallback);
}

std::string_view Value::text(std::string_view fallback) const
{
    if (type_ == Type::String || type_ == Type::XmlDocument)
        return text_.view();
    return fallback;
}

std::string_view Value::className() const
{
    if (type_ == Type::TypedObject)
        return typed_->className.view();
    if (type_ == Type::String || type_ == Type::XmlDocument)
        return text_.view();
    return {};
}

const Properties& Value::properties() const
{
    if (type_ == Type::Object || type_ == Type::EcmaArray)
        return props_;
    if (type_ == Type::TypedObject)
        return typed_->props;
    return kNoProperties;
}

Properties& Value::properties()
{
    // The list may be changed through the reference: it is no longer known to be plain.
    if (type_ == Type::Object || type_ == Type::EcmaArray) {
        if (props_.data())
            Arena::unmarkPlain(props_.data());
        return props_;
    }
    if (type_ == Type::TypedObject) {
        if (typed_->props.data())
            Arena::unmarkPlain(typed_->props.data());
        return typed_->props;
    }
    thread_local Properties scratch;
    scratch.clear();
    return scratch;
}

const Array& Value::elements() const
{
    return type_ == Type::StrictArray ? items_ : kNoElements;
}

Array& Value::elements()
{
    if (type_ == Type::StrictArray)
        return items_;
    thread_local Array scratch;
    scratch.clear();
    return scratch;
}

const Value* Value::get(std::string_view name) const
{
    for (const auto& p : properties())
        if (p.first == name)
            return &p.second;
    return nullptr;
}

Value& Value::set(std::string_view name, Value v)
{
    Properties& props = properties();
    for (auto& p : props) {
        if (p.first == name) {
            p.second = std::move(v);
            return p.second;
        }
    }
    props.emplace_back(Text(name), std::move(v));
    return props.back().second;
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
        return a.number_ == b.number_;
    case Value::Type::Boolean:
        return a.boolean_ == b.boolean_;
    case Value::Type::Reference:
        return a.reference_ == b.reference_;
    case Value::Type::Date:
        return a.number_ == b.number_ && a.timeZone_ == b.timeZone_;
    case Value::Type::String:
    case Value::Type::XmlDocument:
        return a.text_ == b.text_;
    case Value::Type::Object:
    case Value::Type::EcmaArray:
        return a.props_ == b.props_;
    case Value::Type::TypedObject:
        return a.typed_->className == b.typed_->className && a.typed_->props == b.typed_->props;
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

Decoder::Decoder(ByteView input, DecodeLimits limits, Arena* arena)
    : in_(input), arena_(arena ? arena : &ownArena_), limits_(limits) {}

void Decoder::restart(ByteView input) noexcept
{
    in_ = input;
    pos_ = 0;
    elements_ = 0;
    replayElements_ = 0;
    error_ = DecodeError::None;
    deferred_ = DecodeError::None;
    moreTable_.clear();
    tableSize_ = 0;
    replaying_ = false;
    replayedText_ = 0;
}

inline void Decoder::makeText(Text& out, const std::uint8_t* p, std::size_t len)
{
    makeText(out, p, len, static_cast<std::size_t>(in_.data() + in_.size() - p));
}

inline void Decoder::makeText(Text& out, const std::uint8_t* p, std::size_t len, std::size_t inputLeft)
{
    const char* s = reinterpret_cast<const char*>(p);
    if (len <= Text::kInline) [[likely]]
        out.setInline(s, len, inputLeft >= sizeof(Text));
    else {
        arena_->makeText(out, s, len);
        ownedTexts_ += out.holdsReference();
    }
}

// ---- Zero-copy reading ---------------------------------------------------------------------


namespace {

// Bytes after the marker of a scalar with a fixed size; -1 for a complex value or a marker
// the scan leaves to the reader.
constexpr auto kFixedSize = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    t[m(Marker::Number)] = 8;
    t[m(Marker::Boolean)] = 1;
    t[m(Marker::String)] = 2;  // plus the text
    t[m(Marker::Null)] = 0;
    t[m(Marker::Undefined)] = 0;
    t[m(Marker::Unsupported)] = 0;
    t[m(Marker::Reference)] = 2;
    t[m(Marker::Date)] = 10;
    return t;
}();

// The number of properties of the object whose first property starts at p, when the object
// is flat (short strings and scalars only) and complete; otherwise the properties seen before
// the first other value. Only a sizing hint: reading checks everything again.
std::size_t countProperties(const std::uint8_t* p, const std::uint8_t* end, bool& exact)
{
    std::size_t n = 0;
    exact = false;
    for (;;) {
        if (end - p < 3)
            return n;
        const std::size_t nameLen = readU16(p);
        if (nameLen == 0 && p[2] == m(Marker::ObjectEnd)) {
            exact = true;
            return n;
        }
        // Name, marker and two more bytes: a complete object has at least its end after them.
        if (static_cast<std::size_t>(end - p) < 5 + nameLen)
            return n;
        p += 2 + nameLen;
        const std::uint8_t marker = *p++;
        const int fixed = kFixedSize[marker];
        if (fixed < 0)
            return n;
        // The text length of a string (two bytes are there: see above), without a branch.
        const std::size_t textLen = readU16(p) & (std::size_t{0} - (marker == m(Marker::String)));
        const std::size_t skip = static_cast<std::size_t>(fixed) + textLen;
        if (static_cast<std::size_t>(end - p) < skip)
            return n;
        p += skip;
        ++n;
    }
}

}  // namespace

// One more property or element: a reading beyond the limit fails at once; one made by a
// reference's replay counts anew against what the value read itself.
inline bool Decoder::countElement()
{
    if (!replaying_) [[likely]]
        return ++elements_ <= limits_.maxElements || fail(DecodeError::TooLarge);
    ++replayElements_;
    return elements_ + replayElements_ <= limits_.maxElements || fail(DecodeError::TooLarge);
}

namespace {
inline double rdDouble(const std::uint8_t* p)
{
    std::uint64_t bits;
    std::memcpy(&bits, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}
}  // namespace

// Reads the value at `at` into out, a fresh (undefined) value, when it is one of the scalars
// that make up most commands and chat messages; everything else is left to readOther.
[[gnu::always_inline]] inline bool Decoder::readScalar(Value& out, const std::uint8_t* base, std::size_t size,
                                                      std::size_t& at, bool careful)
{
    if (at >= size) [[unlikely]]
        return false;
    const std::size_t left = size - at - 1;
    const std::uint8_t* const p = base + at + 1;
    // Tests in the order of how common each kind is, rather than a jump table: a direct
    // branch is predicted from the pattern of an object's properties, and is not a load
    // after the marker's load.
    const auto marker = static_cast<Marker>(base[at]);
    if (marker == Marker::String) {
        if (left < 2) [[unlikely]]
            return false;
        const std::size_t len = readU16(p);
        if (len > left - 2 || careful) [[unlikely]]
            return false;
        new (&out.text_) Text;
        makeText(out.text_, p + 2, len, left - 2);
        out.type_ = Value::Type::String;
        at += 3 + len;
        return true;
    }
    if (marker == Marker::Number) {
        if (left < 8) [[unlikely]]
            return false;
        out.number_ = rdDouble(p);
        out.type_ = Value::Type::Number;
        at += 9;
        return true;
    }
    if (marker == Marker::Boolean) {
        if (left < 1) [[unlikely]]
            return false;
        out.boolean_ = *p != 0;
        out.type_ = Value::Type::Boolean;
        at += 2;
        return true;
    }
    if (marker == Marker::Date) {
        if (left < 10) [[unlikely]]
            return false;
        out.number_ = rdDouble(p);
        out.timeZone_ = static_cast<std::int16_t>(readU16(p + 8));
        out.type_ = Value::Type::Date;
        at += 11;
        return true;
    }
    if (marker == Marker::Null) {
        out.type_ = Value::Type::Null;
        out.number_ = 0;
        at += 1;
        return true;
    }
    if (marker == Marker::Undefined) {
        out.number_ = 0;
        at += 1;
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline bool Decoder::read(Value& out, std::size_t depth)
{
    std::size_t at = pos_;
    if (readScalar(out, in_.data(), in_.size(), at, careful())) {
        pos_ = at;
        return true;
    }
    return readOther(out, depth);
}

// Aligned: the commands' hottest function, which is otherwise placed wherever the code before
// it ends (a few ns of a 100 ns command between placements).
[[gnu::aligned(64)]] bool Decoder::readOther(Value& out, std::size_t depth)
{
    const std::uint8_t* const base = in_.data();
    const std::size_t size = in_.size();
    if (pos_ >= size)
        return fail(DecodeError::Truncated);
    const std::size_t start = pos_;
    const std::uint8_t marker = base[pos_++];
    const std::size_t left = size - pos_;
    const std::uint8_t* p = base + pos_;

    // A text of len bytes at p: checks, counts replayed text, constructs the string.
    auto text = [&](Text& s, std::size_t len, std::size_t header) {
        if (len > limits_.maxStringBytes)
            return fail(DecodeError::TooLarge);
        if (len > left - header)
            return fail(DecodeError::Truncated);
        if (replaying_) {
            if (len > limits_.maxStringBytes - replayedText_)
                return fail(DecodeError::TooLarge);
            replayedText_ += len;
        }
        new (&s) Text;
        makeText(s, p + header, len);
        pos_ += header + len;
        return true;
    };

    switch (static_cast<Marker>(marker)) {
    case Marker::Number:
        if (left < 8)
            return fail(DecodeError::Truncated);
        out.number_ = rdDouble(p);
        out.type_ = Value::Type::Number;
        pos_ += 8;
        return true;
    case Marker::Boolean:
        if (left < 1)
            return fail(DecodeError::Truncated);
        out.boolean_ = *p != 0;
        out.type_ = Value::Type::Boolean;
        pos_ += 1;
        return true;
    case Marker::String:
        if (left < 2)
            return fail(DecodeError::Truncated);
        if (!text(out.text_, readU16(p), 2))
            return false;
        out.type_ = Value::Type::String;
        return true;
    case Marker::LongString:
    case Marker::XmlDocument:
        if (left < 4)
            return fail(DecodeError::Truncated);
        if (!text(out.text_, readU32(p), 4))
            return false;
        out.type_ = marker == m(Marker::LongString) ? Value::Type::String : Value::Type::XmlDocument;
        return true;
    case Marker::Null:
        out.type_ = Value::Type::Null;
        out.number_ = 0;
        return true;
    case Marker::Undefined:
        out.number_ = 0;
        return true;
    case Marker::Unsupported:
        out.type_ = Value::Type::Unsupported;
        out.number_ = 0;
        return true;
    case Marker::Date:
        if (left < 10)
            return fail(DecodeError::Truncated);
        out.number_ = rdDouble(p);
        out.timeZone_ = static_cast<std::int16_t>(readU16(p + 8));
        out.type_ = Value::Type::Date;
        pos_ += 10;
        return true;
    case Marker::Reference:
        if (left < 2)
            return fail(DecodeError::Truncated);
        pos_ += 2;
        return resolve(readU16(p), depth, out);
    case Marker::Object:
    case Marker::EcmaArray:
    case Marker::TypedObject:
    case Marker::StrictArray:
        break;
    case Marker::AvmPlusObject:
        return fail(DecodeError::Amf3Unsupported);
    case Marker::MovieClip:
    case Marker::ObjectEnd:
    case Marker::RecordSet:
    default:
        return fail(DecodeError::BadMarker);
    }

    if (depth >= limits_.maxDepth)
        return fail(DecodeError::TooDeep);
    std::size_t slot = SIZE_MAX;
    if (!replaying_ && tableSize_ <= 0xFFFF) {  // beyond that no reference can name it
        slot = tableSize_++;
        if (slot >= kInlineTable)
            moreTable_.push_back({start, false});
        else
            table_[slot] = {start, false};
    }
    bool ok;
    if (marker == m(Marker::StrictArray)) {
        if (left < 4)
            return fail(DecodeError::Truncated);
        const std::uint32_t count = readU32(p);
        pos_ += 4;
        if (count > left - 4)
            return fail(DecodeError::Truncated);  // every element takes a byte at least
        std::size_t& counter = replaying_ ? replayElements_ : elements_;
        const std::size_t used = replaying_ ? elements_ + replayElements_ : elements_;
        if (count > limits_.maxElements - std::min(used, limits_.maxElements))
            return fail(DecodeError::TooLarge);
        counter += count;
        new (&out.items_) Array(count);  // undefined values, read in place
        out.type_ = Value::Type::StrictArray;
        ok = true;
        for (std::uint32_t i = 0; i < count && ok; ++i)
            ok = read(out.items_[i], depth + 1);
    } else if (marker == m(Marker::TypedObject)) {
        if (left < 2)
            return fail(DecodeError::Truncated);
        auto* typed = new Value::Typed;
        out.typed_ = typed;
        out.type_ = Value::Type::TypedObject;
        Text& cls = typed->className;
        cls.~Text();
        if (!text(cls, readU16(p), 2)) {
            new (&cls) Text;
            return false;
        }
        ok = readProperties(typed->props, depth + 1);
    } else {
        if (marker == m(Marker::EcmaArray)) {
            if (left < 4)
                return fail(DecodeError::Truncated);
            pos_ += 4;  // count: a hint only
        }
        new (&out.props_) Properties();
        out.type_ = marker == m(Marker::Object) ? Value::Type::Object : Value::Type::EcmaArray;
        ok = readProperties(out.props_, depth + 1);
    }
    if (ok && slot != SIZE_MAX)
        entry(slot).complete = true;
    return ok;
}

namespace {
constexpr std::size_t kFirstProperties = 12;
constexpr std::size_t kFewestProperties = 4;
constexpr std::size_t kBytesPerProperty = 16;
}

bool Decoder::readProperties(Properties& props, std::size_t depth)
{
    const std::uint8_t* const base = in_.data();
    const std::size_t size = in_.size();
    // Room for the properties still allowed, plus one so that going over fails in countElement.
    auto allowed = [&] {
        const std::size_t used = elements_ + replayElements_;
        return limits_.maxElements - std::min(used, limits_.maxElements) + 1;
    };
    // Most objects are small: they get a first block without a sizing scan, of a size the
    // bytes left allow (the properties of this system's objects take 16 bytes and more each).
    // A larger one is counted once it fills that block, so it grows to its exact size in one
    // step.
    const std::size_t hint = std::clamp<std::size_t>((size - pos_) / kBytesPerProperty, kFewestProperties,
                                                     kFirstProperties);
    props.reserve(std::min(hint, allowed()));
    // The position is kept in a register while the properties are scalars, and the checks
    // that replays and tight limits need are left out when neither applies.
    // Properties are counted here and added to elements_ before anything else reads it.
    const bool careful = this->careful();
    std::size_t counted = 0;
    std::size_t budget = 0;  // properties allowed past elements_
    auto addCounted = [&] {
        elements_ += counted;
        counted = 0;
        budget = limits_.maxElements - std::min(elements_, limits_.maxElements);
    };
    addCounted();
    // Plain while every name and value is a scalar or a text that holds no reference of its own.
    bool plain = true;
    const std::size_t ownedTexts = ownedTexts_;
    std::size_t at = pos_;
    for (;;) {
        if (size - at < 3) [[unlikely]] {
            addCounted();
            pos_ = at;
            return fail(DecodeError::Truncated);
        }
        const std::uint8_t* p = base + at;
        const std::size_t nameLen = readU16(p);
        if (nameLen == 0 && p[2] == m(Marker::ObjectEnd)) {
            addCounted();
            pos_ = at + 3;
            if (plain && ownedTexts == ownedTexts_ && !props.empty())
                Arena::markPlain(props.data());
            return true;
        }
        if (careful ? !countElement() : ++counted > budget && !fail(DecodeError::TooLarge)) [[unlikely]] {
            addCounted();
            pos_ = at;
            return false;
        }
        if (props.size() == props.capacity()) [[unlikely]] {
            addCounted();
            plain = false;  // the texts moved to the larger list take references of their own
            bool exact;
            const std::size_t more = countProperties(p, base + size, exact) + (exact ? 0 : 1);
            props.reserve(props.size() + std::min(std::max(more, props.size()), allowed()));
        }
        if (nameLen > size - at - 2 || careful) [[unlikely]] {
            addCounted();
            pos_ = at;
            if (nameLen > limits_.maxStringBytes)
                return fail(DecodeError::TooLarge);
            if (nameLen > size - at - 2)
                return fail(DecodeError::Truncated);
            if (nameLen > limits_.maxStringBytes - replayedText_)
                return fail(DecodeError::TooLarge);
            replayedText_ += nameLen;
        }
        at += 2 + nameLen;
        Property& prop = props.emplace_back(std::piecewise_construct, std::tuple(Unset{}), std::tuple(Unset{}));
        makeText(prop.first, p + 2, nameLen, size - at + nameLen);
        if (!readScalar(prop.second, base, size, at, careful)) {
            addCounted();
            pos_ = at;
            plain = false;
            if (!readOther(prop.second, depth)) [[unlikely]]
                return false;
            addCounted();
            at = pos_;
        }
    }
}

bool Decoder::next(Value& out)
{
    if (error_ != DecodeError::None)
        return false;
    if (atEnd())
        return fail(DecodeError::Truncated);
    if (out.owns())
        out.release();
    out.type_ = Value::Type::Undefined;
    out.number_ = 0;
    out.timeZone_ = 0;
    const Arena::Scope scope(arena_);
    return readTop(out);
}

inline bool Decoder::readTop(Value& out, bool notScalar)
{
    replayElements_ = 0;
    if (!(notScalar ? readOther(out, 0) : read(out, 0)))
        return false;
    elements_ += replayElements_;
    replayElements_ = 0;
    if (elements_ > limits_.maxElements) [[unlikely]]
        defer(DecodeError::TooLarge);
    if (deferred_ != DecodeError::None) [[unlikely]]
        return fail(deferred_);
    return true;
}

// Aligned for the same reason as readOther: the loop every command's arguments go through.
[[gnu::aligned(64)]] bool Decoder::nextAll(Array& out)
{
    if (error_ != DecodeError::None)
        return false;
    const Arena::Scope scope(arena_);
    const bool careful = this->careful();  // a top-level value is never a replay
    while (!atEnd()) {
        if (out.size() == out.capacity())
            out.reserve(std::max<std::size_t>(8, 2 * out.size()));
        Value& v = out.emplace_back();
        // A scalar (most arguments) counts against no limit and holds no reference.
        std::size_t at = pos_;
        if (readScalar(v, in_.data(), in_.size(), at, careful)) {
            pos_ = at;
            continue;
        }
        if (!readTop(v, true)) {
            out.pop_back();
            return false;
        }
    }
    return true;
}

// A reference is resolved by reading its target again: the copy costs what the original did,
// counted against the same limits, so a few bytes of references cannot build a huge tree.
// A problem found here is reported after the value around it has been read.
bool Decoder::resolve(std::uint16_t index, std::size_t depth, Value& out)
{
    if (index >= tableSize_)
        return fail(DecodeError::BadReference);  // names no object read so far
    if (deferred_ != DecodeError::None)
        return true;  // the value fails anyway: no more replays
    if (!entry(index).complete) {
        defer(DecodeError::BadReference);  // a cycle: the target is still open
        return true;
    }
    const std::size_t resume = pos_;
    const bool wasReplaying = replaying_;
    replaying_ = true;
    pos_ = entry(index).offset;
    const bool ok = read(out, depth);
    replaying_ = wasReplaying;
    pos_ = resume;
    if (!ok) {
        defer(error_);
        error_ = DecodeError::None;
        out = Value{};
    }
    return true;
}

bool decodeAll(ByteView input, Array& out, DecodeError* error, DecodeLimits limits)
{
    Arena arena(Arena::kConfined);
    Decoder d(input, limits, &arena);
    const bool ok = d.nextAll(out);
    if (error)
        *error = d.error();
    return ok;
}

}  // namespace vexilon::amf0
