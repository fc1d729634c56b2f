/*
 * Checks the record classes through Qt's property system: the names and order of their fields,
 * defaults, change signals, number wrapping, and filling from lists or maps. Most tests loop over
 * one fresh instance of each class and read its metaobject, so a new field is covered there as
 * soon as it is a property, while the expected name table must be extended by hand. Filling
 * replaces the whole record: a field that is absent or has the wrong type returns to its default.
 * The last test repeats the wrapping and notification checks from QML, where bindings depend on
 * those signals.
 */
#include <vexilon/core/records.h>
#include <vexilon_config.h>

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include <vexilon/core/benchparam.h>


using namespace vexilon::core;

namespace {

using Names = QStringList;

// Makes the variant hold an unsigned int, the type the fields report; a plain literal would hold a
// signed one.
QVariant u32(quint32 v) { return QVariant::fromValue<quint32>(v); }

// The order matters: the field name test pairs these records with its table by index. Each call
// builds new objects, so a test may change them freely.
std::vector<std::unique_ptr<Record>> oneOfEach() {
    std::vector<std::unique_ptr<Record>> all;
    all.push_back(std::make_unique<UserInfo>());
    all.push_back(std::make_unique<RegUserInfo>());
    all.push_back(std::make_unique<ChatMessage>());
    all.push_back(std::make_unique<LiveVideoInfo>());
    all.push_back(std::make_unique<RoomTitleInfo>());
    all.push_back(std::make_unique<GeoLocationInfo>());
    all.push_back(std::make_unique<ErrorInfo>());
    all.push_back(std::make_unique<SortListUserInfo>());
    return all;
}

// A value of the property's type that differs from the default.
QVariant otherValue(const QMetaProperty& p) {
    // The number is above the signed 32-bit maximum of 2147483647, so a detour through int would
    // show, and the time has odd milliseconds, so rounding to seconds would too. Types not listed
    // give an invalid variant; callers skip the read-only property that would end up there.
    switch (p.metaType().id()) {
    case QMetaType::UInt: return u32(4000000000u);
    case QMetaType::Bool: return true;
    case QMetaType::Double: return -12.5;
    case QMetaType::QString: return QStringLiteral("\u554A text");
    case QMetaType::QDateTime: return QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    default: return {};
    }
}

}  // namespace

// The names are compared literally, unusual spellings and leading underscores included, so
// renaming or reordering a property fails here.
TEST(CoreRecords, FieldsInTableOrder) {
    const Names expected[] = {
        {u"_userImage"_qs, u"_userid"_qs, u"_username"_qs, u"_password"_qs, u"_session"_qs, u"_pwdMD5"_qs,
          u"_money"_qs, u"_vip"_qs, u"_userRank"_qs, u"_bOwner"_qs, u"_country"_qs, u"_province"_qs,
          u"_city"_qs, u"_age"_qs, u"_email"_qs, u"_tel"_qs, u"_homepage"_qs, u"_blog"_qs, u"_qq"_qs,
          u"_address"_qs},
        {u"_userid"_qs, u"_password"_qs, u"_pwdMD5"_qs},
        {u"_userid"_qs, u"_nickname"_qs, u"_accecpUserid"_qs, u"_acceptnickname"_qs, u"_msg"_qs,
          u"_isprivatetalk"_qs, u"_fontWeight"_qs, u"_fontStyle"_qs, u"_fontTextDecoration"_qs,
          u"_fontColor"_qs, u"_fontSize"_qs, u"_time"_qs},
        {u"_opUserID"_qs, u"_userID"_qs, u"_videoID"_qs, u"_old"_qs, u"_videoDate"_qs},
        {u"_title"_qs, u"_desribe"_qs, u"_shareUrl"_qs, u"_clientVer"_qs, u"_serverVer"_qs,
          u"_serverIphoneVer"_qs, u"_serverAndroidVer"_qs, u"_downloadUrl"_qs, u"_downloadIPhoneUrl"_qs,
          u"_bUpdate"_qs},
        {u"_bSupport"_qs, u"_bSwitch"_qs, u"_latitude"_qs, u"_longitude"_qs, u"_verticalAccuracy"_qs,
          u"_horizontalAccuracy"_qs, u"_speed"_qs, u"_timeStamp"_qs, u"_userid"_qs},
        {u"_errorCode"_qs, u"_errorDescribe"_qs},
        {u"rank"_qs, u"userid"_qs, u"money"_qs, u"data"_qs},
    };
    const auto records = oneOfEach();
    // Must stop the test on a mismatch, since the loop below indexes the table by record number.
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t k = 0; k < records.size(); ++k) {
        const auto& record = records[k];
        const Names& names = expected[k];
        EXPECT_EQ(record->fieldNames(), names) << record->metaObject()->className();
        Names fromFields;
        // The names and the name-value list are separate calls, and both must give the same order.
        for (const auto& [name, value] : record->fields()) fromFields.append(name);
        EXPECT_EQ(fromFields, names);
    }
}

