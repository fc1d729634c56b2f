#pragma once
// AMF0 values and their codec. Plain C++20: no Qt, no I/O.

#include <cstddef>
#include <cstdint>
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

class Value;
// Objects, ECMA arrays and typed objects keep their properties in wire order.
using Property = std::pair<std::string, Value>;
using Properties = std::vector<Property>;
using Array = std::vector<Value>;

class Value {
public:
    enum class Type : std::uint8_t {
        Undefined, Null, Number, Boolean, String, Object, EcmaArray, StrictArray,
        Date, XmlDocument, TypedObject, Reference, Unsupported,
    };

    Value() noexcept : number_(0) {}  // undefined
    Value(const Value& other);
    Value(Value&& other) noexcept { moveFrom(other); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { if (owns()) release(); }

    static Value undefined() { return Value{}; }
    static Value null();
    static Value number(double v);
    static Value boolean(bool v);
    // Text is carried as bytes (normally UTF-8). Long strings are chosen by the encoder
    // when a text exceeds 65535 bytes.
    static Value string(std::string v);
    static Value object(Properties props = {});
    static Value ecmaArray(Properties props = {});
    static Value strictArray(Array items = {});
    // Milliseconds since 1970-01-01 UTC, and the time-zone field (minutes; senders put 0).
    static Value date(double msSinceEpoch, std::int16_t timeZone = 0);
    static Value xmlDocument(std::string xml);
    static Value typedObject(std::string className, Properties props = {});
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
    double dateMs() const { return type_ == Type::Date ? number_ : 0; }
    std::int16_t dateTimeZone() const { return type_ == Type::Date ? timeZone_ : 0; }
    std::uint16_t referenceIndex() const { return type_ == Type::Reference ? reference_ : 0; }
    // The class name of a typed object (the text of a string or XML value; empty for others).
    const std::string& className() const;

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

    // One tagged union keeps a value at 40 bytes, so property lists and arrays stay compact.
    Type type_ = Type::Undefined;
    std::int16_t timeZone_ = 0;  // date
    union {
        double number_;          // number, date ms
        bool boolean_;
        std::uint16_t reference_;
        std::string text_;       // string, XML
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
    explicit Decoder(ByteView input, DecodeLimits limits = {});
    bool atEnd() const { return pos_ >= in_.size(); }
    std::size_t position() const { return pos_; }
    // On failure returns false, leaves out unspecified and error() tells why.
    bool next(Value& out);
    DecodeError error() const { return error_; }

private:
    // Values are decoded in one pass straight into the tree; property lists are reserved
    // to their exact size when a quick scan can count them.
    bool read(Value& out, std::size_t depth);      // scalars inline, the rest in readOther
    bool readOther(Value& out, std::size_t depth);
    bool readProperties(Properties& props, std::size_t depth);
    bool countElement();
    bool resolve(std::uint16_t index, std::size_t depth, Value& out);
    bool fail(DecodeError e) { error_ = e; return false; }
    void defer(DecodeError e) { if (deferred_ == DecodeError::None) deferred_ = e; }

    ByteView in_;
    std::size_t pos_ = 0;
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
};

// Decodes every value in input; false if any fails (error set).
bool decodeAll(ByteView input, std::vector<Value>& out, DecodeError* error = nullptr,
               DecodeLimits limits = {});

}  // namespace vexilon::amf0
