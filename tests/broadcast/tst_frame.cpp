// The broadcast screen's rules: the routing table, the update check, the welcome line and
// the location filter.
#include <vexilon/broadcast/georeporter.h>
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/broadcast/panelroutes.h>
#include <vexilon/broadcast/updatecheck.h>

#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/geoupdateevent.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/core/updateevent.h>
#include <vexilon/settings/updatenotify.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <QNmeaPositionInfoSource>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vexilon;
using namespace vexilon::broadcast;
using core::GeoLocationInfo;
using core::GeoUpdateEvent;
using core::PanelEvent;
using core::SetEvent;
using core::SquareEvent;

// Compares the SetEvent half of the open table with a list kept here by hand. Codes in the list
// must lead to their panel kind, and the others must give null, so both a lost row and a surplus
// one show up.
TEST(PanelRouting, SetEventCodes)
{
    const std::map<quint32, PanelKind> opens{
        {SetEvent::SET_COVER, PanelKind::FacePlan},     {SetEvent::SET_TITLE, PanelKind::ChannelTitle},
        {SetEvent::SET_QUALITY, PanelKind::LiveQuality}, {SetEvent::SET_SHARE, PanelKind::Share},
        {SetEvent::SET_GPS, PanelKind::Gps},            {SetEvent::SET_MODIFYINFO, PanelKind::ModifyInfo},
        {SetEvent::SET_ABOUT, PanelKind::About},        {SetEvent::SET_HELP, PanelKind::Help},
        {SetEvent::SET_VIDEOTITLE, PanelKind::VideoTitleModify},
    };
    // The sweep stops at 20. A SetEvent code above that would not be looked at here, so raise the
    // bound together with such a code.
    for (quint32 code = 0; code <= 20; ++code) {
        const PanelOpenRoute* r = openRouteFor(Opener::SetEvent, code);
        auto it = opens.find(code);
        if (it == opens.end()) {
            EXPECT_EQ(r, nullptr) << "SetEvent code " << code << " must open nothing";
        } else {
            // ASSERT_NE leaves the test on null, which keeps the next line from dereferencing it.
            ASSERT_NE(r, nullptr) << "SetEvent code " << code;
            EXPECT_EQ(r->kind, it->second) << "SetEvent code " << code;
        }
    }
    // These three panels need data when they open, so their rows also name a setup step. The
    // results are dereferenced unchecked because the sweep above has already ended the test if one
    // of the mapped codes had no route.
    EXPECT_EQ(openRouteFor(Opener::SetEvent, SetEvent::SET_COVER)->setup, PanelSetup::Camera);
    EXPECT_EQ(openRouteFor(Opener::SetEvent, SetEvent::SET_GPS)->setup, PanelSetup::GeoInfo);
    EXPECT_EQ(openRouteFor(Opener::SetEvent, SetEvent::SET_VIDEOTITLE)->setup, PanelSetup::SnapMsg);
}

// The opposite direction: PanelEvent codes name the panel to remove. They are numbered apart from
// the SetEvent codes, so the same number may open one kind and close another.
TEST(PanelRouting, PanelEventCodesCloseTheirKind)
{
    const std::map<quint32, PanelKind> closes{
        {PanelEvent::PANEL_SET, PanelKind::Set},
        {PanelEvent::PANEL_COVER, PanelKind::FacePlan},
        {PanelEvent::PANEL_TITLE, PanelKind::ChannelTitle},
        {PanelEvent::PANEL_MODIFY, PanelKind::ModifyInfo},
        {PanelEvent::PANEL_QUALITY, PanelKind::LiveQuality},
        {PanelEvent::PANEL_SHARE, PanelKind::Share},
        {PanelEvent::PANEL_GPS, PanelKind::Gps},
        {PanelEvent::PANEL_ABOUT, PanelKind::About},
        {PanelEvent::PANEL_HELP, PanelKind::Help},
        {PanelEvent::PANEL_MYSPACE, PanelKind::MySpace},
        {PanelEvent::PANEL_HISTORYVIDEOPLAY, PanelKind::VideoHistory},
        {PanelEvent::PANEL_VIDEOSPACE, PanelKind::VideoSpace},
        {PanelEvent::PANEL_VIDEOTITLE, PanelKind::VideoTitleModify},
    };
    for (quint32 code = 0; code <= 20; ++code) {
        const PanelRoute* r = routeForPanelCode(code);
        auto it = closes.find(code);
        if (it == closes.end()) {
            EXPECT_EQ(r, nullptr) << "PanelEvent code " << code;
        } else {
            ASSERT_NE(r, nullptr) << "PanelEvent code " << code;
            EXPECT_EQ(r->kind, it->second) << "PanelEvent code " << code;
        }
    }
    // The square panel has no close code: only a tab change closes it.
    EXPECT_FALSE(routeOf(PanelKind::Square).panelCode.has_value());
    // Every kind has exactly one route and a distinct reference.
    QSet<QString> fields;
    // Two routes sharing a field would collapse into one set entry and make the set smaller than
    // the table. The names must differ because the controller finds an open panel by its field.
    for (const PanelRoute& r : panelRoutes())
        fields.insert(QLatin1String(r.field));
    EXPECT_EQ(fields.size(), qsizetype(panelRoutes().size()));
}