TEST(CoreRecords, Defaults) {
    for (const auto& record : oneOfEach()) {
        const char* cls = record->metaObject()->className();
        for (const auto& [name, value] : record->fields()) {
            if (name == u"_time") {
                // The creation moment can't be known exactly, so the age is only bounded: not in
                // the future and under five seconds.
                const qint64 age = value.toDateTime().msecsTo(QDateTime::currentDateTimeUtc());
                EXPECT_TRUE(age >= 0 && age < 5000) << "ChatMessage::_time is the creation moment";
                continue;
            }
            switch (value.metaType().id()) {
            case QMetaType::UInt: EXPECT_EQ(value.toUInt(), 0u) << cls << name.toStdString(); break;
            case QMetaType::Bool: EXPECT_FALSE(value.toBool()) << cls << name.toStdString(); break;
            case QMetaType::Double: EXPECT_EQ(value.toDouble(), 0.0) << cls << name.toStdString(); break;
            case QMetaType::QString: EXPECT_TRUE(value.toString().isEmpty()) << cls << name.toStdString(); break;
            case QMetaType::QDateTime: EXPECT_FALSE(value.toDateTime().isValid()) << cls << name.toStdString(); break;
            default: EXPECT_FALSE(value.isValid()) << cls << name.toStdString();  // SortListUserInfo::data
            }
        }
    }
    // Qt tells a null string from an empty one, and isEmpty() above is true for both, so this
    // needs its own check.
    EXPECT_TRUE(ErrorInfo().errorDescribe().isNull());  // none, not merely empty
}

