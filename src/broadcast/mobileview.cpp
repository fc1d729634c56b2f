/*
 * Runs the broadcast screen: its tabs, panels, dialogs, event subscriptions and the ways out of
 * it. creationCompleteHandle() gathers the session's data, subscribes to the events and starts the
 * preview and the location reports; removeListener() ends the subscriptions and reports. An event
 * or a tab change picks a route, openPanel() adds a row with a pending setup call, and
 * panelCreated() makes that call once the panel exists. Failures meet in fail(), which reports
 * them and closes the affected opening later.
 */
#include <vexilon/broadcast/georeporter.h>
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/broadcast/updatecheck.h>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/appsettings.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/events.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/session/onlinelist.h>
#include <vexilon_config.h>

#include <vexilon/platform/platform.h>

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace vexilon::broadcast {

using namespace core;
using session::ChatClass;

namespace {
constexpr quint32 kLiveVideoSlot = 1;
// The channel video list's two kinds of list.
constexpr quint32 RANK_PANEL = 0;
constexpr quint32 CHANNEL_PANEL = 1;

// A row may be an object with properties or a plain map; both are read by the same name. A missing
// name, or a row that is neither, gives an invalid QVariant.
QVariant rowValue(const QVariant& row, const char* name)
{
    if (QObject* o = row.value<QObject*>())
        return o->property(name);
    return row.toMap().value(QLatin1String(name));
}
}  // namespace

MobileViewController::MobileViewController(QObject* parent)
    : QObject(parent), roomChat_(new chat::RoomChat(this)), geo_(new GeoReporter(this)),
      openPanels_(new OpenPanels(this))
{
    notifyTimer_.setInterval(kNotifyDelayMs);
    for (const TabItem& tab : tabItems()) {
        // The tab pictures by their resource paths (design size; SkinArtwork picks the variant).
        const auto picture = [](const char* name) {
            // The name "barSquare" becomes "Vexilon/Broadcast/images/barSquare.png".
            return QStringLiteral("Vexilon/Broadcast/images/%1.png").arg(QLatin1String(name));
        };
        menuData_.append(QVariantMap{{QStringLiteral("id"), tab.id},
                                     {QStringLiteral("name"), QString::fromUtf16(tab.name)},
                                     {QStringLiteral("icon"), picture(tab.icon)},
                                     {QStringLiteral("selectedIcon"), picture(tab.iconSelected)}});
    }
}

MobileViewController::~MobileViewController()
{
    // The dispatchers live outside this object and would otherwise keep calling it. The child
    // objects still exist here, since QObject deletes them after this body has run.
    removeListener();
}

void MobileViewController::setView(QQuickItem* view)
{
    if (view_ == view)
        return;
    view_ = view;
    emit viewChanged();
}

bool MobileViewController::isIOS() const { return BenchParam::isIOS(); }

GeoLocationInfo* MobileViewController::geoLocationInfo() const { return geo_->geoLocationInfoObject(); }

// Null both when no such panel is open and when its row exists but panelCreated() has not yet
// stored the item.
QObject* MobileViewController::panel(PanelKind kind) const
{
    const OpenPanels::Row* row = openPanels_->find(kind);
    return row ? row->item.data() : nullptr;
}

// Looks the panel up by its route's field name, for example "_setPanel". The match is
// case-sensitive, so "_ChannelTitlePanel" needs its capital C; an unknown name gives null.
QObject* MobileViewController::panel(const QString& field) const
{
    for (const PanelRoute& r : panelRoutes())
        if (field == QLatin1String(r.field))
            return panel(r.kind);
    return nullptr;
}

// The scale is the screen width over BENCH_WIDTH, so a screen twice that wide gives 2.0. A zero or
// negative width falls back to 1.0, and a practically equal scale sends no signal.
void MobileViewController::initHandle(double screenWidth)
{
    const double s = screenWidth > 0 ? screenWidth / BenchParam::BENCH_WIDTH : 1.0;
    if (qFuzzyCompare(s, scaleUI_))
        return;
    scaleUI_ = s;
    emit scaleUIChanged();
}

// The id goes straight after shareUrl with no separator added, so shareUrl has to end where the id
// can follow. User 42 appears twice: at the end of the address and as the id to search for.
QString MobileViewController::welcomeLine(const QString& shareUrl, quint32 userid, const QString& siteHost)
{
    const QString id = QString::number(userid);
    return QStringLiteral("你的直播房间地址为:") + shareUrl + id + QStringLiteral(" 或从") + siteHost +
           QStringLiteral("搜索房间id为:") + id + QStringLiteral("的房间");
}

void MobileViewController::creationCompleteHandle()
{
    // created_ is not reset by removeListener(), so the start-up sequence runs once for the
    // controller, even after its listeners have gone.
    if (created_)
        return;
    ChatClass* chat = ChatClass::getInstance();  // 1
    liveQuality_ = chat->getLiveQuality();       // 2 (the badge binds to liveQuality)
    userListData_ = chat->getOnlineList();       // 3
    titleInfo_ = chat->getRoomInfo();
    // 4: the emoticon picker is created with the screen's content (MobileView.qml).
    addListenter();  // 5
    notifyTimer_.start();
    emit notifyTimerActiveChanged();
    created_ = true;
    const quint32 ownId = chat->getMyInfo()->userid();
    const QString siteHost = core::AppSettings::current().siteHost;
    // Set before createdChanged, so that whoever reacts to the signal already finds the text. An
    // empty siteHost setting gives way to the built-in host.
    welcomeText_ = welcomeLine(titleInfo_ ? titleInfo_->shareUrl() : QString(), ownId,
                               siteHost.isEmpty() ? QString::fromUtf8(config::kSiteHost) : siteHost);
    emit createdChanged();
    emit previewCam();  // 6
    geo_->startGeo();   // 7
    // 8: the selected tab's button is disabled through _preSelectIndex.
    roomChat_->disSystemMsgHander(welcomeText_);  // 9
}

// Each subscription made here needs its counterpart in removeListener(); one left behind would
// call the controller after its deletion. subscribed_ keeps a second call from doubling them.
void MobileViewController::addListenter()
{
    if (subscribed_)
        return;
    roomChat_->addListenter();  // RoomChatMsgEvent and EmotionSelectEvent
    PanelEvent::panelDispatcher().subscribe(this, &MobileViewController::panelEventHandle);
    SquareEvent::setDispatcher().subscribe(this, &MobileViewController::squareHandle);
    SetEvent::setDispatcher().subscribe(this, &MobileViewController::setHandle);
    PlayHistoryEvent::playHistoryDispatcher().subscribe(this, &MobileViewController::playHistoryHandle);
    UpdateEvent::updateDispatcher().subscribe(this, &MobileViewController::updateHandle);
    QuitEvent::backDispatcher().subscribe(this, &MobileViewController::quitHandle);
    core::ChatActionEvent::ChatActionDispatcher().subscribe(this, &MobileViewController::sessionEndedHandle);
    connect(&notifyTimer_, &QTimer::timeout, this, &MobileViewController::notifyTimeHandle, Qt::UniqueConnection);
    subscribed_ = true;
    emit subscribedChanged();
}

// Reached from both ways out and from the destructor; subscribed_ turns the later calls into
// no-ops. Besides the events it ends the timer, so no update notice can appear afterwards, and the
// location reports.
void MobileViewController::removeListener()
{
    if (!subscribed_)
        return;
    roomChat_->removeListener();
    PanelEvent::panelDispatcher().unsubscribe(this, &MobileViewController::panelEventHandle);
    SquareEvent::setDispatcher().unsubscribe(this, &MobileViewController::squareHandle);
    SetEvent::setDispatcher().unsubscribe(this, &MobileViewController::setHandle);
    PlayHistoryEvent::playHistoryDispatcher().unsubscribe(this, &MobileViewController::playHistoryHandle);
    UpdateEvent::updateDispatcher().unsubscribe(this, &MobileViewController::updateHandle);
    core::ChatActionEvent::ChatActionDispatcher().unsubscribe(this, &MobileViewController::sessionEndedHandle);
    QuitEvent::backDispatcher().unsubscribe(this, &MobileViewController::quitHandle);
    disconnect(&notifyTimer_, &QTimer::timeout, this, &MobileViewController::notifyTimeHandle);
    notifyTimer_.stop();
    emit notifyTimerActiveChanged();
    geo_->stopGeo();
    subscribed_ = false;
    emit subscribedChanged();
}

// ---- Tabs -------------------------------------------------------------------------------

void MobileViewController::buttonBarChange(int index)
{
    // Tabs are numbered from 0 here, unlike their ids. Going from 1 (live, no panel) to 2 stops
    // the preview and opens the settings panel; going back closes that panel and starts the
    // preview. Full-screen panels opened by events are not touched.
    const auto tabs = tabItems();
    if (index < 0 || index >= int(tabs.size()) || index == preSelectIndex_)
        return;  // the selected tab's button is disabled
    // Close the old tab's content.
    if (const auto kind = tabs[preSelectIndex_].panel)
        closePanel(*kind);
    else
        emit stopPreviewCam();
    // Changed after the old tab is closed, which needs the old index, and before the signal, whose
    // receivers should read the new one.
    preSelectIndex_ = index;
    emit currentTabChanged();
    // Open the new tab's content.
    if (const auto kind = tabs[index].panel)
        openPanel(*kind, {});
    else
        emit previewCam();
}

// ---- Panels -----------------------------------------------------------------------------

bool MobileViewController::importModule(const PanelRoute& route)
{
    // Panels under a test root come with the test; the application's are in their module,
    // which the engine loads on its first import.
    const QString uri = route.moduleUri();
    if (panelRootIsForTesting() || importedModules_.contains(uri))
        return true;
    // The engine is found through the view, so setView() must have been called before an
    // application panel can open.
    QQmlEngine* engine = view_ ? qmlEngine(view_) : nullptr;
    if (!engine) {
        fail(route.kind, QStringLiteral("the screen has no QML engine to make the panel in"));
        return false;
    }
    // Compiling a tiny document that imports the module makes the engine load it and puts any
    // import error into this component, where it can be reported by module name. The component is
    // never instantiated.
    QQmlComponent probe(engine);
    probe.setData(QStringLiteral("import QtQml\nimport %1\nQtObject {}").arg(uri).toUtf8(), QUrl());
    if (probe.isError()) {
        fail(route.kind, QStringLiteral("module %1 cannot be loaded: %2").arg(uri, probe.errorString()));
        return false;
    }
    // Remembered on success alone, so a module that failed is tried again at the next opening.
    importedModules_.insert(uri);
    return true;
}

// The panel's item does not exist yet, so the setup call is stored in the row until panelCreated()
// collects it. If the module cannot be loaded, no row is added.
void MobileViewController::openPanel(PanelKind kind, PanelSetupCall setup)
{
    const PanelRoute& route = routeOf(kind);
    if (!importModule(route))
        return;
    // One panel per kind: a second opening replaces the open one.
    openPanels_->open({kind, route.url(), route.placement == PanelPlacement::AboveBar,
                       QLatin1String(route.component), std::move(setup), {}});
    emit panelsChanged();
}

// Turns a route into a concrete call: the setup kind names the method and picks the arguments.
// They are fixed at the time of opening, so a later change of cameraIndex_ does not reach the
// waiting call; the location record goes as a pointer and does show later readings.
void MobileViewController::openPanel(const PanelOpenRoute& route, const QVariant& arg, const QVariantMap& object)
{
    emit takeFocus();
    PanelSetupCall call{setupMethodName(route.setup), {}};
    switch (route.setup) {
    case PanelSetup::None: break;
    case PanelSetup::Camera: call.args = {QVariant(cameraIndex_)}; break;
    case PanelSetup::GeoInfo: call.args = {QVariant::fromValue(geoLocationInfo())}; break;
    case PanelSetup::SnapMsg: call.args = {QVariant(snapMsg_)}; break;
    case PanelSetup::RankChannel:
    case PanelSetup::ChannelList:
        // Three arguments in either case: CHANNEL_INFO ends in setChannel(id, label, 1), RANK_INFO
        // in setChannel(id, label, 0). A missing id or label becomes an invalid QVariant but still
        // holds its place, so the argument count matches.
        call.args = {object.value(QStringLiteral("id")), object.value(QStringLiteral("label")),
                     QVariant(route.setup == PanelSetup::RankChannel ? RANK_PANEL : CHANNEL_PANEL)};
        break;
    case PanelSetup::VideoCount:
    case PanelSetup::PlayUrl: call.args = {arg}; break;
    }
    openPanel(route.kind, std::move(call));
}

void MobileViewController::panelCreated(int kind, QObject* panel)
{
    // The row may have been closed while its panel was loading; the late report is then ignored.
    OpenPanels::Row* row = openPanels_->find(PanelKind(kind));
    if (!row || !panel)
        return;
    // Stored before the setup call, so panel() can already return it while that method runs.
    // panelsChanged follows after the setup, when the panel is ready for use.
    row->item = panel;
    const PanelSetupCall& setup = row->setup;
    if (setup.method.isEmpty()) {
        emit panelsChanged();
        return;
    }
    // The method must be the panel's own: one it inherits from the type its file is built on
    // would be another panel's behaviour, and a misspelt one would leave it unset up.
    const QMetaObject* mo = panel->metaObject();
    QMetaMethod method;
    // methodOffset() is where the panel's own methods begin; starting there leaves out the
    // inherited ones. Name and argument count must both match.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.name() == setup.method && m.parameterCount() == setup.args.size()) {
            method = m;
            break;
        }
    }
    // invoke() below is given three argument slots, so a call with more is refused here before the
    // array could overflow.
    if (!method.isValid() || setup.args.size() > 3) {
        fail(PanelKind(kind), QStringLiteral("panel %1 declares no method %2 taking %3 arguments")
                                  .arg(row->component, QLatin1String(setup.method))
                                  .arg(setup.args.size()));
        return;
    }
    // A copy, because convert() changes the values in place and the row's stored call should stay
    // as it was.
    QVariantList args = setup.args;
    QGenericArgument generic[3];
    for (int i = 0; i < args.size(); ++i) {
        const QMetaType type = method.parameterMetaType(i);
        // An untyped QML parameter is a QVariant and takes the value as it is. A typed one needs
        // its exact type: the number 5 for a string parameter is first converted to "5".
        if (type.id() == QMetaType::QVariant) {
            generic[i] = QGenericArgument("QVariant", &args[i]);
        } else {
            if (!args[i].convert(type)) {
                fail(PanelKind(kind), QStringLiteral("panel %1: argument %2 of %3 cannot be a %4")
                                          .arg(row->component)
                                          .arg(i + 1)
                                          .arg(QLatin1String(setup.method), QLatin1String(type.name())));
                return;
            }
            // The generic argument holds a bare pointer into args, so args must stay alive and
            // unchanged in size until invoke() returns. Slots left unset stay empty and count as
            // no argument.
            generic[i] = QGenericArgument(type.name(), args[i].constData());
        }
    }
    // A direct call, so the setup has finished before panelsChanged is sent.
    if (!method.invoke(panel, Qt::DirectConnection, generic[0], generic[1], generic[2])) {
        fail(PanelKind(kind), QStringLiteral("panel %1: the call of %2 failed")
                                  .arg(row->component, QLatin1String(setup.method)));
        return;
    }
    emit panelsChanged();
}

