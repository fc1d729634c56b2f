/*
 * Exercises the AMF0 code in both directions: values are encoded and compared with hand-written
 * bytes, and those bytes are decoded back, into Value trees by Decoder and decodeAll and into flat
 * Node lists by decodeNodes. One table of wire cases feeds both decoders, which holds them to the
 * same reading of the bytes. Other tests cover malformed and truncated input, the limits in
 * DecodeLimits and an RTMP command built from AMF0 values. The last ones deal with ownership:
 * parts taken from a decoded tree must survive the input and the decoder, and must release their
 * memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <malloc.h>

#include <vexilon/protocol/amf0.h>

#include "amf0nodes.h"
#include <vexilon/protocol/messages.h>

#include "testutil.h"

using namespace vexilon;
using amf0::Text;
using amf0::Value;
using testutil::hex;
using testutil::toHex;

namespace {

// One value and its wire form. The bytes use the notation of the hex helper, where digit pairs are
// bytes and quoted parts are literal characters: 02 00 03 'abc' is the string marker, the length 3
// and three letters.
struct WireCase {
    const char* what;
    Value value;
    const char* bytes;
};

// Used by the Value and the Node tests, so a row added here is checked against both decoders.
// Numbers on the wire are big-endian; the time zone -60 in the date row is the 16-bit two's
// complement ff c4.
std::vector<WireCase> wireCases()
{
    return {
        {"number", Value::number(3.5), "00 40 0c 00 00 00 00 00 00"},
        {"negative zero", Value::number(-0.0), "00 80 00 00 00 00 00 00 00"},
        {"true", Value::boolean(true), "01 01"},
        {"false", Value::boolean(false), "01 00"},
        {"string", Value::string("abc"), "02 00 03 'abc'"},
        {"empty string", Value::string(""), "02 00 00"},
        {"utf-8 string", Value::string("\xe6\x88\xbf"), "02 00 03 e6 88 bf"},
        {"null", Value::null(), "05"},
        {"undefined", Value::undefined(), "06"},
        {"unsupported", Value::unsupported(), "0d"},
        {"reference", Value::reference(0x0102), "07 01 02"},
        {"object keeps order",
         Value::object({{"b", Value::number(1.0)}, {"a", Value::boolean(true)}}),
         "03 00 01 'b' 00 3f f0 00 00 00 00 00 00 00 01 'a' 01 01 00 00 09"},
        {"empty object", Value::object(), "03 00 00 09"},
        {"ecma array", Value::ecmaArray({{"k", Value::string("v")}}),
         "08 00 00 00 01 00 01 'k' 02 00 01 'v' 00 00 09"},
        {"strict array", Value::strictArray({Value::number(2.0), Value::null()}),
         "0a 00 00 00 02 00 40 00 00 00 00 00 00 00 05"},
        {"date with time zone", Value::date(1.5e12, -60),
         "0b 42 75 d3 ef 79 80 00 00 ff c4"},
        {"xml document", Value::xmlDocument("<a/>"), "0f 00 00 00 04 '<a/>'"},
        {"typed object", Value::typedObject("T", {{"x", Value::null()}}),
         "10 00 01 'T' 00 01 'x' 05 00 00 09"},
        {"nested", Value::object({{"o", Value::strictArray({Value::object()})}}),
         "03 00 01 'o' 0a 00 00 00 01 03 00 00 09 00 00 09"},
    };
}

}  // namespace

TEST(Amf0Wire, EncodesAndDecodesHandComputedBytes)
{
    for (const auto& c : wireCases()) {
        SCOPED_TRACE(c.what);
        const auto expected = hex(c.bytes);
        // Compared as hex text, so a failure prints readable bytes.
        EXPECT_EQ(toHex(amf0::encode(c.value)), toHex(expected));
        amf0::Array decoded;
        amf0::DecodeError err{};
        // References cannot be decoded on their own: they need an earlier object.
        if (c.value.type() == Value::Type::Reference)
            continue;
        // decodeAll reads until the input is used up, so a wrong length in a row would show as an
        // error or as a second value.
        ASSERT_TRUE(amf0::decodeAll(expected, decoded, &err)) << amf0::toString(err);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_TRUE(decoded[0] == c.value);
    }
}

TEST(Amf0Wire, LongStringAboveSixtyFourKiB)
{
    // 0xFFFF is the largest length that fits the two length bytes of a plain string, and 0x10000
    // is the first that does not. There the marker has to change from 02 to 0c, and the header
    // grows from 3 bytes to 5 because the length now takes four.
    const std::string shortText(0xFFFF, 'x');
    const std::string longText(0x10000, 'y');
    const auto s = amf0::encode(Value::string(shortText));
    ASSERT_EQ(s.size(), 3u + 0xFFFF);
    EXPECT_EQ(s[0], 0x02);
    const auto l = amf0::encode(Value::string(longText));
    ASSERT_EQ(l.size(), 5u + 0x10000);
    EXPECT_EQ(toHex({l.begin(), l.begin() + 5}), "0c 00 01 00 00");
    amf0::Array out;
    ASSERT_TRUE(amf0::decodeAll(l, out));
    EXPECT_EQ(out.at(0).toString(), longText);
    // A long string with a short text decodes as a plain string value.
    out.clear();
    ASSERT_TRUE(amf0::decodeAll(hex("0c 00 00 00 02 'hi'"), out));
    EXPECT_TRUE(out.at(0) == Value::string("hi"));
}

TEST(Amf0Wire, EcmaArrayCountIsOnlyAHint)
{
    // Count says 5 but one property follows before the end marker; senders get this wrong.
    amf0::Array out;
    ASSERT_TRUE(amf0::decodeAll(hex("08 00 00 00 05 00 01 'k' 05 00 00 09"), out));
    // Reading goes on to the end marker 00 00 09 and stops there: one property, and no error about
    // the four others that the count promised.
    ASSERT_EQ(out.at(0).properties().size(), 1u);
    EXPECT_TRUE(out[0].get("k")->isNull());
}

TEST(Amf0Wire, ReferencesResolveToEarlierObjects)
{
    // [ {a:1}, ref 1 ] : the array itself is object 0, the inner object 1.
    const auto bytes = hex("0a 00 00 00 02 03 00 01 'a' 00 3f f0 00 00 00 00 00 00 00 00 09 07 00 01");
    amf0::Array out;
    amf0::DecodeError err{};
    ASSERT_TRUE(amf0::decodeAll(bytes, out, &err)) << amf0::toString(err);
    // Objects are numbered in the order in which they start, so the outer array takes 0 before its
    // first element is read. The reference is resolved while decoding: the second element is an
    // equal object and not a Reference value.
    const auto& items = out.at(0).elements();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1] == items[0]);
    EXPECT_EQ(items[1].get("a")->toNumber(), 1.0);
}

TEST(Amf0Wire, LenientReaders)
{
    const Value o = Value::object({{"n", Value::number(7)}, {"s", Value::string("t")}});
    EXPECT_EQ(o.get("n")->toNumber(), 7);
    // The argument is a fallback for a value of another type; nothing is converted. The text t
    // gives -1 as a number, and the number 7 gives fb as a string.
    EXPECT_EQ(o.get("s")->toNumber(-1), -1);
    EXPECT_EQ(o.get("n")->toString("fb"), "fb");
    // A missing name is signalled by a null pointer, so a caller that is not sure of the name must
    // test the result before using it.
    EXPECT_EQ(o.get("missing"), nullptr);
    Value p = o;
    // Setting an existing name replaces its value in place, so n stays at index 0, while the new
    // name z is appended at index 2.
    p.set("n", Value::boolean(true));
    p.set("z", Value::null());
    ASSERT_EQ(p.properties().size(), 3u);
    EXPECT_EQ(p.properties()[0].first, "n");
    EXPECT_TRUE(p.get("n")->toBoolean());
    EXPECT_EQ(p.properties()[2].first, "z");
}

// Copies are deep, moves leave an undefined value, and assigning a part of a value to the
// value itself keeps the part intact.
TEST(Amf0Wire, ValuesCopyMoveAndAssignFromTheirOwnParts)
{
    const std::string longText(100, 'x');  // held on the heap
    const Value typed = Value::typedObject("com.example.Msg", {{"t", Value::string(longText)}});
    const Value tree = Value::object({
        {"typed", typed},
        {"list", Value::strictArray({Value::number(1), Value::string(longText), Value::date(5, -60)})},
        {"xml", Value::xmlDocument("<a/>")},
        {"ref", Value::reference(3)},
    });
    Value copy = tree;
    EXPECT_EQ(copy, tree);
    // Changes a value two levels down in the copy. If the two trees shared their lists, the text
    // in the original would change as well.
    copy.properties()[0].second.properties()[0].second = Value::number(2);
    EXPECT_EQ(tree.get("typed")->get("t")->toString(), longText);  // the copy was deep
    EXPECT_EQ(tree.get("typed")->className(), "com.example.Msg");
    EXPECT_EQ(tree.get("ref")->referenceIndex(), 3);
    EXPECT_EQ(tree.get("list")->elements()[2].dateTimeZone(), -60);

    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isUndefined());  // NOLINT: the moved-from state is part of the contract here
    EXPECT_EQ(moved.get("typed")->get("t")->toNumber(), 2);

    Value self = tree;
    // The source sits inside the list that this assignment replaces. Releasing the old contents
    // first would destroy the list before it was copied.
    self = self.properties()[1].second;  // copy from a part of itself
    EXPECT_EQ(self, *tree.get("list"));
    // The same hazard for a move: self is now the strict array, and its element 1 is the long
    // text, which has storage of its own to hand over.
    self = std::move(self.elements()[1]);  // move from a part of itself
    EXPECT_EQ(self.toString(), longText);
    Value t = tree;
    t = *t.get("typed");
    EXPECT_EQ(t, typed);

    // The lists of another type are empty; changes made through them are not kept.
    Value n = Value::number(1);
    // A number has no lists, yet both accessors must return something that can be appended to.
    // What is added has to vanish, so that the next call gives an empty list again and n still
    // equals 1.
    n.properties().emplace_back("a", Value::null());
    n.elements().push_back(Value::null());
    EXPECT_TRUE(n.properties().empty());
    EXPECT_TRUE(n.elements().empty());
    EXPECT_EQ(n.get("a"), nullptr);
    EXPECT_EQ(n, Value::number(1));
    EXPECT_EQ(Value::number(1).className(), "");
}

TEST(Amf0Decode, RejectsBadInput)
{
    struct Case {
        const char* what;
        const char* bytes;
        amf0::DecodeError error;
    };
    // Some rows need tracing. In the reference to itself, object 0 is still open when its property
    // a names index 0, so there is no finished object to take. In the last row index 1 is named
    // while object 0 is the one object seen. The array count ff ff ff ff promises 4294967295
    // elements with one byte left, which has to be reported as Truncated.
    const Case cases[] = {
        {"short number", "00 3f f0 00", amf0::DecodeError::Truncated},
        {"string longer than input", "02 00 05 'abc'", amf0::DecodeError::Truncated},
        {"object without end", "03 00 01 'a' 05", amf0::DecodeError::Truncated},
        {"strict array count beyond input", "0a ff ff ff ff 05", amf0::DecodeError::Truncated},
        {"movie clip", "04", amf0::DecodeError::BadMarker},
        {"record set", "0e", amf0::DecodeError::BadMarker},
        {"stray object end", "09", amf0::DecodeError::BadMarker},
        {"unknown marker", "12", amf0::DecodeError::BadMarker},
        {"AMF3 switch", "11 04 01", amf0::DecodeError::Amf3Unsupported},
        {"AMF3 switch inside object", "03 00 01 'a' 11 04 01 00 00 09", amf0::DecodeError::Amf3Unsupported},
        {"reference before any object", "07 00 00", amf0::DecodeError::BadReference},
        {"reference to itself", "03 00 01 'a' 07 00 00 00 00 09", amf0::DecodeError::BadReference},
        // A reading error later in the same value outranks a cycle found before it.
        {"cycle, then truncated", "03 00 01 'a' 07 00 00 00 01 'b' 02 00 05 'x'", amf0::DecodeError::Truncated},
        {"cycle, then AMF3", "0a 00 00 00 02 07 00 00 11", amf0::DecodeError::Amf3Unsupported},
        {"reference beyond the objects read", "03 00 01 'a' 07 00 01 00 00 09", amf0::DecodeError::BadReference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        amf0::Array out;
        amf0::DecodeError err{};
        // The return value and the error are what is fixed here; whatever out holds after a
        // failure is not checked.
        EXPECT_FALSE(amf0::decodeAll(hex(c.bytes), out, &err));
        EXPECT_EQ(err, c.error) << amf0::toString(err);
    }
}

TEST(Amf0Decode, EveryTruncationOfAValidValueFails)
{
    // Mixes texts, a number, a boolean, lists and end markers, so that the cuts fall inside
    // lengths, texts and numbers as well as between properties.
    const Value v = Value::object({{"list", Value::strictArray({Value::string("x"), Value::date(1, 0)})},
                                   {"typed", Value::typedObject("C", {{"b", Value::boolean(true)}})},
                                   {"xml", Value::xmlDocument("<r/>")}});
    const auto bytes = amf0::encode(v);
    // Starts at 0, so next must report Truncated even for empty input. The longest prefix lacks
    // just the final byte 09 of the end marker.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        amf0::Decoder d(amf0::ByteView(bytes.data(), n));
        Value out;
        EXPECT_FALSE(d.next(out)) << "prefix " << n;
        EXPECT_EQ(d.error(), amf0::DecodeError::Truncated);
    }
}

TEST(Amf0Decode, Limits)
{
    // 70 nested strict arrays exceed the default depth of 64.
    testutil::Bytes deep;
    // Each round adds one five-byte header of an array with a single element, so the null after
    // the loop lies inside 70 arrays.
    for (int i = 0; i < 70; ++i)
        deep.insert(deep.end(), {0x0a, 0, 0, 0, 1});
    deep.push_back(0x05);
    amf0::Array out;
    amf0::DecodeError err{};
    EXPECT_FALSE(amf0::decodeAll(deep, out, &err));
    EXPECT_EQ(err, amf0::DecodeError::TooDeep);

    amf0::DecodeLimits small;
    // Three elements are allowed, and both inputs hold four. The array states its count up front,
    // but the object has none on the wire, so its limit has to be checked while the properties are
    // read.
    small.maxElements = 3;
    out.clear();
    EXPECT_FALSE(amf0::decodeAll(hex("0a 00 00 00 04 05 05 05 05"), out, &err, small));
    EXPECT_EQ(err, amf0::DecodeError::TooLarge);
    out.clear();
    EXPECT_FALSE(amf0::decodeAll(hex("03 00 01 'a' 05 00 01 'b' 05 00 01 'c' 05 00 01 'd' 05 00 00 09"),
                                 out, &err, small));
    EXPECT_EQ(err, amf0::DecodeError::TooLarge);

    // Goes back to the default limits, so that the string limit alone can refuse the next input:
    // five bytes against four allowed.
    small = {};
    small.maxStringBytes = 4;
    out.clear();
    EXPECT_FALSE(amf0::decodeAll(hex("02 00 05 'abcde'"), out, &err, small));
    EXPECT_EQ(err, amf0::DecodeError::TooLarge);
}

TEST(Amf0Decode, LargeObjectsGrowPastTheirFirstBlockIntact)
{
    // Flat properties, nested values where the list fills up, and a typed object: each grows
    // its property list while being read and must come back whole and in order.
    auto props = [](int n, bool nested) {
        // The names are numbered, so a lost or swapped property shows in the comparison. With
        // nested set, the values at 0, 3, 6 and so on are objects, which makes the decoder fill an
        // inner list while the outer one is still growing.
        amf0::Properties p;
        for (int i = 0; i < n; ++i) {
            std::string name = "property" + std::to_string(i);
            p.emplace_back(name, nested && i % 3 == 0
                                     ? Value::object({{"inner", Value::string(name + " text, longer than fifteen")}})
                                     : Value::number(i));
        }
        return p;
    };
    const Value cases[] = {
        Value::object(props(15, false)),
        Value::object(props(200, false)),
        Value::ecmaArray(props(100, true)),
        Value::typedObject("Room", props(40, true)),
        Value::strictArray({Value::object(props(33, true)), Value::object(props(1, false))}),
    };
    for (const Value& v : cases) {
        amf0::Array out;
        ASSERT_TRUE(amf0::decodeAll(amf0::encode(v), out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0] == v);
    }
    // The element limit still holds for a list that grows.
    amf0::DecodeLimits small;
    // Forty properties are sent against twenty allowed, so the refusal has to come midway through
    // the list.
    small.maxElements = 20;
    amf0::Array out;
    amf0::DecodeError err{};
    EXPECT_FALSE(amf0::decodeAll(amf0::encode(Value::object(props(40, false))), out, &err, small));
    EXPECT_EQ(err, amf0::DecodeError::TooLarge);
}

TEST(Amf0Decode, ReferencesCannotMultiplyABombIntoMemory)
{
    // Each level is an array of two references to the level below: 2^40 nodes if expanded.
    testutil::Bytes b;
    // The outer array is object 0 and has 41 elements: the small array below and the forty levels
    // after it.
    b.insert(b.end(), {0x0a, 0, 0, 0, 41});
    b.insert(b.end(), {0x0a, 0, 0, 0, 1, 0x05});  // object 1: [null]
    // Level n becomes object n + 1 and names object n twice, so level 1 is object 2 and refers to
    // object 1. Fully expanded, the node counts run 2, 5, 11 and so on, more than doubling each
    // time, and pass three trillion at level 40. The input itself is 451 bytes long.
    for (int level = 1; level <= 40; ++level) {
        b.insert(b.end(), {0x0a, 0, 0, 0, 2});
        const auto ref = static_cast<std::uint8_t>(level);
        b.insert(b.end(), {0x07, 0x00, ref, 0x07, 0x00, ref});
    }
    amf0::Array out;
    amf0::DecodeError err{};
    // Expanded references have to count towards the limits. The elements spelled out in the input
    // are just 41 + 1 + 80 = 122 and would pass.
    EXPECT_FALSE(amf0::decodeAll(b, out, &err));
    EXPECT_EQ(err, amf0::DecodeError::TooLarge);
}

TEST(Amf0Decode, DecoderStopsAtFirstErrorAndReportsPosition)
{
    // A null at offset 0, the string a at offsets 1 to 4, and at offset 5 the movie clip marker,
    // which the decoder refuses.
    const auto bytes = hex("05 02 00 01 'a' 04");
    amf0::Decoder d(bytes);
    Value v;
    ASSERT_TRUE(d.next(v));
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(d.position(), 1u);
    ASSERT_TRUE(d.next(v));
    EXPECT_EQ(v.toString(), "a");
    EXPECT_FALSE(d.next(v));
    EXPECT_EQ(d.error(), amf0::DecodeError::BadMarker);
    // Asking again after an error must fail too; the decoder does not step over the bad marker and
    // go on.
    EXPECT_FALSE(d.next(v));
}

TEST(Amf0Command, ConnectCommandBytes)
{
    // On the wire a command is its name, transaction id, command object and arguments, written one
    // after another as separate AMF0 values with no count around them.
    rtmp::Command c;
    c.name = "connect";
    c.transactionId = 1;
    c.commandObject = Value::object({{"app", Value::string("live")}, {"objectEncoding", Value::number(0)}});
    c.args = {Value::number(10001), Value::string("ab"), Value::boolean(true)};
    // Property names carry a length but no string marker, unlike string values: app is 00 03
    // 'app', while live is 02 00 04 'live'. The length 0e is the 14 characters of objectEncoding.
    const auto expected = hex(
        "02 00 07 'connect'"
        "00 3f f0 00 00 00 00 00 00"
        "03 00 03 'app' 02 00 04 'live' 00 0e 'objectEncoding' 00 00 00 00 00 00 00 00 00 00 00 09"
        "00 40 c3 88 80 00 00 00 00"
        "02 00 02 'ab'"
        "01 01");
    EXPECT_EQ(toHex(rtmp::encodeCommand(c)), toHex(expected));
    rtmp::Command back;
    ASSERT_EQ(rtmp::decodeCommand(amf0::ByteView(expected), back), rtmp::MessageError::None);
    EXPECT_TRUE(back == c);
}

TEST(Amf0Nodes, AgreeWithTheValueDecoder)
{
    for (const auto& c : wireCases()) {
        if (c.value.type() == Value::Type::Reference)
            continue;
        SCOPED_TRACE(c.what);
        // The texts in the nodes point into these bytes, so the bytes are kept in a variable that
        // lives longer than the nodes.
        const auto bytes = hex(c.bytes);
        std::vector<amf0::Node> nodes;
        ASSERT_TRUE(amf0::decodeNodes(bytes, nodes));
        ASSERT_FALSE(nodes.empty());
        // end is the index one past the last node that belongs to a node. With a single value on
        // the wire, the first node spans the whole list.
        EXPECT_EQ(nodes[0].end, nodes.size());
        EXPECT_TRUE(amf0::toValue(nodes, 0) == c.value);
    }
}

TEST(Amf0Nodes, TextsPointIntoTheInputAndChildrenAreFound)
{
    // Three values in a row: a string, an object and a reference to that object. A parent comes
    // before its children, so node 0 is f, 1 the object, 2 name, 3 sub, 4 x, 5 n and 6 the
    // reference.
    const auto bytes = hex("02 00 01 'f' 03 00 04 'name' 02 00 02 'ab' 00 03 'sub' 03 00 01 'x' 05 00 00 09"
                           "00 01 'n' 00 3f f0 00 00 00 00 00 00 00 00 09 07 00 00");
    std::vector<amf0::Node> nodes;
    amf0::DecodeError err{};
    ASSERT_TRUE(amf0::decodeNodes(bytes, nodes, &err)) << amf0::toString(err);
    // f, object{name, sub{x}, n}, reference
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(nodes[0].text, "f");
    // Equal addresses prove that the text is a view and not a copy. It starts at byte 3, after the
    // marker and the two length bytes.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(nodes[0].text.data()), bytes.data() + 3);
    // children counts the direct members name, sub and n, while end also steps over x inside sub,
    // so the object covers nodes 1 to 5.
    EXPECT_EQ(nodes[1].children, 3u);
    EXPECT_EQ(nodes[1].end, 6u);
    const amf0::Node* name = amf0::findChild(nodes, 1, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, "ab");
    const amf0::Node* n = amf0::findChild(nodes, 1, "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->number, 1.0);
    EXPECT_EQ(amf0::findChild(nodes, 1, "x"), nullptr);  // a grandchild, not a child
    // Node 0 is a string without children; the search has to stay within it and not run on into
    // the object that follows.
    EXPECT_EQ(amf0::findChild(nodes, 0, "name"), nullptr);
    // Unlike the value decoder, decodeNodes keeps a reference as a node with its index and does
    // not expand it. The offset is that of the marker, and 07 00 00 are the last three bytes.
    EXPECT_EQ(nodes[6].type, Value::Type::Reference);
    EXPECT_EQ(nodes[6].index, 0);
    EXPECT_EQ(nodes[6].offset, bytes.size() - 3);
}

TEST(Amf0Nodes, SameErrorsAsTheValueDecoder)
{
    const char* cases[] = {"00 3f f0 00", "02 00 05 'abc'", "03 00 01 'a' 05", "0a ff ff ff ff 05", "04", "09",
                           "11 04 01", "07 00 00", "03 00 01 'a' 11 04 01 00 00 09"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        amf0::Array values;
        std::vector<amf0::Node> nodes;
        amf0::DecodeError a{}, b{};
        // The input is a temporary that is gone after each call, so the nodes must not be read
        // afterwards; just the two error codes are compared.
        EXPECT_FALSE(amf0::decodeAll(hex(c), values, &a));
        EXPECT_FALSE(amf0::decodeNodes(hex(c), nodes, &b));
        EXPECT_EQ(a, b);
    }
}

TEST(Amf0Text, HeldInPlaceUpToItsLimitAndSharedBeyond)
{
    // The lengths lie on both sides of kInline, the longest text held inside the object itself;
    // 70000 is also more than a 16-bit length can express.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, amf0::Text::kInline, amf0::Text::kInline + 1,
                                std::size_t{70000}}) {
        SCOPED_TRACE(n);
        const std::string s(n, 'a');
        amf0::Text t(s);
        EXPECT_EQ(t.isShared(), n > amf0::Text::kInline);
        EXPECT_EQ(t, s);
        EXPECT_EQ(t.c_str()[n], '\0');
        amf0::Text copy = t;
        // Beyond kInline the bytes are in shared storage, which t has to let go here without
        // freeing it under the copy.
        t = amf0::Text("other");  // the copy keeps the bytes
        EXPECT_EQ(copy, s);
        EXPECT_EQ(std::string(copy), s);
        amf0::Text moved = std::move(copy);
        EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from state is part of the contract here
        EXPECT_EQ(moved.view(), s);
        moved.assign("x");
        EXPECT_EQ(moved, "x");
    }
}

TEST(Amf0Text, DecodedTextsOutliveTheInputAndTheDecoder)
{
    // Texts around the in-place limit and past the size of one shared block, as values,
    // property and class names: each must read back after the input is overwritten and freed,
    // whichever of the values sharing a block goes first.
    std::vector<std::string> texts;
    // Each text repeats a letter of its own, from a to f, so mixing up two of them shows in the
    // content as well as in the length.
    for (const std::size_t n : {std::size_t{3}, amf0::Text::kInline, amf0::Text::kInline + 1, std::size_t{200},
                                std::size_t{5000}, std::size_t{40}})
        texts.push_back(std::string(n, static_cast<char>('a' + texts.size())));
    amf0::Properties props;
    for (const auto& t : texts)
        props.emplace_back(t, Value::string(t));
    // Puts the texts in different roles, as class name, property names, string values and XML
    // document, since each of these has to own or share its bytes properly.
    const Value original = Value::strictArray({Value::typedObject(texts[3], props), Value::xmlDocument(texts[4]),
                                               Value::string(texts[2]), Value::string(texts[5])});
    amf0::Array kept;
    for (const bool dropFirst : {false, true}) {
        SCOPED_TRACE(dropFirst);
        auto input = std::make_unique<amf0::Bytes>(amf0::encode(original));
        input->insert(input->end(), input->begin(), input->end());  // the same value twice
        Value first, second;
        {
            // The inner scope ends the decoder before the input is overwritten, so the values are
            // compared without its help.
            amf0::Decoder d(*input);
            ASSERT_TRUE(d.next(first));
            if (dropFirst)
                first = Value{};  // dropped while the decoder still fills the same block
            ASSERT_TRUE(d.next(second));
        }
        // Overwriting before freeing makes a text that still points into the input read as 0xEE
        // bytes; memory that was merely freed could still show the old letters.
        std::fill(input->begin(), input->end(), 0xEE);
        input.reset();
        if (!dropFirst) {
            EXPECT_EQ(first, original);
        }
        EXPECT_EQ(second, original);
        kept.push_back(second.elements()[0]);  // a part of the tree, copied out
    }
    // The trees these parts were copied from were destroyed at the end of their passes, so each
    // part has to keep its names and texts alive by itself.
    for (const Value& v : kept) {
        EXPECT_EQ(v.className(), texts[3]);
        EXPECT_EQ(v.properties().back().first, texts[5]);
        EXPECT_EQ(v.get(texts[4])->text(), texts[4]);
    }
}

TEST(Amf0Text, PartsTakenOutOfADecodedTreeOutliveIt)
{
    // The lists and long texts of a decoded tree share blocks; whatever is taken out of the
    // tree must stay whole after the tree, the decoder and the input are gone.
    const std::string longName(40, 'n'), longText(300, 't');
    const Value sent = Value::object({
        {longName, Value::string(longText)},
        {"list", Value::strictArray({Value::string(longText + "!"), Value::object({{longName, Value::number(1)}})})},
        {"short", Value::string("s")},
    });
    // The tree is passed by non-const reference because several rows move parts out of it or
    // change it. It is destroyed soon after, so nothing needs to be usable in it afterwards.
    struct Take {
        const char* what;
        std::function<Value(Value&)> take;  // takes a part out of the decoded tree
        Value expected;
    };
    const Take takes[] = {
        {"a value moved out", [](Value& v) { return std::move(v.properties()[0].second); }, Value::string(longText)},
        {"a value copied out", [](Value& v) { return v.properties()[1].second; }, *sent.get("list")},
        {"a property list moved out",
         [](Value& v) { return Value::object(std::move(v.properties())); }, sent},
        {"an element list moved out",
         [](Value& v) { return Value::strictArray(std::move(v.properties()[1].second.elements())); },
         *sent.get("list")},
        {"a name moved out", [](Value& v) { return Value::string(std::move(v.properties()[0].first)); },
         Value::string(longName)},
        {"the list grown after decoding",
         [&](Value& v) {
             // Grows the decoded list from 3 to 23 properties, then copies the tree and cuts the
             // copy back to the first 3. These must equal what was sent, even if the list has
             // outgrown the storage it was decoded into.
             for (int i = 0; i < 20; ++i)
                 v.set("more" + std::to_string(i), Value::number(i));
             Value out = v;
             out.properties().resize(3);
             return out;
         },
         sent},
    };
    for (const Take& t : takes) {
        SCOPED_TRACE(t.what);
        Value part;
        {
            auto input = std::make_unique<amf0::Bytes>(amf0::encode(sent));
            Value tree;
            {
                amf0::Decoder d(*input);
                ASSERT_TRUE(d.next(tree));
            }
            std::fill(input->begin(), input->end(), 0xEE);
            input.reset();
            // The decoder and the input are already gone here, and the tree goes at the end of
            // this scope, so the part stands alone when it is compared.
            part = t.take(tree);
        }
        EXPECT_EQ(part, t.expected);
    }
}

TEST(Amf0Text, ListsChangedAfterDecodingReleaseWhatTheyTake)
{
    // A decoded list of scalars and short or borrowed texts is let go without a pass over its
    // properties; one that took parts with storage of their own, while decoding or after, must
    // still release them. Each case runs many times: memory in use must not grow.
    const std::string longName(40, 'n'), longText(300, 't');
    amf0::Properties many;
    for (int i = 0; i < 40; ++i)
        many.emplace_back(longName + std::to_string(i), Value::string("v"));
    // Six properties made of scalars, a date, a null and texts, with no object inside: the kind of
    // list that can be let go without a pass, until one of the changes below puts something else
    // into it.
    const amf0::Bytes plain = amf0::encode(Value::object({
        {"uid", Value::number(7)}, {"on", Value::boolean(true)}, {"short", Value::string("s")},
        {longName, Value::string(longText)}, {"t", Value::date(1.5e12)}, {"n", Value::null()}}));
    const amf0::Bytes grown = amf0::encode(Value::object(many));
    const amf0::Bytes nested = amf0::encode(Value::object({{"o", Value::object({{"k", Value::string(longText)}})}}));
    struct Case {
        const char* what;
        const amf0::Bytes* input;
        std::function<void(Value&)> change;
    };
    // Made once outside the rounds, so the row that appends it works with a text that outlives
    // each tree; releasing the tree must leave this one intact.
    const Text kept(longText + "kept");
    const Case cases[] = {
        {"let go as decoded", &plain, [](Value&) {}},
        {"grown while decoding", &grown, [](Value&) {}},
        {"an object inside", &nested, [](Value&) {}},
        {"a value replaced by set", &plain,
         [&](Value& v) { v.set("short", Value::string(std::string(longText))); }},
        {"a property added by set", &plain,
         [&](Value& v) { v.set("more", Value::object({{longName, Value::string(longText)}})); }},
        {"a value assigned in place", &plain,
         [&](Value& v) { v.properties()[0].second = Value::string(std::string(longText)); }},
        {"a property appended", &plain,
         [&](Value& v) { v.properties().emplace_back(longName + "!", Value::string(kept)); }},
        {"a copy of the decoded list", &plain,
         [](Value& v) { const Value copy = v; ASSERT_EQ(copy.properties().size(), 6u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One whole life of a tree: decode, change, destroy. The decoder is declared after the
        // tree and so is destroyed first, which means the tree is released without it.
        auto round = [&] {
            Value tree;
            amf0::Decoder d(*c.input);
            // A failed assertion in a lambda leaves just the lambda, so the loop below goes on
            // with its next round.
            ASSERT_TRUE(d.next(tree));
            c.change(tree);
        };
        // A first round outside the measurement lets one-time allocations happen before the
        // baseline is taken.
        round();
        // uordblks is glibc's count of bytes currently allocated, so it falls again when memory is
        // freed and shows growth that stays.
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 2000; ++i)
            round();
        // Leaking one text or block per round would be 600 KiB and more.
        EXPECT_LT(mallinfo2().uordblks, before + 64 * 1024) << "grew by " << (mallinfo2().uordblks - before);
    }
}