// SquareEvent codes and the play request use the same lookup with another opener. RANK_INFO and
// CHANNEL_INFO both open VideoSpace and differ only in setup, so checking the kind alone would not
// notice the two being swapped.
TEST(PanelRouting, SquareAndPlayOpenings)
{
    struct Case {
        quint32 code;
        PanelKind kind;
        PanelSetup setup;
    } cases[] = {
        {SquareEvent::RANK_INFO, PanelKind::VideoSpace, PanelSetup::RankChannel},
        {SquareEvent::CHANNEL_INFO, PanelKind::VideoSpace, PanelSetup::ChannelList},
        {SquareEvent::MY_INFO, PanelKind::MySpace, PanelSetup::VideoCount},
    };
    for (const Case& c : cases) {
        const PanelOpenRoute* r = openRouteFor(Opener::SquareEvent, c.code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->setup, c.setup);
    }
    // A code without a row must give null, not fall back to some default panel.
    EXPECT_EQ(openRouteFor(Opener::SquareEvent, 0), nullptr);
    EXPECT_EQ(openRouteFor(Opener::SquareEvent, 4), nullptr);
    ASSERT_NE(openRouteFor(Opener::PlayHistoryEvent, 0), nullptr);
    EXPECT_EQ(openRouteFor(Opener::PlayHistoryEvent, 0)->kind, PanelKind::VideoHistory);
    // AboveBar keeps the button bar visible: in tst_routing.cpp a 920 high view with a bar of 100
    // gives the square panel a height of 820.
    EXPECT_EQ(routeOf(PanelKind::Square).placement, PanelPlacement::AboveBar);
    EXPECT_EQ(routeOf(PanelKind::Set).placement, PanelPlacement::AboveBar);
    EXPECT_EQ(routeOf(PanelKind::Gps).url().toString(), QStringLiteral("qrc:/Vexilon/Settings/GpsPanel.qml"));
}

TEST(Frame, TabsAndWelcomeLine)
{
    const auto tabs = tabItems();
    // Fatal on purpose, since the lines below index the tabs directly.
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(QString::fromUtf16(tabs[0].name), QStringLiteral(" 我的"));
    EXPECT_EQ(QString::fromUtf16(tabs[1].name), QStringLiteral("直播"));
    EXPECT_EQ(QString::fromUtf16(tabs[2].name), QStringLiteral("设置"));
    // The live tab has no panel of its own, so choosing it closes the other tabs' panels and
    // leaves the screen itself in view.
    EXPECT_EQ(tabs[kLiveTabIndex].panel, std::nullopt);
    // The room id is used twice: appended to the room address, and again as the number to search
    // for on the site named by the last argument.
    EXPECT_EQ(MobileViewController::welcomeLine(QStringLiteral("http://site/room/"), 800, QStringLiteral("www.site")),
              QStringLiteral("你的直播房间地址为:http://site/room/800 或从www.site搜索房间id为:800的房间"));
}

TEST(UpdateCheck, ComparesTheRunningEditionsVersionAsText)
{
    const QString own = QStringLiteral("1.1.0.0");
    struct Case {
        bool bUpdate;
        const char* iphone;
        const char* android;
        bool ios;
        bool offered;
    } cases[] = {
        {false, "9.9", "9.9", true, false},          // not asked: never, whatever the versions
        {false, "9.9", "9.9", false, false},
        {true, "1.1.0.0", "2.0", true, false},       // iPhone equal; Android's is not looked at
        {true, "2.0", "1.1.0.0", false, false},      // Android equal
        {true, "2.0", "1.1.0.0", true, true},
        {true, "1.1.0.0", "2.0", false, true},
        {true, "1.0.0.0", "1.0.0.0", true, true},    // older counts: the texts differ
        {true, "", "", true, true},                  // missing from the reply
        {true, "1.1.0.0 ", "", true, true},
    };
    // The row's values are streamed into the failure message, since the line number would be the
    // same for every row.
    for (const Case& c : cases) {
        EXPECT_EQ(shouldOfferUpdate(c.bUpdate, own, QLatin1String(c.iphone), QLatin1String(c.android), c.ios), c.offered)
            << c.bUpdate << " '" << c.iphone << "' '" << c.android << "' ios=" << c.ios;
    }
    core::RoomTitleInfo info;
    info.setClientVer(own);
    info.setServerAndroidVer(QStringLiteral("1.2"));
    info.setBUpdate(true);
    EXPECT_TRUE(shouldOfferUpdate(info, false));
    info.setServerAndroidVer(own);
    EXPECT_FALSE(shouldOfferUpdate(info, false));
}