void MobileViewController::panelLoadFailed(int kind, const QString& error)
{
    const PanelRoute& route = routeOf(PanelKind(kind));
    fail(PanelKind(kind), QStringLiteral("panel %1 cannot be made: %2").arg(route.url().toString(), error));
}

// Logs the reason, schedules the closing and tells the screen. When no row of this kind exists, as
// after a failed import for a first opening, there is nothing to close and just the log and signal
// remain.
void MobileViewController::fail(PanelKind kind, const QString& reason)
{
    qCritical("broadcast screen: %s", qPrintable(reason));
    // Closed once the QML that reported it has returned.
    if (const OpenPanels::Row* row = openPanels_->find(kind)) {
        // The serial is captured instead of the row, which may be gone by then. If opening 7 fails
        // and the panel is reopened as 8 before this runs, closeOpening(7) finds nothing and 8
        // stays open. With this as context, the call is dropped if the controller is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this, serial = row->serial] {
                if (openPanels_->closeOpening(serial))
                    emit panelsChanged();
            },
            Qt::QueuedConnection);
    }
    emit panelFailed(reason);
}

void MobileViewController::closePanel(PanelKind kind)
{
    if (openPanels_->close(kind))
        emit panelsChanged();
}

// The focus is taken in both branches: openPanel() emits takeFocus itself, and a code without a
// route does it here.
void MobileViewController::setHandle(const SetEvent& event)
{
    if (const PanelOpenRoute* r = openRouteFor(Opener::SetEvent, event._setKind))
        openPanel(*r, {});
    else
        emit takeFocus();
}

