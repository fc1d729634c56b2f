// The QVariant <-> AMF0 bridge: the shapes records travel in, and values coming back from
// the wire, including through the codec.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <vexilon/net/amfvariant.h>

using namespace vexilon;
using namespace vexilon::net;

namespace {

// Checks the conversion between Qt variants and AMF0 values in both directions. One test feeds
// toAmf a table of variants and compares whole values, a second takes an ordered field list
// through toAmf, the codec and fieldsOf, and a third builds AMF0 values by hand and reads them
// with fromAmf. The tests share no state and can run in any order. The two directions are not
// mirror images: integers go out as numbers and come back as doubles.
TEST(AmfVariantTest, ToAmfByType) {
    // The instant has a millisecond part, so the date row would notice a conversion that rounds to
    // whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    struct Case {
        const char* name;
        QVariant in;
        amf0::Value out;
    };
    // A null QString must become an empty string, while an invalid QDateTime becomes null.
    // 4294967295 would turn into -1 if it passed through a signed 32-bit integer, and 2^40 needs
    // more than 32 bits but still fits a double exactly.
    const Case cases[] = {
        {"invalid", QVariant(), amf0::Value::null()},
        {"nullptr", QVariant::fromValue(nullptr), amf0::Value::null()},
        {"bool", QVariant(true), amf0::Value::boolean(true)},
        {"int", QVariant(-5), amf0::Value::number(-5)},
        {"uint32 max", QVariant(quint32(4294967295u)), amf0::Value::number(4294967295.0)},
        {"qint64", QVariant(qint64(1) << 40), amf0::Value::number(double(qint64(1) << 40))},
        {"double", QVariant(2.5), amf0::Value::number(2.5)},
        {"string utf-8", QVariant(QStringLiteral("游客 ok")), amf0::Value::string("\xE6\xB8\xB8\xE5\xAE\xA2 ok")},
        {"empty string", QVariant(QString()), amf0::Value::string("")},
        {"date", QVariant(when), amf0::Value::date(1700000000123.0)},
        {"invalid date", QVariant(QDateTime()), amf0::Value::null()},
        {"string list", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         amf0::Value::strictArray({amf0::Value::string("a"), amf0::Value::string("b")})},
        {"nested list", QVariant(QVariantList{1, QVariantList{true}}),
         amf0::Value::strictArray({amf0::Value::number(1), amf0::Value::strictArray({amf0::Value::boolean(true)})})},
        {"map", QVariant(QVariantMap{{QStringLiteral("k"), 1}}), amf0::Value::object({{"k", amf0::Value::number(1)}})},
        {"list of maps", QVariant::fromValue(QList<QVariantMap>{QVariantMap{{QStringLiteral("k"), true}}}),
         amf0::Value::strictArray({amf0::Value::object({{"k", amf0::Value::boolean(true)}})})},
        {"list of ints", QVariant::fromValue(QList<int>{1, 2}),
         amf0::Value::strictArray({amf0::Value::number(1), amf0::Value::number(2)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toAmf(c.in), c.out);
    }
}

TEST(AmfVariantTest, FieldListKeepsOrderAndNames) {
    // These names are not in alphabetical order, so a route through a sorted QVariantMap would put
    // _bSupport first and be noticed.
    const FieldList fields{{QStringLiteral("_userid"), 800u},
                           {QStringLiteral("_username"), QStringLiteral("名")},
                           {QStringLiteral("_money"), 0},
                           {QStringLiteral("_bSupport"), false}};
    const amf0::Value v = toAmf(fields);
    ASSERT_EQ(v.type(), amf0::Value::Type::Object);
    ASSERT_EQ(v.properties().size(), 4u);
    EXPECT_EQ(v.properties()[0].first, "_userid");
    EXPECT_EQ(v.properties()[1].first, "_username");
    EXPECT_EQ(v.properties()[3].second, amf0::Value::boolean(false));
    EXPECT_EQ(toAmf(QVariant::fromValue(fields)), v);  // the same inside a QVariant

    // Back through the codec, in the same order.
    amf0::Array decoded;
    ASSERT_TRUE(amf0::decodeAll(amf0::encode(v), decoded));
    ASSERT_EQ(decoded.size(), 1u);
    const FieldList back = fieldsOf(decoded[0]);
    ASSERT_EQ(back.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i].first, fields[i].first);
    // 800 went in as an unsigned int; AMF0 carries it as a double, so it is read back as one.
    EXPECT_EQ(back[0].second.toDouble(), 800.0);
    EXPECT_EQ(back[1].second.toString(), QStringLiteral("名"));
    EXPECT_EQ(back[3].second.toBool(), false);
    // A value that is not an object has no fields and gives an empty list.
    EXPECT_TRUE(fieldsOf(amf0::Value::number(1)).isEmpty());
}

TEST(AmfVariantTest, FromAmfByType) {
    EXPECT_FALSE(fromAmf(amf0::Value::null()).isValid());
    EXPECT_FALSE(fromAmf(amf0::Value::undefined()).isValid());
    // The type id itself is compared, because a variant holding the int 3 would also convert to
    // 3.0.
    EXPECT_EQ(fromAmf(amf0::Value::number(3)).metaType().id(), QMetaType::Double);
    EXPECT_EQ(fromAmf(amf0::Value::string("\xE6\xB8\xB8")).toString(), QStringLiteral("游"));
    EXPECT_EQ(fromAmf(amf0::Value::boolean(true)).toBool(), true);
    const QDateTime d = fromAmf(amf0::Value::date(1000)).toDateTime();
    EXPECT_EQ(d.toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(d.timeSpec(), Qt::UTC);
    // The key occurs twice, with 1 and then 2; inserting both into a QVariantMap in turn would
    // leave 2.
    const QVariantMap m = fromAmf(amf0::Value::ecmaArray({{"a", amf0::Value::number(1)}, {"a", amf0::Value::number(2)}})).toMap();
    EXPECT_EQ(m.value(QStringLiteral("a")).toDouble(), 1.0);  // first occurrence, as get() reads
    const QVariantList l = fromAmf(amf0::Value::strictArray({amf0::Value::string("x"), amf0::Value::null()})).toList();
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].toString(), QStringLiteral("x"));
    // A null inside an array keeps its place as an invalid variant, so the indexes of later
    // elements do not shift.
    EXPECT_FALSE(l[1].isValid());
    // The class name adds no entry of its own to the map.
    EXPECT_EQ(fromAmf(amf0::Value::typedObject("C", {{"p", amf0::Value::number(1)}})).toMap().size(), 1);

    // These readers check the type and do not convert: the number 1 does not become the text "1",
    // nor "2020" a date.
    EXPECT_EQ(amfText(amf0::Value::number(1)), QString());
    EXPECT_FALSE(amfDate(amf0::Value::string("2020")).isValid());
}

}  // namespace