TEST(UpdateNotice, ShowsTheRunningEditionsOfferAndDeclinesWithoutAddress)
{
    core::RoomTitleInfo info;
    info.setServerIphoneVer(QStringLiteral("2.0-ios"));
    info.setServerAndroidVer(QStringLiteral("2.0-and"));
    info.setDownloadIPhoneUrl(QStringLiteral("http://127.0.0.1/ios"));
    info.setDownloadUrl(QStringLiteral("http://127.0.0.1/and"));
    settings::UpdateNotify notice;
    notice.init(info, true);
    EXPECT_EQ(notice.verString(), QStringLiteral("2.0-ios"));
    EXPECT_EQ(notice.downloadUrl(), QStringLiteral("http://127.0.0.1/ios"));
    // A second init on the same notice must replace both the version and the address, leaving
    // nothing of the iPhone offer behind.
    notice.init(info, false);
    EXPECT_EQ(notice.verString(), QStringLiteral("2.0-and"));
    EXPECT_EQ(notice.downloadUrl(), QStringLiteral("http://127.0.0.1/and"));

    // Keeps each answer as a pair of values, because the event is only lent to the handler for the
    // length of the call.
    struct Answers : QObject {
        QList<std::pair<bool, QString>> got;
        void handle(const core::UpdateEvent& e) { got.append({e._bUpdate, e._url}); }
    } answers;
    core::UpdateEvent::updateDispatcher().subscribe(&answers, &Answers::handle);
    notice.decline();
    // No event loop runs between decline() and this check, so the answer has to be delivered
    // before decline() returns.
    ASSERT_EQ(answers.got.size(), 1);
    EXPECT_FALSE(answers.got[0].first);
    // The notice still holds the Android address at this point; a refusal must not carry it.
    EXPECT_TRUE(answers.got[0].second.isEmpty());
}

namespace {

// Builds a position with all the readings the reporter copies. The defaults let a step change the
// coordinates alone, or the readings alone, and so show which of them the filter looks at.
QGeoPositionInfo fix(double lat, double lon, double hAcc = 5, double vAcc = 7, double speed = 1.5,
                     qint64 ms = 1'700'000'000'000)
{
    QGeoPositionInfo info(QGeoCoordinate(lat, lon), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, hAcc);
    info.setAttribute(QGeoPositionInfo::VerticalAccuracy, vAcc);
    info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
    return info;
}

// Counts the accepted positions and remembers which record came with the last one. The pointer is
// borrowed and serves only for an identity check.
struct GeoCounter : QObject {
    int count = 0;
    GeoLocationInfo* last = nullptr;
    void handle(const GeoUpdateEvent& e)
    {
        ++count;
        last = e._geoInfo.data();
    }
};

}  // namespace

