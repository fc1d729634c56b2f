#pragma once
// The broadcast screen's frame (MobileView.qml binds to this controller): creation in order,
// the button bar's tabs, the routing of panel notifications to the pop-up panels the screen
// owns (table in panelroutes.h), its one dialog at a time (the quit confirmation or the update
// notice), quitting, the one-time update check, location reporting and the room chat
// (RoomChat of Vexilon.Chat).
//
// The controller decides which panels are open (openPanels) and which dialog shows (dialog);
// the screen's QML makes them. Right after making a panel the QML hands it to
// panelCreated(), which calls the setup method its routing row names; a panel without that
// method of its own is a fault that panelFailed() reports, and the panel is closed. The keys
// go through the screen's HardwareKeyHandler, the one key map of every full screen.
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
#include <vexilon/broadcast/openpanels.h>
#include <vexilon/broadcast/panelroutes.h>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/session/onlinelist.h>

#include <QSet>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct PanelEvent;
struct SetEvent;
struct SquareEvent;
struct PlayHistoryEvent;
struct UpdateEvent;
struct HotKeysEvent;
struct QuitEvent;
struct ChatActionEvent;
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
    Q_PROPERTY(Dialog dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(QObject* _curPopView READ curPopView NOTIFY curPopViewChanged)
    Q_PROPERTY(QObject* _backKey_View READ backKeyView NOTIFY curPopViewChanged)
    Q_PROPERTY(QObject* _updatePanel READ updatePanel NOTIFY curPopViewChanged)
    Q_PROPERTY(vexilon::broadcast::OpenPanels* openPanels READ openPanels CONSTANT)
    Q_PROPERTY(quint32 liveQuality READ liveQuality NOTIFY createdChanged)
    Q_PROPERTY(int cameraIndex MEMBER cameraIndex_ NOTIFY cameraIndexChanged)
    Q_PROPERTY(QString snapMsg MEMBER snapMsg_ NOTIFY snapMsgChanged)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY createdChanged)
    Q_PROPERTY(bool notifyTimerActive READ notifyTimerActive NOTIFY notifyTimerActiveChanged)
    Q_PROPERTY(int openPanelCount READ openPanelCount NOTIFY panelsChanged)

public:
    static constexpr int kNotifyDelayMs = 1000;
    enum Dialog { NoDialog, QuitConfirmation, UpdateNotice };
    Q_ENUM(Dialog)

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
    Dialog dialog() const { return dialog_; }
    QObject* curPopView() const { return dialogItem_; }
    QObject* backKeyView() const { return dialog_ == QuitConfirmation ? dialogItem_.data() : nullptr; }
    QObject* updatePanel() const { return dialog_ == UpdateNotice ? dialogItem_.data() : nullptr; }
    OpenPanels* openPanels() const { return openPanels_; }
    quint32 liveQuality() const { return liveQuality_; }
    QString welcomeText() const { return welcomeText_; }
    bool notifyTimerActive() const { return notifyTimer_.isActive(); }
    int openPanelCount() const { return openPanels_->rowCount(); }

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
    // Quitting the application: the screen's own steps (prepareQuit), then the process ends.
    Q_INVOKABLE void exitApp();
    Q_INVOKABLE void prepareQuit();

    // The screen's QML has made the panel of an openPanels row (kind) or failed to.
    Q_INVOKABLE void panelCreated(int kind, QObject* panel);
    Q_INVOKABLE void panelLoadFailed(int kind, const QString& error);
    // The dialog the screen shows; a second one replaces the first.
    Q_INVOKABLE void openQuitConfirmation();
    Q_INVOKABLE void dialogCreated(QObject* dialog);
    // The dialog on show has closed (answered, or closed by a key).
    Q_INVOKABLE void closeDialog();
    // The welcome line of the chat view for a share address, own ID and web site host.
    static QString welcomeLine(const QString& shareUrl, quint32 userid, const QString& siteHost);

    // Handlers of the subscribed channels.
    void panelEventHandle(const core::PanelEvent& event);
    void squareHandle(const core::SquareEvent& event);
    void setHandle(const core::SetEvent& event);
    void playHistoryHandle(const core::PlayHistoryEvent& event);
    void updateHandle(const core::UpdateEvent& event);
    void quitHandle(const core::QuitEvent& event);
    // The session client could not come back into the room (its session key was refused):
    // the screen goes back to the login screen, which says why.
    void sessionEndedHandle(const core::ChatActionEvent& event);
    void notifyTimeHandle();

    Q_INVOKABLE void addListenter();
    Q_INVOKABLE void removeListener();

signals:
    void viewChanged();
    void scaleUIChanged();
    void currentTabChanged();
    void createdChanged();
    void subscribedChanged();
    void curPopViewChanged();
    void dialogChanged();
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
    // A panel could not be made or set up: a fault of the build or of the panel's file.
    void panelFailed(const QString& reason);

private:
    void openPanel(PanelKind kind, PanelSetupCall setup);
    void openPanel(const PanelOpenRoute& route, const QVariant& arg, const QVariantMap& object = {});
    void closePanel(PanelKind kind);
    bool importModule(const PanelRoute& route);
    void fail(PanelKind kind, const QString& reason);
    void setDialog(Dialog dialog);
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
    OpenPanels* openPanels_;
    QSet<QString> importedModules_;
    Dialog dialog_ = NoDialog;
    QPointer<QObject> dialogItem_;
    quint32 liveQuality_ = 3;
    int cameraIndex_ = 0;
    QString snapMsg_;
    QString welcomeText_;
    QTimer notifyTimer_;
};

}  // namespace vexilon::broadcast
