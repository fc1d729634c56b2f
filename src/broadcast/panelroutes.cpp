/*
 * Holds the fixed tables that link events, tabs and panels, with the lookups over them. An opener
 * and its code lead to an open route, its kind leads to the panel's own route, and that gives the
 * module, the QML address and the placement. Closing runs the other way, from a panel code to a
 * kind. The root of the addresses can be replaced for tests and is shared state; the tables are
 * constant.
 */
#include <vexilon/broadcast/panelroutes.h>

#include <vexilon/core/panelevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/core/squareevent.h>

#include <array>

namespace vexilon::broadcast {

using core::PanelEvent;
using core::SetEvent;
using core::SquareEvent;

namespace {

using P = PanelPlacement;
using S = PanelSetup;
using K = PanelKind;

// Each kind needs exactly one row, as routeOf() relies on finding it. The last column is the code
// by which a panel event closes the panel; Square has none, so such an event cannot close it.
const std::array<PanelRoute, 14> kRoutes{{
    {K::Square, "_squarePanel", "Catalogue", "SquarePanel", P::AboveBar, std::nullopt},
    {K::Set, "_setPanel", "Settings", "SetPanel", P::AboveBar, PanelEvent::PANEL_SET},
    {K::VideoSpace, "_videoSpacePanel", "Catalogue", "VideoSpacePanel", P::FullScreen, PanelEvent::PANEL_VIDEOSPACE},
    {K::MySpace, "_mySpacePanel", "Catalogue", "MySpacePanel", P::FullScreen, PanelEvent::PANEL_MYSPACE},
    {K::VideoHistory, "_videoHistoryPanel", "Catalogue", "PlayHistoryPanel", P::FullScreen,
     PanelEvent::PANEL_HISTORYVIDEOPLAY},
    {K::ModifyInfo, "_modifyInfoPanel", "Settings", "ModifyInfoPanel", P::FullScreen, PanelEvent::PANEL_MODIFY},
    {K::FacePlan, "_facePlanPanel", "Settings", "FacePlanPanel", P::FullScreen, PanelEvent::PANEL_COVER},
    {K::ChannelTitle, "_ChannelTitlePanel", "Settings", "ChannelTitlePanel", P::FullScreen, PanelEvent::PANEL_TITLE},
    {K::LiveQuality, "_liveQualityPanel", "Settings", "LiveQualityPanel", P::FullScreen, PanelEvent::PANEL_QUALITY},
    {K::Share, "_sharePanel", "Settings", "SharePanel", P::FullScreen, PanelEvent::PANEL_SHARE},
    {K::Gps, "_gpsPanel", "Settings", "GpsPanel", P::FullScreen, PanelEvent::PANEL_GPS},
    {K::About, "_aboutPanel", "Settings", "AboutPanel", P::FullScreen, PanelEvent::PANEL_ABOUT},
    {K::Help, "_helpPanel", "Settings", "HelpPanel", P::FullScreen, PanelEvent::PANEL_HELP},
    {K::VideoTitleModify, "_videoTitleModifyPanel", "Settings", "VideoTitleModifyPanel", P::FullScreen,
     PanelEvent::PANEL_VIDEOTITLE},
}};

// Two rows lead to VideoSpace and differ in their setup. Square and Set are missing because the
// tabs open them.
const std::array<PanelOpenRoute, 13> kOpenRoutes{{
    {Opener::SetEvent, SetEvent::SET_MODIFYINFO, K::ModifyInfo, S::None},
    {Opener::SetEvent, SetEvent::SET_COVER, K::FacePlan, S::Camera},
    {Opener::SetEvent, SetEvent::SET_TITLE, K::ChannelTitle, S::None},
    {Opener::SetEvent, SetEvent::SET_QUALITY, K::LiveQuality, S::None},
    {Opener::SetEvent, SetEvent::SET_SHARE, K::Share, S::None},
    {Opener::SetEvent, SetEvent::SET_GPS, K::Gps, S::GeoInfo},
    {Opener::SetEvent, SetEvent::SET_ABOUT, K::About, S::None},
    {Opener::SetEvent, SetEvent::SET_HELP, K::Help, S::None},
    {Opener::SetEvent, SetEvent::SET_VIDEOTITLE, K::VideoTitleModify, S::SnapMsg},
    {Opener::SquareEvent, SquareEvent::RANK_INFO, K::VideoSpace, S::RankChannel},
    {Opener::SquareEvent, SquareEvent::CHANNEL_INFO, K::VideoSpace, S::ChannelList},
    {Opener::SquareEvent, SquareEvent::MY_INFO, K::MySpace, S::VideoCount},
    {Opener::PlayHistoryEvent, 0, K::VideoHistory, S::PlayUrl},
}};

// The order is the tab index used by buttonBarChange(). A tab without a panel shows the camera
// preview instead.
const std::array<TabItem, 3> kTabs{{
    {1, u" 我的", "barSquare", "barSquare_select", K::Square},
    {2, u"直播", "barLive", "barLive_select", std::nullopt},
    {3, u"设置", "barSet", "barSet_select", K::Set},
}};

}  // namespace

// A local static is created at its first use, so it does not depend on the order in which other
// globals are initialised.
static QString& panelRoot()
{
    static QString root = QStringLiteral("qrc:/Vexilon/");
    return root;
}

// An empty root restores the default. The root needs its closing slash, since url() appends the
// module name directly.
void setPanelRootForTesting(const QString& root)
{
    panelRoot() = root.isEmpty() ? QStringLiteral("qrc:/Vexilon/") : root;
}

bool panelRootIsForTesting() { return panelRoot() != QLatin1String("qrc:/Vexilon/"); }

QString PanelRoute::moduleUri() const { return QStringLiteral("Vexilon.") + QLatin1String(module); }

// These names must match the methods the panels declare in QML; panelCreated() looks them up by
// this text. An empty name means no setup call.
const char* setupMethodName(PanelSetup setup)
{
    switch (setup) {
    case PanelSetup::None: return "";
    case PanelSetup::Camera: return "setCam";
    case PanelSetup::GeoInfo: return "setGeoInfo";
    case PanelSetup::SnapMsg: return "setSnapMsg";
    case PanelSetup::RankChannel:
    case PanelSetup::ChannelList: return "setChannel";
    case PanelSetup::VideoCount: return "setNum";
    case PanelSetup::PlayUrl: return "setPlayUrl";
    }
    return "";
}

// With the default root, the Set row gives "qrc:/Vexilon/Settings/SetPanel.qml".
QUrl PanelRoute::url() const
{
    return QUrl(panelRoot() + QStringLiteral("%1/%2.qml").arg(QLatin1String(module), QLatin1String(component)));
}

// The spans view static tables, so they and pointers to their rows stay valid while the program
// runs.
std::span<const PanelRoute> panelRoutes() { return kRoutes; }
std::span<const PanelOpenRoute> panelOpenRoutes() { return kOpenRoutes; }

const PanelRoute& routeOf(PanelKind kind)
{
    for (const PanelRoute& r : kRoutes)
        if (r.kind == kind)
            return r;
    // A kind without a row is undefined behaviour, so a new kind must get its row in kRoutes.
    Q_UNREACHABLE();
}

// The code is ignored for PlayHistoryEvent, which has a single route; for the other openers both
// parts must match. Null means the event opens nothing.
const PanelOpenRoute* openRouteFor(Opener channel, quint32 code)
{
    for (const PanelOpenRoute& r : kOpenRoutes)
        if (r.channel == channel && (channel == Opener::PlayHistoryEvent || r.code == code))
            return &r;
    return nullptr;
}

const PanelRoute* routeForPanelCode(quint32 panelKind)
{
    for (const PanelRoute& r : kRoutes)
        if (r.panelCode == panelKind)
            return &r;
    return nullptr;
}

std::span<const TabItem> tabItems() { return kTabs; }

}  // namespace vexilon::broadcast