// The filter compares latitude and longitude with the record and drops a position when both are
// equal. Accuracy, speed and time do not count as a change, but they are stored along with an
// accepted position.
TEST(Location, UnchangedPositionsAreIgnored)
{
    GeoReporter reporter;
    GeoCounter counter;
    GeoUpdateEvent::geoDispatcher().subscribe(&counter, &GeoCounter::handle);
    // Fetched before the first update, so the identity check at the end proves that the reporter
    // fills one record in place.
    GeoLocationInfo* record = reporter.geoLocationInfoObject();

    // The order matters, as each step is measured against the last accepted one. The count goes 0,
    // 0, 1, 1, 2, 3: the repeat of 31.23/121.47 with an accuracy of 50 adds nothing, while a move
    // of one coordinate is enough.
    struct Step {
        QGeoPositionInfo update;
        bool accepted;
    } steps[] = {
        {fix(0, 0), false},                          // a first fix at 0,0 matches the fresh record
        {QGeoPositionInfo(), false},                 // no position at all
        {fix(31.23, 121.47), true},
        {fix(31.23, 121.47, 50, 60, 9, 1), false},   // same place, other readings: nothing
        {fix(31.24, 121.47), true},                  // only the latitude moved
        {fix(31.24, 121.48, 3, 4, 2.5, 1'700'000'123'456), true},
    };
    int expected = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(reporter.onGeoUpdate(s.update), s.accepted);
        expected += s.accepted ? 1 : 0;
        EXPECT_EQ(counter.count, expected);
    }
    EXPECT_EQ(counter.last, record);  // the very record, not a copy
    // All values come from the last step. The 50, 60 and 9 of the rejected step must not appear
    // here.
    EXPECT_DOUBLE_EQ(record->latitude(), 31.24);
    EXPECT_DOUBLE_EQ(record->longitude(), 121.48);
    EXPECT_DOUBLE_EQ(record->horizontalAccuracy(), 3);
    EXPECT_DOUBLE_EQ(record->verticalAccuracy(), 4);
    EXPECT_DOUBLE_EQ(record->speed(), 2.5);
    // The time is held as a double. Milliseconds of this size are far below 2^53, so no digit is
    // lost.
    EXPECT_DOUBLE_EQ(record->timeStamp(), 1'700'000'123'456.0);
    EXPECT_EQ(record->userid(), 0u);
    EXPECT_FALSE(record->bSupport());  // no sensor was started
    // The counter lives on the stack, so it must leave the dispatcher before the test returns. The
    // checks above are EXPECTs and do not return early; an ASSERT added there could skip this
    // line.
    GeoUpdateEvent::geoDispatcher().unsubscribe(&counter, &GeoCounter::handle);
}

// Runs a recorded route through a real position source, which exercises the path from the source's
// signal to the filter that the test above bypasses by calling onGeoUpdate itself.
TEST(Location, NmeaReplayFeedsTheFilter)
{
    QFile log(QStringLiteral(":/Vexilon/Broadcast/geo/route.nmea"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    auto* buffer = new QBuffer;
    buffer->setData(log.readAll());
    buffer->open(QIODevice::ReadOnly);
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    // setDevice() does not take ownership, so the parent link is what ties the buffer's life to
    // the source reading from it.
    buffer->setParent(source);
    source->setDevice(buffer);

    GeoReporter reporter;
    // Connected before the start, so that an early position is not missed.
    QSignalSpy accepted(&reporter, &GeoReporter::accepted);
    reporter.startGeo(source);
    EXPECT_TRUE(reporter.hasSensor());
    // Support is reported as soon as a source runs, before any position has arrived.
    EXPECT_TRUE(reporter.geoLocationInfo()->bSupport());
    // wait() runs the event loop, which the replay needs to deliver its sentences, and gives up
    // after 5 seconds.
    ASSERT_TRUE(accepted.wait(5000));
    // 0.001 degree is roughly 100 metres here, so the check accepts a start near this point and
    // not one exact sentence.
    EXPECT_NEAR(reporter.geoLocationInfo()->latitude(), 31.2304, 0.001);
    EXPECT_NEAR(reporter.geoLocationInfo()->longitude(), 121.4737, 0.001);
    reporter.stopGeo();
    EXPECT_FALSE(reporter.hasSensor());
}

// Without a source handed to it, startGeo() picks one by the location/source setting. Both the
// sensor and the record's support flag must follow that choice.
TEST(Location, SettingChoosesTheSource)
{
    // main() has moved the configuration directory into a temporary one, so these writes do not
    // reach the user's own settings.
    QSettings settings(QStringLiteral("Vexilon"), QStringLiteral("Vexilon"));
    struct Case {
        const char* value;
        bool hasSource;
    } cases[] = {{"none", false}, {"nmea", true}};
    for (const Case& c : cases) {
        settings.setValue(QStringLiteral("location/source"), QLatin1String(c.value));
        settings.sync();
        // A new reporter for each value, so that no source is carried over from the case before.
        GeoReporter reporter;
        reporter.startGeo();
        EXPECT_EQ(reporter.hasSensor(), c.hasSource) << c.value;
        EXPECT_EQ(reporter.geoLocationInfo()->bSupport(), c.hasSource) << c.value;
    }
    settings.setValue(QStringLiteral("location/source"), QStringLiteral("nmea"));
    // The loop got a source from "nmea" with no log named. A named log that cannot be opened must
    // leave the reporter without a sensor, not quietly replay another route.
    settings.setValue(QStringLiteral("location/nmeaLog"), QStringLiteral("/nonexistent/route.nmea"));
    settings.sync();
    GeoReporter missing;
    missing.startGeo();
    EXPECT_FALSE(missing.hasSensor());
    settings.clear();
}

// Replaces the stock gtest main because the tests need an application object for the event loop
// and a configuration directory of their own.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application and the first QSettings exist, because Qt keeps the settings
    // paths once it has worked them out.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
