#pragma once
// The broadcast screen's routing table: every pop-up panel kind the screen owns, the
// notification codes that open and close it, the QML module and file it is built from, how
// it is placed and what it is handed. A new panel is its QML file and its rows here.
#include <QString>
#include <QUrl>
#include <optional>
#include <span>

namespace vexilon::broadcast {

enum class PanelKind {
    Square,
    Set,
    VideoSpace,
    MySpace,
    VideoHistory,
    ModifyInfo,
    FacePlan,
    ChannelTitle,
    LiveQuality,
    Share,
    Gps,
    About,
    Help,
    VideoTitleModify,
};

enum class PanelPlacement {
    FullScreen,  // the screen's full width and height
    AboveBar,    // full width, down to the button bar
};

// What the screen hands a panel right after creating it, through a method the panel's own
// QML file declares (not one it inherits).
enum class PanelSetup {
    None,
    Camera,        // setCam(index of the camera in use)
    GeoInfo,       // setGeoInfo(the screen's location record)
    SnapMsg,       // setSnapMsg(last recording path, empty when none came)
    RankChannel,   // setChannel(id, label, RANK_PANEL)
    ChannelList,   // setChannel(id, label, CHANNEL_PANEL)
    VideoCount,    // setNum(the user's video count)
    PlayUrl,       // setPlayUrl(the video's address), after creation
};

struct PanelRoute {
    PanelKind kind;
    const char* field;      // the screen's reference, e.g. "_facePlanPanel"
    const char* module;     // QML module Vexilon.<module>, e.g. "Settings"
    const char* component;  // QML file name without ".qml"
    PanelPlacement placement;
    std::optional<quint32> panelCode;  // the PanelEvent code that closes it

    QUrl url() const;
    QString moduleUri() const;
};

// Which notification opens which panel.
enum class Opener { SetEvent, SquareEvent, PlayHistoryEvent };
struct PanelOpenRoute {
    Opener channel;
    quint32 code;  // the event's code (0 for PlayHistoryEvent, which has none)
    PanelKind kind;
    PanelSetup setup;
};

// Test hook: the panels are looked for under `root` + module + "/" + component + ".qml"
// (default "qrc:/Vexilon/"); an empty text goes back to the default.
// Panels under a test root are the test's own: no module is imported for them.
void setPanelRootForTesting(const QString& root);
bool panelRootIsForTesting();

// The setup method a panel is handed its arguments by (empty for None).
const char* setupMethodName(PanelSetup setup);

std::span<const PanelRoute> panelRoutes();
std::span<const PanelOpenRoute> panelOpenRoutes();
const PanelRoute& routeOf(PanelKind kind);
// The opening of a notification; none for SET_INFO, SET_CHANNEL, SET_QUIT and undefined codes.
const PanelOpenRoute* openRouteFor(Opener channel, quint32 code);
// The panel a PanelEvent code closes; none for undefined codes.
const PanelRoute* routeForPanelCode(quint32 panelKind);

// The three tabs of the button bar, in bar order.
struct TabItem {
    quint32 id;
    const char16_t* name;
    const char* icon;
    const char* iconSelected;
    std::optional<PanelKind> panel;  // none for the live tab
};
std::span<const TabItem> tabItems();
inline constexpr int kLiveTabIndex = 1;

}  // namespace vexilon::broadcast