// A code without a route is ignored entirely, without taking the focus.
void MobileViewController::squareHandle(const SquareEvent& event)
{
    const PanelOpenRoute* r = openRouteFor(Opener::SquareEvent, event._setKind);
    if (!r)
        return;
    QVariantMap row;
    if (event._kindObject.isValid()) {
        row.insert(QStringLiteral("id"), rowValue(event._kindObject, "id"));
        row.insert(QStringLiteral("label"), rowValue(event._kindObject, "label"));
    }
    // Both the sub-kind and the row are passed; the route's setup decides which is used. MY_INFO
    // takes the sub-kind as its count, the two channel routes take id and label.
    openPanel(*r, QVariant(event._setSubKind), row);
}

void MobileViewController::playHistoryHandle(const PlayHistoryEvent& event)
{
    const PanelOpenRoute* r = openRouteFor(Opener::PlayHistoryEvent, 0);
    if (!r || openPanels_->find(r->kind))
        return;  // ignored while a playback panel is open
    openPanel(*r, QVariant(event._videoUrl));
}

// The event's code says which panel wants to close. An unknown code, or a panel that is not open,
// closes nothing, but the focus is still taken back.
void MobileViewController::panelEventHandle(const PanelEvent& event)
{
    if (const PanelRoute* r = routeForPanelCode(event._panelKind))
        closePanel(r->kind);
    emit takeFocus();
}

