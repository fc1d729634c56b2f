#pragma once
// The broadcast screen's frame (MobileView.qml binds to this controller): creation in order,
// the button bar's tabs, the routing of panel notifications to the pop-up panels the screen
// owns (table in panelroutes.h), the Android keys and quitting, the one-time update check,
// location reporting and the room chat (RoomChat of Vexilon.Chat).
//
// What the live tab's group (broadcast control) gets from the frame:
//   - currentTab / liveTabShown: the selected tab; the group is shown only on the live tab.
//   - previewCam(): start the camera preview (at creation and on returning to the live tab).
//   - stopPreviewCam(): stop the preview (leaving the live tab, quitting, back to login).
//   - stopBroadcast(): end any broadcast in progress and tell the room (stopLive, own ID,
//     slot 1), emitted on quitting and on going back to login, also when nothing is live.
//     When nothing is connected to it the frame itself asks the room with stopLive.
//   - quitting(): the application is about to end (Android: quit confirmed, or sent to
//     the background); emitted after stopPreviewCam and stopBroadcast.
//   - liveQuality: the quality class read at creation (getLiveQuality), for the badge.
//   - the group sets cameraIndex (handed to the cover panel) and snapMsg (the last recording
//     path from the live server, handed to the recording title panel), and sends
//     SetEvent SET_VIDEOTITLE itself after a stop.
#include <vexilon/broadcast/panelroutes.h>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/session/onlinelist.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace vexilon::core {
struct PanelEvent;
struct SetEvent;
struct SquareEvent;
struct PlayHistoryEvent;
struct UpdateEvent;
struct HotKeysEvent;
struct QuitEvent;
}  // namespace vexilon::core

namespace vexilon::broadcast {

class GeoReporter;

class MobileViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double _scaleUI READ scaleUI NOTIFY scaleUIChanged)
    Q_PROPERTY(QVariantList menuData READ menuData CONSTANT)
    Q_PROPERTY(int _preSelectIndex READ preSelectIndex NOTIFY currentTabChanged)
    Q_PROPERTY(int currentTab READ preSelectIndex NOTIFY currentTabChanged)
    Q_PROPERTY(bool liveTabShown READ liveTabShown NOTIFY currentTabChanged)
    Q_PROPERTY(bool created READ created NOTIFY createdChanged)
    Q_PROPERTY(bool subscribed READ subscribed NOTIFY subscribedChanged)
    Q_PROPERTY(bool isIOS READ isIOS NOTIFY createdChanged)
    Q_PROPERTY(vexilon::core::RoomTitleInfo* _titleInfo READ titleInfo NOTIFY createdChanged)
    Q_PROPERTY(vexilon::session::OnlineListModel* userListData READ userListData NOTIFY createdChanged)
    Q_PROPERTY(vexilon::chat::RoomChat* roomChat READ roomChat CONSTANT)
    Q_PROPERTY(vexilon::core::GeoLocationInfo* _geoLocationInfo READ geoLocationInfo CONSTANT)
    Q_PROPERTY(QObject* _curPopView READ curPopView NOTIFY curPopViewChanged)
    Q_PROPERTY(QObject* _backKey_View READ backKeyView NOTIFY curPopViewChanged)
    Q_PROPERTY(QObject* _updatePanel READ updatePanel NOTIFY curPopViewChanged)
    Q_PROPERTY(quint32 liveQuality READ liveQuality NOTIFY createdChanged)
    Q_PROPERTY(int cameraIndex MEMBER cameraIndex_ NOTIFY cameraIndexChanged)
    Q_PROPERTY(QString snapMsg MEMBER snapMsg_ NOTIFY snapMsgChanged)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY createdChanged)
    Q_PROPERTY(bool notifyTimerActive READ notifyTimerActive NOTIFY notifyTimerActiveChanged)
    Q_PROPERTY(int openPanelCount READ openPanelCount NOTIFY panelsChanged)
    // Whether the application carries the live tab's group (module Vexilon.Live).
    Q_PROPERTY(bool liveGroupAvailable READ liveGroupAvailable CONSTANT)