TEST(CoreRecords, ConstructorsTakeFieldsInTableOrder) {
    // Neighbouring arguments often share a type, so the compiler would accept them swapped. Each
    // number and string here is different, which makes a swap show up in the field list.
    const UserInfo u(1, 2, u"name"_qs, u"pw"_qs, u"sess"_qs, u"md5"_qs, 3, 4, 5, true, u"cn"_qs, u"prov"_qs,
                     u"city"_qs, u"30"_qs, u"a@b"_qs, u"123"_qs, u"home"_qs, u"blog"_qs, u"qq"_qs, u"addr"_qs);
    EXPECT_EQ(u.fields(), (FieldList{{u"_userImage"_qs, u32(1)}, {u"_userid"_qs, u32(2)},
                                     {u"_username"_qs, u"name"_qs}, {u"_password"_qs, u"pw"_qs},
                                     {u"_session"_qs, u"sess"_qs}, {u"_pwdMD5"_qs, u"md5"_qs},
                                     {u"_money"_qs, u32(3)}, {u"_vip"_qs, u32(4)}, {u"_userRank"_qs, u32(5)},
                                     {u"_bOwner"_qs, true}, {u"_country"_qs, u"cn"_qs},
                                     {u"_province"_qs, u"prov"_qs}, {u"_city"_qs, u"city"_qs},
                                     {u"_age"_qs, u"30"_qs}, {u"_email"_qs, u"a@b"_qs}, {u"_tel"_qs, u"123"_qs},
                                     {u"_homepage"_qs, u"home"_qs}, {u"_blog"_qs, u"blog"_qs},
                                     {u"_qq"_qs, u"qq"_qs}, {u"_address"_qs, u"addr"_qs}}));
    // Trailing arguments may be left out; those fields keep their defaults.
    const UserInfo partial(7, 800);
    EXPECT_EQ(partial.userImage(), 7u);
    EXPECT_EQ(partial.userid(), 800u);
    EXPECT_TRUE(partial.username().isEmpty());

    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    const LiveVideoInfo v(1, 2, 3, true, t);
    EXPECT_EQ(v.fields(), (FieldList{{u"_opUserID"_qs, u32(1)}, {u"_userID"_qs, u32(2)}, {u"_videoID"_qs, u32(3)},
                                     {u"_old"_qs, true}, {u"_videoDate"_qs, t}}));
    const GeoLocationInfo g(true, false, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 9);
    EXPECT_EQ(g.latitude(), 1.5);
    EXPECT_EQ(g.timeStamp(), 6.5);
    EXPECT_EQ(g.userid(), 9u);
    EXPECT_TRUE(g.bSupport());
    const RoomTitleInfo r(u"t"_qs, u"d"_qs, u"s"_qs, u"c"_qs, u"sv"_qs, u"iv"_qs, u"av"_qs, u"du"_qs, u"diu"_qs, true);
    EXPECT_EQ(r.desribe(), u"d"_qs);
    EXPECT_EQ(r.downloadIPhoneUrl(), u"diu"_qs);
    EXPECT_TRUE(r.bUpdate());
    const RegUserInfo reg(5, u"pw"_qs, u"md5"_qs);
    EXPECT_EQ(reg.pwdMD5(), u"md5"_qs);
}

// Writes each property twice through the metaobject. The first write must emit exactly one signal,
// and the second, with an equal value, none.
TEST(CoreRecords, EveryFieldNotifiesWhenItChanges) {
    for (const auto& record : oneOfEach()) {
        const QMetaObject* mo = record->metaObject();
        // Starting at the base class's property count skips what Record itself has, including
        // QObject's objectName.
        for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            ASSERT_TRUE(p.hasNotifySignal()) << mo->className() << p.name();
            if (!p.isWritable()) continue;  // SortListUserInfo::data, checked below
            QSignalSpy spy(record.get(), p.notifySignal());
            const QVariant value = otherValue(p);
            ASSERT_TRUE(p.write(record.get(), value)) << mo->className() << p.name();
            EXPECT_EQ(spy.count(), 1) << mo->className() << p.name();
            EXPECT_EQ(p.read(record.get()), value) << mo->className() << p.name();
            p.write(record.get(), value);  // same value again: nothing changed
            EXPECT_EQ(spy.count(), 1) << mo->className() << p.name();
        }
    }
    // The data property can't be written through the metaobject, so its typed setter is called
    // instead. The entry must then hand back the very same object, not a copy.
    SortListUserInfo entry;
    QSignalSpy spy(&entry, &SortListUserInfo::dataChanged);
    auto user = makeRecord<UserInfo>(0, 42);
    entry.setData(user);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(entry.data(), user.data());
}

