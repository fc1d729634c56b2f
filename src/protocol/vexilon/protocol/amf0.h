#pragma once
// AMF0 values and their codec. Plain C++20: no Qt, no I/O.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexilon::amf0 {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Wire markers (AMF0 specification, section 2.1).
enum class Marker : std::uint8_t {
    Number = 0x00,
    Boolean = 0x01,
    String = 0x02,
    Object = 0x03,
    MovieClip = 0x04,  // reserved, never produced
    Null = 0x05,
    Undefined = 0x06,
    Reference = 0x07,
    EcmaArray = 0x08,
    ObjectEnd = 0x09,
    StrictArray = 0x0A,
    Date = 0x0B,
    LongString = 0x0C,
    Unsupported = 0x0D,
    RecordSet = 0x0E,  // reserved, never produced
    XmlDocument = 0x0F,
    TypedObject = 0x10,
    AvmPlusObject = 0x11,  // switch to AMF3: reported as unsupported by the decoder
};

class Decoder;

// Asks for a text or value whose fields the decoder writes itself right after (only the
// decoder can make one): a property record is then built with one store per field.
class Unset {
    friend class Decoder;
    Unset() = default;
};

// A text: a string value, an XML document, a property or class name. Up to kInline bytes
// are held in place. A longer text lives in a shared block with a reference count: copies
// share it, and a decoder puts the longer texts of one message into a few blocks (see Arena).
// A decoded text that sits in a list in the same block as its bytes counts on that list's
// reference and takes one of its own only when it is copied or moved out. The bytes are
// immutable and always followed by a NUL.
class Text {
public:
    static constexpr std::size_t kInline = 30;