// ---- Dialogs, quitting ------------------------------------------------------------------

void MobileViewController::setDialog(Dialog dialog)
{
    // One dialog is shown at a time, so setting another replaces the current one. Asking for the
    // one already shown keeps its item and sends no signals.
    if (dialog == dialog_)
        return;
    dialog_ = dialog;
    // The item belonged to the previous dialog; it stays null until dialogCreated() reports the
    // new one.
    dialogItem_ = nullptr;
    emit dialogChanged();
    emit curPopViewChanged();
}

void MobileViewController::openQuitConfirmation() { setDialog(QuitConfirmation); }

void MobileViewController::dialogCreated(QObject* dialog)
{
    dialogItem_ = dialog;
    emit curPopViewChanged();
}

void MobileViewController::closeDialog() { setDialog(NoDialog); }

void MobileViewController::notifyTimeHandle()
{
    // Stopped and disconnected at its first timeout, so the update check runs once per
    // subscription. Without room information no notice is shown.
    notifyTimer_.stop();
    disconnect(&notifyTimer_, &QTimer::timeout, this, &MobileViewController::notifyTimeHandle);
    emit notifyTimerActiveChanged();
    RoomTitleInfo* info = ChatClass::getInstance()->getRoomInfo();
    if (info && shouldOfferUpdate(*info, isIOS()))
        setDialog(UpdateNotice);
}