// Numbers are cut towards zero and then reduced modulo 4294967296. For example, 3 * 4294967296 + 9
// leaves 9, and -4294967297 is one whole turn plus -1, which ends as 4294967295.
TEST(CoreRecords, Unsigned32BitFieldsWrap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<QVariant, quint32> cases[] = {
        {-1, 4294967295u},
        {QVariant::fromValue<qint64>(-2), 4294967294u},
        {QVariant::fromValue<qint64>(4294967296LL + 5), 5u},
        {QVariant::fromValue<quint64>(0x1'0000'0007ULL), 7u},
        {4294967296.0 * 3 + 9, 9u},
        {1.9, 1u},
        {-1.5, 4294967295u},  // cut towards zero: -1
        {-4294967297.0, 4294967295u},
        {nan, 0u},
        {std::numeric_limits<double>::infinity(), 0u},
        {u"7"_qs, 0u},  // not a number: the default
        {true, 0u},
        {QVariant(), 0u},
    };
    for (const auto& [input, expected] : cases) {
        UserInfo u;
        // A nonzero start value shows that input which isn't a number resets the field to 0 and
        // doesn't leave it alone.
        u.setUserid(123);
        u.setFields(FieldList{{u"_userid"_qs, input}});
        EXPECT_EQ(u.userid(), expected) << input.toString().toStdString();
        // The second argument is the fallback for values that aren't numbers. Strings, Booleans
        // and the invalid variant give 77, but NaN and infinity are still doubles, so they give 0
        // and not the fallback.
        EXPECT_EQ(wrapU32(input, 77), input.canConvert<double>() && input.metaType().id() != QMetaType::Bool &&
                                               input.metaType().id() != QMetaType::QString
                                           ? expected
                                           : 77u);
    }
}

TEST(CoreRecords, LenientFill) {
    ChatMessage m;
    // These two fields get values first so that the fill has something to overwrite: one is
    // replaced from the list, the other is missing there and must go back to 0.
    m.setMsg(u"old"_qs);
    m.setFontColor(5);
    // Taken before any fill, because the record has to remember this moment even after its time
    // was set to something else.
    const QDateTime created = m.time();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    m.setFields(FieldList{
        {u"_userid"_qs, 800.0},             // AMF numbers arrive as doubles
        {u"_nickname"_qs, 12},              // wrong type: default
        {u"_isprivatetalk"_qs, 1},          // a number is no Boolean
        {u"_fontSize"_qs, u"big"_qs},       // wrong type
        {u"_time"_qs, when},
        {u"_msg"_qs, u"hello"_qs},
        {u"_msg"_qs, u"later duplicate"_qs},
        {u"unknown"_qs, 1},
    });
    EXPECT_EQ(m.userid(), 800u);
    EXPECT_TRUE(m.nickname().isEmpty());
    EXPECT_FALSE(m.isprivatetalk());
    EXPECT_EQ(m.fontSize(), 0u);
    // With a repeated name the first entry wins.
    EXPECT_EQ(m.msg(), u"hello"_qs);
    EXPECT_EQ(m.time(), when);
    EXPECT_EQ(m.fontColor(), 0u);  // missing: default again

    // A missing or invalid time falls back to the record's creation moment.
    m.setFields(FieldList{{u"_time"_qs, QDateTime()}});
    EXPECT_EQ(m.time(), created);

    // The same rules hold when filling from a map. An integer is accepted for a double field, so
    // 31 becomes 31.0, while -3.0 in an unsigned field wraps to 4294967296 - 3 = 4294967293.
    GeoLocationInfo g;
    g.setFields(QVariantMap{{u"_latitude"_qs, 31}, {u"_speed"_qs, u"fast"_qs}, {u"_userid"_qs, -3.0},
                            {u"_bSupport"_qs, true}});
    EXPECT_EQ(g.latitude(), 31.0);
    EXPECT_EQ(g.speed(), 0.0);
    EXPECT_EQ(g.userid(), 4294967293u);
    EXPECT_TRUE(g.bSupport());

    ErrorInfo e;
    e.setFields(FieldList{{u"_errorCode"_qs, 9}});
    EXPECT_EQ(e.errorCode(), 9u);
    // A missing description comes back as null, matching a newly built record.
    EXPECT_TRUE(e.errorDescribe().isNull());
}