public:
    static constexpr int FUNC_BT_HEIGHT = 98;
    static constexpr int ALERTPANEL_X_SPACE = 50;
    static constexpr int TITLE_STATUS_FONTSIZE = 24;
    static constexpr int COOUNT_FONTSIZE = 20;
    static constexpr int kNotifyDelayMs = 1000;

    explicit MobileViewController(QObject* parent = nullptr);
    ~MobileViewController() override;

    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    double scaleUI() const { return scaleUI_; }
    QVariantList menuData() const { return menuData_; }
    int preSelectIndex() const { return preSelectIndex_; }
    bool liveTabShown() const { return preSelectIndex_ == kLiveTabIndex; }
    bool created() const { return created_; }
    bool subscribed() const { return subscribed_; }
    bool isIOS() const;
    core::RoomTitleInfo* titleInfo() const { return titleInfo_; }
    session::OnlineListModel* userListData() const { return userListData_; }
    chat::RoomChat* roomChat() const { return roomChat_; }
    core::GeoLocationInfo* geoLocationInfo() const;
    GeoReporter* geoReporter() const { return geo_; }
    QObject* curPopView() const { return curPopView_; }
    QObject* backKeyView() const { return backKeyView_; }
    QObject* updatePanel() const { return updatePanel_; }
    quint32 liveQuality() const { return liveQuality_; }
    QString welcomeText() const { return welcomeText_; }
    bool notifyTimerActive() const { return notifyTimer_.isActive(); }
    int openPanelCount() const;
    static bool liveGroupAvailable();

    // The open panel held in one of the screen's references ("_gpsPanel", ...), or null.
    Q_INVOKABLE QObject* panel(const QString& field) const;
    QObject* panel(PanelKind kind) const;

    // initHandle: the menu data and the scale from the screen's width.
    Q_INVOKABLE void initHandle(double screenWidth);
    // creationCompleteHandle: run one frame after the screen's content exists.
    Q_INVOKABLE void creationCompleteHandle();
    // A change of the button bar's selection.
    Q_INVOKABLE void buttonBarChange(int index);
    // The back button: back to the login screen.
    Q_INVOKABLE void btQuitHandle();
    // Quitting the application.
    Q_INVOKABLE void exitApp();
    // Android: a key press on the screen; true when the key was taken (Back, Menu, Search).
    Q_INVOKABLE bool onKeyDown(int key);
    // The welcome line of the chat view for a share address, own ID and web site host.
    static QString welcomeLine(const QString& shareUrl, quint32 userid, const QString& siteHost);

    // Handlers of the subscribed channels.
    void panelEventHandle(const core::PanelEvent& event);
    void squareHandle(const core::SquareEvent& event);
    void setHandle(const core::SetEvent& event);
    void playHistoryHandle(const core::PlayHistoryEvent& event);
    void updateHandle(const core::UpdateEvent& event);
    void hotKeysHandle(const core::HotKeysEvent& event);
    void quitHandle(const core::QuitEvent& event);
    void notifyTimeHandle();
    void deActiveHandle();

    Q_INVOKABLE void addListenter();
    Q_INVOKABLE void removeListener();

signals:
    void viewChanged();
    void scaleUIChanged();
    void currentTabChanged();
    void createdChanged();
    void subscribedChanged();
    void curPopViewChanged();
    void cameraIndexChanged();
    void snapMsgChanged();
    void notifyTimerActiveChanged();
    void panelsChanged();
    // For the live tab's group (see above).
    void previewCam();
    void stopPreviewCam();
    void stopBroadcast();
    void quitting();
    // For the screen: take the keyboard focus; show the login screen in place of this one.
    void takeFocus();
    void showLoginView();

private:
    enum class Placement { FullScreen, AboveBar, Centred };
    QObject* createPopup(const QUrl& url, Placement placement, const std::function<void(QObject*)>& setup = {});
    void removePopup(QObject* popup);
    void openPanel(const PanelOpenRoute& route, const QVariant& arg, const QVariantMap& object = {});
    void closePanel(PanelKind kind);
    void setCurPopView(QObject* popup);
    void openUpdateNotice();
    void openQuitConfirmation();
    void askRoomToStopLive();
    void stopChat();

    QPointer<QQuickItem> view_;
    double scaleUI_ = 1.0;
    QVariantList menuData_;
    int preSelectIndex_ = kLiveTabIndex;
    bool created_ = false;
    bool subscribed_ = false;
    core::RoomTitleInfo* titleInfo_ = nullptr;
    session::OnlineListModel* userListData_ = nullptr;
    chat::RoomChat* roomChat_;
    GeoReporter* geo_;
    QHash<PanelKind, QPointer<QObject>> panels_;
    QPointer<QObject> curPopView_;
    QPointer<QObject> backKeyView_;
    QPointer<QObject> updatePanel_;
    quint32 liveQuality_ = 3;
    int cameraIndex_ = 0;
    QString snapMsg_;
    QString welcomeText_;
    QTimer notifyTimer_;
    QMetaObject::Connection deactivation_;
};

}  // namespace vexilon::broadcast