// The check on the current dialog keeps a late answer from closing a quit confirmation that has
// since replaced the notice.
void MobileViewController::updateHandle(const UpdateEvent&)
{
    // The notice has answered and closes itself; only the reference goes.
    if (dialog_ == UpdateNotice)
        setDialog(NoDialog);
}

void MobileViewController::quitHandle(const QuitEvent&)
{
    // The confirmation has answered; the key map quits or gives the focus back.
    if (dialog_ == QuitConfirmation)
        setDialog(NoDialog);
}

// A connected receiver of stopBroadcast takes over the stopping; with nobody connected the room is
// asked directly, for the user's own id.
void MobileViewController::askRoomToStopLive()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&MobileViewController::stopBroadcast)))
        emit stopBroadcast();
    else
        ChatClass::getInstance()->stopLive(ChatClass::getInstance()->getMyInfo()->userid(), kLiveVideoSlot);
}

void MobileViewController::stopChat() { ChatClass::getInstance()->ChatLogout(); }

// The request to stop the live video goes out before the logout, while the session it concerns is
// still open. quitting comes last, when the listeners are gone.
void MobileViewController::prepareQuit()
{
    emit stopPreviewCam();
    askRoomToStopLive();
    stopChat();
    removeListener();
    emit quitting();
}

void MobileViewController::exitApp()
{
    prepareQuit();
    platform::Platform::instance()->quit();
}

// Reacts to a closed live login and to no other action: the screen is left for the login view, as
// if the user had gone back.
void MobileViewController::sessionEndedHandle(const core::ChatActionEvent& event)
{
    if (event._actionkind == core::ChatActionEvent::ACTION_LIVELOGIN &&
        event._actionsubKind == core::ChatActionEvent::LIVELOGIN_CLOSED)
        btQuitHandle();
}

void MobileViewController::btQuitHandle()
{
    // The listeners go first, so a session-closed event raised by the logout below cannot enter
    // this method again.
    removeListener();
    askRoomToStopLive();
    stopChat();
    emit stopPreviewCam();
    emit showLoginView();
}

}  // namespace vexilon::broadcast