TEST(CoreRecords, RoundTripThroughFields) {
    for (const auto& record : oneOfEach()) {
        const QMetaObject* mo = record->metaObject();
        // Every writable field gets a value other than its default, so a field that copyFrom
        // forgot would differ in the comparison below.
        for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
            if (mo->property(i).isWritable()) mo->property(i).write(record.get(), otherValue(mo->property(i)));
        std::unique_ptr<Record> copy(qobject_cast<Record*>(mo->newInstance()));
        if (!copy) {  // records have no invokable constructor; make one by class
            // Metaobjects are unique per class, so comparing their addresses finds the matching
            // type. Moving the record out of the temporary list keeps it alive after the loop.
            for (auto& fresh : oneOfEach())
                if (fresh->metaObject() == mo) copy = std::move(fresh);
        }
        ASSERT_TRUE(copy);
        copy->copyFrom(*record);
        EXPECT_EQ(copy->fields(), record->fields()) << mo->className();
    }

    SortListUserInfo entry;
    entry.setMoney(10);
    entry.setData(makeRecord<UserInfo>(1, 800, u"anna"_qs));
    const FieldList f = entry.fields();
    ASSERT_EQ(f.size(), 4);
    // A nested record travels as its own field list, stored as the last of the four values.
    EXPECT_EQ(f[3].second.value<FieldList>(), entry.data()->fields());
    SortListUserInfo other;
    other.setFields(f);
    ASSERT_TRUE(other.data());
    EXPECT_NE(other.data(), entry.data());  // a copy of the values, not the same record
    EXPECT_EQ(other.data()->username(), u"anna"_qs);
    EXPECT_EQ(other.money(), 10u);
    // An empty list resets all fields, so the nested record is dropped as well.
    other.setFields(FieldList{});
    EXPECT_EQ(other.data(), nullptr);
}

// Records and BenchParam as QML sees them: bindings follow field assignments, numbers stored
// from QML into unsigned fields wrap, and C++ keeps ownership of records it hands out.
TEST(CoreRecords, Qml) {
    // Declared before the component and the root object so that it is destroyed after them.
    QQmlEngine engine;
    engine.addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Vexilon.Core
        QtObject {
            property RoomTitleInfo info: RoomTitleInfo { _title: "first" }
            property string shown: info._title + "/" + info._desribe
            property real minusOne: -1
            property UserInfo user: UserInfo { _userid: minusOne; _money: 4294967296 + 3 }
            Component.onCompleted: user._vip = -2 * 4294967296 - 5
            property int width: BenchParam.BENCH_WIDTH
            property real label: BenchParam.labelFontSize(320)
            property real action: BenchParam.actionFontSize(2)
        }
    )", QUrl(u"qrc:/records_test.qml"_qs));
    // Component.onCompleted runs inside create(), so the value it assigns is already in place when
    // the checks below begin.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* info = root->property("info").value<RoomTitleInfo*>();
    ASSERT_TRUE(info);
    EXPECT_EQ(root->property("shown").toString(), u"first/"_qs);
    // Changing the field from C++ must emit its signal, otherwise the QML binding would keep
    // showing the old text.
    info->setDesribe(u"about"_qs);
    EXPECT_EQ(root->property("shown").toString(), u"first/about"_qs);
    info->setFields(FieldList{{u"_title"_qs, u"second"_qs}});
    // The description wasn't in the list, so it was cleared, and the binding follows that change
    // too.
    EXPECT_EQ(root->property("shown").toString(), u"second/"_qs);

    auto* user = root->property("user").value<UserInfo*>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userid(), 4294967295u);
    EXPECT_EQ(user->money(), 3u);
    // -2 * 4294967296 - 5 is two whole turns and -5, which leaves 4294967296 - 5 = 4294967291.
    EXPECT_EQ(user->vip(), 4294967291u);

    EXPECT_EQ(root->property("width").toInt(), 640);
    EXPECT_EQ(root->property("label").toDouble(), 12.0);
    // The expected size depends on the platform the test runs on.
    EXPECT_EQ(root->property("action").toDouble(), BenchParam::isIOS() ? 48.0 : 60.0);

    auto shared = makeRecord<UserInfo>();
    // Without explicit C++ ownership, the QML garbage collector could delete a parentless record
    // that was returned to a script, while the shared pointer still refers to it.
    EXPECT_EQ(QQmlEngine::objectOwnership(shared.data()), QQmlEngine::CppOwnership);
}