    Text() noexcept { buf_[0] = 0; buf_[kTag] = 0; }
    explicit Text(Unset) noexcept {}  // set by the decoder before anything reads it
    Text(std::string_view s);
    Text(const char* s) : Text(std::string_view(s)) {}
    Text(const std::string& s) : Text(std::string_view(s)) {}
    Text(const Text& o) noexcept
    {
        std::memcpy(static_cast<void*>(this), &o, sizeof(Text));
        if (isShared())
            takeReference();
    }
    Text(Text&& o) noexcept
    {
        std::memcpy(static_cast<void*>(this), &o, sizeof(Text));
        if (tag() == kBorrowedTag)
            takeReference();
        o.buf_[0] = 0;
        o.buf_[kTag] = 0;
    }
    Text& operator=(const Text& o) noexcept
    {
        if (this != &o) {
            Text copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Text& operator=(Text&& o) noexcept
    {
        if (this != &o) {
            this->~Text();
            new (this) Text(std::move(o));
        }
        return *this;
    }
    ~Text()
    {
        if (tag() == kOwnerTag)
            unref(shared_.block);
    }

    const char* data() const noexcept { return isShared() ? shared_.data : buf_; }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return isShared() ? shared_.size : tag(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    // A copy, for interfaces that take a std::string.
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }
    // Replaces the text with a copy of s.
    void assign(std::string_view s)
    {
        if (s.size() > kInline) {
            *this = Text(s);
            return;
        }
        this->~Text();
        setInline(s.data(), s.size(), false);
    }
    // Held in a shared block (else in place).
    bool isShared() const noexcept { return tag() >= kBorrowedTag; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }

    // One overload per kind of text, so that none needs a conversion.
    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept
    {
        return a.view().compare(b.view()) <=> 0;
    }

private:
    friend class Decoder;
    friend class Arena;
    friend class Value;
    struct Block {
        std::atomic<std::size_t> refs;
        std::size_t size;  // bytes after the header
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    static Block* allocate(std::size_t bytes, std::size_t refs);
    static void unref(Block* b) noexcept;
    static void release(Block* b) noexcept;  // b, whose count has reached zero, goes
    unsigned char tag() const noexcept { return static_cast<unsigned char>(buf_[kTag]); }
    // Destroying it releases a reference (a shared text that is not borrowed).
    bool holdsReference() const noexcept { return tag() == kOwnerTag; }
    void takeReference() noexcept
    {
        shared_.block->refs.fetch_add(1, std::memory_order_relaxed);
        buf_[kTag] = static_cast<char>(kOwnerTag);
    }
    // len bytes at p, which are followed by a NUL, in block b; borrowed: b's count is held
    // by the list this text is in, else it has this text's reference.
    void adopt(const char* p, std::size_t len, Block* b, bool borrowed) noexcept
    {
        shared_ = {p, b, len};
        buf_[kTag] = static_cast<char>(borrowed ? kBorrowedTag : kOwnerTag);
    }
    // This text (inline and empty) takes len <= kInline bytes at p; when wide, 32 bytes may be
    // read at p, which makes the copy one fixed move.
    void setInline(const char* p, std::size_t len, bool wide) noexcept
    {
        if (wide)
            std::memcpy(buf_, p, sizeof(buf_));
        else
            copyShort(buf_, p, len);
        buf_[len] = 0;
        buf_[kTag] = static_cast<char>(len);
    }

    // len <= kInline bytes in at most two moves each way, overlapping (no call for them).
    static void copyShort(char* to, const char* from, std::size_t len) noexcept
    {
        auto two = [&](auto word) {
            using W = decltype(word);
            W a, b;
            std::memcpy(&a, from, sizeof(W));
            std::memcpy(&b, from + len - sizeof(W), sizeof(W));
            std::memcpy(to, &a, sizeof(W));
            std::memcpy(to + len - sizeof(W), &b, sizeof(W));
        };
        struct W16 { char b[16]; };
        if (len >= 16)
            two(W16{});
        else if (len >= 8)
            two(std::uint64_t{});
        else if (len >= 4)
            two(std::uint32_t{});
        else if (len) {
            to[0] = from[0];
            to[len / 2] = from[len / 2];
            to[len - 1] = from[len - 1];
        }
    }

    // The last byte: the length of a text in place, or one of these.
    static constexpr std::size_t kTag = 31;
    static constexpr unsigned char kBorrowedTag = 0xFE;
    static constexpr unsigned char kOwnerTag = 0xFF;
    struct Shared {
        const char* data;
        Block* block;
        std::size_t size;
    };
    union {
        char buf_[32];
        Shared shared_;
    };
};
static_assert(sizeof(Text) == 32);

// The storage of decoded values: a message's long texts and its property and element lists
// are bumped from a few blocks instead of taking an allocation each. Every text and list
// keeps its block alive (each block counts them); the arena itself is only needed while
// decoding. The decoders of one message may share an arena (a shared-object message decodes
// each slot on its own).
class Arena {
public:
    Arena() = default;
    // An arena that its owner lets go (destroys) before any value decoded into it can have
    // reached another thread: a decodeX() function's own. It settles its blocks' counts
    // without atomic operations.
    enum Confined { kConfined };
    explicit Arena(Confined) noexcept : private_(true) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        if (block_)
            settle();
    }
    // out (an empty inline text) takes the len bytes at p.
    void makeText(Text& out, const char* p, std::size_t len);

    // Storage of property and element lists: from the arena a decoder on this thread is
    // filling, else from the heap.
    static void* allocateList(std::size_t bytes);
    static void freeList(void* p) noexcept;
    // A list (non-null) whose elements need no destruction is marked plain: it is freed
    // without a pass over them. Whoever may change the list unmarks it first.
    static void markPlain(void* list) noexcept;
    static void unmarkPlain(void* list) noexcept;
    static bool isPlain(const void* list) noexcept;
    // Lists made on this thread while it lives go to arena (restores the one before).
    class Scope {
    public:
        explicit Scope(Arena* arena) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Arena* saved_;
    };

private:
    void* allocateHere(std::size_t bytes);
    char* take(std::size_t bytes);  // room for bytes more at next_
    void grow(std::size_t bytes);   // a new block with room for them
    void settle() noexcept;
    Text::Block* block_ = nullptr;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t handed_ = 0;  // texts and lists made from block_
    std::size_t nextBlock_ = 0;
    bool private_ = false;
};

template <class T>
struct ListAllocator {
    using value_type = T;
    ListAllocator() noexcept = default;
    template <class U>
    ListAllocator(const ListAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(Arena::allocateList(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { Arena::freeList(p); }
    friend bool operator==(const ListAllocator&, const ListAllocator&) noexcept { return true; }
};

class Value;
// Objects, ECMA arrays and typed objects keep their properties in wire order.
using Property = std::pair<Text, Value>;
using Properties = std::vector<Property, ListAllocator<Property>>;
using Array = std::vector<Value, ListAllocator<Value>>;

class Value {
public:
    enum class Type : std::uint8_t {
        Undefined, Null, Number, Boolean, String, Object, EcmaArray, StrictArray,
        Date, XmlDocument, TypedObject, Reference, Unsupported,
    };

    Value() noexcept : number_(0) {}  // undefined
    // Undefined with its payload left to the decoder (which sets it for every type it reads).
    explicit Value(Unset) noexcept {}
    Value(const Value& other);
    Value(Value&& other) noexcept { moveFrom(other); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept
    {
        if (!owns() && !other.owns()) {  // scalars: nothing to release or to take
            type_ = other.type_;
            timeZone_ = other.timeZone_;
            number_ = other.number_;
            other.type_ = Type::Undefined;  // as after any move
            return *this;
        }
        return moveAssign(other);
    }
    ~Value()
    {
        if (owns() && !((type_ == Type::String || type_ == Type::XmlDocument) && !text_.holdsReference()))
            release();
    }

    static Value undefined() { return Value{}; }
    static Value null() noexcept { Value v; v.type_ = Type::Null; return v; }
    static Value number(double d) noexcept { Value v; v.type_ = Type::Number; v.number_ = d; return v; }
    static Value boolean(bool b) noexcept { Value v; v.type_ = Type::Boolean; v.boolean_ = b; return v; }
    // Text is carried as bytes (normally UTF-8). Long strings are chosen by the encoder
    // when a text exceeds 65535 bytes.
    static Value string(Text v);
    static Value object(Properties props = {});
    static Value ecmaArray(Properties props = {});
    static Value strictArray(Array items = {});
    // Milliseconds since 1970-01-01 UTC, and the time-zone field (minutes; senders put 0).
    static Value date(double msSinceEpoch, std::int16_t timeZone = 0);
    static Value xmlDocument(Text xml);
    static Value typedObject(Text className, Properties props = {});
    // A reference left unresolved (index into the objects already decoded in one message).
    static Value reference(std::uint16_t index);
    static Value unsupported();

    Type type() const { return type_; }
    bool isUndefined() const { return type_ == Type::Undefined; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isBoolean() const { return type_ == Type::Boolean; }
    bool isString() const { return type_ == Type::String; }
    bool isDate() const { return type_ == Type::Date; }
    // Object, ECMA array or typed object: anything with named properties.
    bool isObjectLike() const {
        return type_ == Type::Object || type_ == Type::EcmaArray || type_ == Type::TypedObject;
    }
    bool isStrictArray() const { return type_ == Type::StrictArray; }

    // Lenient readers: a value of another type gives the fallback, never throws.
    double toNumber(double fallback = 0) const { return type_ == Type::Number ? number_ : fallback; }
    bool toBoolean(bool fallback = false) const { return type_ == Type::Boolean ? boolean_ : fallback; }
    // String, long string and XML give their text; anything else the fallback.
    std::string toString(std::string_view fallback = {}) const;
    // The same text without a copy (valid as long as this value and its text live).
    std::string_view text(std::string_view fallback = {}) const;
    double dateMs() const { return type_ == Type::Date ? number_ : 0; }
    std::int16_t dateTimeZone() const { return type_ == Type::Date ? timeZone_ : 0; }
    std::uint16_t referenceIndex() const { return type_ == Type::Reference ? reference_ : 0; }
    // The class name of a typed object (the text of a string or XML value; empty for others).
    std::string_view className() const;

    // Named properties (empty for other types). Order is wire order. On a value of another
    // type the mutable list is an empty scratch list whose changes are dropped.
    const Properties& properties() const;
    Properties& properties();
    // First property with that name, or nullptr.
    const Value* get(std::string_view name) const;
    // Replaces the first property with that name or appends it (only objects, ECMA arrays
    // and typed objects keep it).
    Value& set(std::string_view name, Value v);

    // Strict-array elements (empty for other types; as for properties(), the mutable list
    // of another type is a scratch list).
    const Array& elements() const;
    Array& elements();

    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Decoder;
    friend struct ValueAccess;
    struct Typed;  // class name and properties of a typed object

    // Types that own storage in the union below.
    bool owns() const { return ((1u << static_cast<unsigned>(type_)) & kOwning) != 0; }
    static constexpr unsigned kOwning =
        (1u << static_cast<unsigned>(Type::String)) | (1u << static_cast<unsigned>(Type::Object)) |
        (1u << static_cast<unsigned>(Type::EcmaArray)) | (1u << static_cast<unsigned>(Type::StrictArray)) |
        (1u << static_cast<unsigned>(Type::XmlDocument)) | (1u << static_cast<unsigned>(Type::TypedObject));
    void release() noexcept;                 // destroys the union member of an owning type
    void moveFrom(Value& other) noexcept;    // this holds nothing; other is left undefined
    Value& moveAssign(Value& other) noexcept;

    // One tagged union keeps a value at 40 bytes, so property lists and arrays stay compact.
    Type type_ = Type::Undefined;
    std::int16_t timeZone_ = 0;  // date
    union {
        double number_;          // number, date ms
        bool boolean_;
        std::uint16_t reference_;
        Text text_;              // string, XML
        Properties props_;       // object, ECMA array
        Array items_;            // strict array
        Typed* typed_;           // typed object (never null)
    };
};

// ---- Codec -------------------------------------------------------------------------

struct DecodeLimits {
    std::size_t maxDepth = 64;             // nesting of objects and arrays
    std::size_t maxElements = 1u << 20;    // properties + elements in one value tree
    std::size_t maxStringBytes = 16u << 20;  // one string; also all text copied by references
};

enum class DecodeError : std::uint8_t {
    None,
    Truncated,       // input ends inside a value
    BadMarker,       // unknown or reserved type marker
    Amf3Unsupported, // 0x11: the peer switched to AMF3
    TooDeep,
    TooLarge,
    BadReference,    // reference to an object not yet decoded
};
const char* toString(DecodeError e);

// Appends the encoding of v to out.
void encode(const Value& v, Bytes& out);
Bytes encode(const Value& v);
// Encodes several values back to back (a command message body).
void encodeAll(std::span<const Value> values, Bytes& out);

// Decodes values one at a time. Object references (marker 0x07) are resolved against the
// objects this decoder has produced so far, as AMF0 requires within one message body.
class Decoder {
public:
    // Long texts and lists go to arena when given, else to an arena of this decoder's own.
    explicit Decoder(ByteView input, DecodeLimits limits = {}, Arena* arena = nullptr);
    // Starts over on other input, as a new decoder with the same limits and arena would
    // (a shared-object message decodes each slot's value on its own).
    void restart(ByteView input) noexcept;
    bool atEnd() const { return pos_ >= in_.size(); }
    std::size_t position() const { return pos_; }
    // On failure returns false, leaves out unspecified and error() tells why.
    bool next(Value& out);
    // Appends every value left to out, as next() would one by one; a value that fails is
    // not kept.
    bool nextAll(Array& out);
    DecodeError error() const { return error_; }

private:
    // Values are decoded in one pass straight into the tree; property lists are reserved
    // to their exact size when a quick scan can count them.
    bool read(Value& out, std::size_t depth);      // scalars inline, the rest in readOther
    // A scalar of the kinds most messages are made of, at `at`: true when read (at is then
    // past it), false to leave the value to readOther (the position is not touched).
    // careful: limits below a 16-bit text or a replay (see careful()) make strings go to readOther.
    bool readScalar(Value& out, const std::uint8_t* base, std::size_t size, std::size_t& at, bool careful);
    // Texts need their length checked against the limits, or a replay counts its text.
    bool careful() const { return replaying_ || limits_.maxStringBytes < 0xFFFF; }
    bool readOther(Value& out, std::size_t depth);
    // One top-level value, limits and deferred errors checked (notScalar: readScalar refused it).
    bool readTop(Value& out, bool notScalar = false);
    bool readProperties(Properties& props, std::size_t depth);
    bool countElement();
    bool resolve(std::uint16_t index, std::size_t depth, Value& out);
    bool fail(DecodeError e) { error_ = e; return false; }
    // out (an empty inline text) takes the len bytes at p, which lie inside the input.
    void makeText(Text& out, const std::uint8_t* p, std::size_t len);
    void makeText(Text& out, const std::uint8_t* p, std::size_t len, std::size_t inputLeft);
    void defer(DecodeError e) { if (deferred_ == DecodeError::None) deferred_ = e; }

    ByteView in_;
    std::size_t pos_ = 0;
    Arena ownArena_;
    Arena* arena_;
    DecodeLimits limits_;
    std::size_t elements_ = 0;        // properties + elements read, and replayed by finished values
    std::size_t replayElements_ = 0;  // replayed by references of the value being read
    DecodeError error_ = DecodeError::None;
    // Reference problems (cycles, a replay over the limits) are reported once the value they
    // are in has been read without a reading error, which takes precedence.
    DecodeError deferred_ = DecodeError::None;
    // Reference table: where each complex value began, and whether it has ended. A reference
    // is resolved by decoding the target again, so its cost counts against the limits anew.
    struct TableEntry {
        std::size_t offset;
        bool complete;
    };
    static constexpr std::size_t kInlineTable = 8;
    TableEntry table_[kInlineTable];
    std::vector<TableEntry> moreTable_;  // entries past the inline ones
    std::size_t tableSize_ = 0;
    TableEntry& entry(std::size_t i) { return i < kInlineTable ? table_[i] : moreTable_[i - kInlineTable]; }
    bool replaying_ = false;        // decoding a reference's target: no new table slots
    std::size_t replayedText_ = 0;  // text bytes produced by references (maxStringBytes)
    std::size_t ownedTexts_ = 0;    // long texts made that hold a reference of their own
};

// Decodes every value in input; false if any fails (error set).
bool decodeAll(ByteView input, Array& out, DecodeError* error = nullptr,
               DecodeLimits limits = {});

}  // namespace vexilon::amf0
