#include <vexilon/broadcast/georeporter.h>
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/broadcast/updatecheck.h>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/core/events.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/session/onlinelist.h>
#include <vexilon_config.h>

#if __has_include(<vexilon/platform/platform.h>)
#include <vexilon/platform/platform.h>
#define VEXILON_HAS_PLATFORM 1
#endif

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace vexilon::broadcast {

int importedModules();

using namespace core;
using session::ChatClass;

namespace {
constexpr quint32 kLiveVideoSlot = 1;
// The channel video list's two kinds of list.
constexpr quint32 RANK_PANEL = 0;
constexpr quint32 CHANNEL_PANEL = 1;

bool isPopup(QObject* o) { return o && o->inherits("QQuickPopup"); }

QVariant rowValue(const QVariant& row, const char* name)
{
    if (QObject* o = row.value<QObject*>())
        return o->property(name);
    return row.toMap().value(QLatin1String(name));
}
}  // namespace

MobileViewController::MobileViewController(QObject* parent)
    : QObject(parent), roomChat_(new chat::RoomChat(this)), geo_(new GeoReporter(this))
{
    Q_UNUSED(importedModules());
    notifyTimer_.setInterval(kNotifyDelayMs);
    for (const TabItem& tab : tabItems()) {
        // The tab pictures by their resource paths (design size; SkinArtwork picks the variant).
        const auto picture = [](const char* name) {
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
    removeListener();
    for (const QPointer<QObject>& p : std::as_const(panels_))
        delete p.data();
    delete curPopView_.data();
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

int MobileViewController::openPanelCount() const
{
    int n = 0;
    for (const QPointer<QObject>& p : panels_)
        n += p ? 1 : 0;
    return n;
}

bool MobileViewController::liveGroupAvailable()
{
    return QFile::exists(QStringLiteral(":/Vexilon/Live/LiveGroup.qml"));
}

QObject* MobileViewController::panel(PanelKind kind) const { return panels_.value(kind).data(); }

QObject* MobileViewController::panel(const QString& field) const
{
    for (const PanelRoute& r : panelRoutes())
        if (field == QLatin1String(r.field))
            return panel(r.kind);
    return nullptr;
}

void MobileViewController::initHandle(double screenWidth)
{
    const double s = screenWidth > 0 ? screenWidth / BenchParam::BENCH_WIDTH : 1.0;
    if (qFuzzyCompare(s, scaleUI_))
        return;
    scaleUI_ = s;
    emit scaleUIChanged();
}

QString MobileViewController::welcomeLine(const QString& shareUrl, quint32 userid, const QString& siteHost)
{
    const QString id = QString::number(userid);
    return QStringLiteral("你的直播房间地址为:") + shareUrl + id + QStringLiteral(" 或从") + siteHost +
           QStringLiteral("搜索房间id为:") + id + QStringLiteral("的房间");
}

void MobileViewController::creationCompleteHandle()
{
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
    welcomeText_ = welcomeLine(titleInfo_ ? titleInfo_->shareUrl() : QString(), ownId,
                               QString::fromUtf8(config::kSiteHost));
    emit createdChanged();
    emit previewCam();  // 6
    geo_->startGeo();   // 7
    // 8: the selected tab's button is disabled through _preSelectIndex.
    roomChat_->disSystemMsgHander(welcomeText_);  // 9
}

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
    connect(&notifyTimer_, &QTimer::timeout, this, &MobileViewController::notifyTimeHandle, Qt::UniqueConnection);
    if (!isIOS()) {
        HotKeysEvent::hotKeysDispatcher().subscribe(this, &MobileViewController::hotKeysHandle);
        QuitEvent::backDispatcher().subscribe(this, &MobileViewController::quitHandle);
#ifdef VEXILON_HAS_PLATFORM
        deactivation_ = connect(platform::Platform::instance(), &platform::Platform::deactivated, this,
                                &MobileViewController::deActiveHandle);
#endif
    }
    subscribed_ = true;
    emit subscribedChanged();
}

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
    HotKeysEvent::hotKeysDispatcher().unsubscribe(this, &MobileViewController::hotKeysHandle);
    QuitEvent::backDispatcher().unsubscribe(this, &MobileViewController::quitHandle);
    disconnect(deactivation_);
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
    const auto tabs = tabItems();
    if (index < 0 || index >= int(tabs.size()) || index == preSelectIndex_)
        return;  // the selected tab's button is disabled
    // Close the old tab's content.
    if (const auto kind = tabs[preSelectIndex_].panel)
        closePanel(*kind);
    else
        emit stopPreviewCam();
    preSelectIndex_ = index;
    emit currentTabChanged();
    // Open the new tab's content.
    if (const auto kind = tabs[index].panel) {
        const PanelRoute& route = routeOf(*kind);
        if (QObject* p = createPopup(route.url(), Placement::AboveBar)) {
            panels_[*kind] = p;
            emit panelsChanged();
        }
    } else {
        emit previewCam();
    }
}

// ---- Panels -----------------------------------------------------------------------------

QObject* MobileViewController::createPopup(const QUrl& url, Placement placement,
                                           const std::function<void(QObject*)>& setup)
{
    if (!view_ || !QFile::exists(QLatin1Char(':') + url.path()))
        return nullptr;
    QQmlContext* context = qmlContext(view_);
    QQmlEngine* engine = context ? context->engine() : qmlEngine(view_);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, url);
    QObject* obj = component.beginCreate(context ? context : engine->rootContext());
    if (!obj)
        return nullptr;
    QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
    const double w = view_->width();
    const double h = view_->height();
    double pw = w;
    double ph = h;
    if (placement == Placement::AboveBar)
        ph = h - (FUNC_BT_HEIGHT + 2) * scaleUI_;
    if (isPopup(obj)) {
        obj->setProperty("parent", QVariant::fromValue(view_.data()));
    } else if (auto* item = qobject_cast<QQuickItem*>(obj)) {
        item->setParentItem(view_);
        item->setZ(1000);
    }
    obj->setProperty("scaleUI", scaleUI_);
    if (placement == Placement::Centred) {
        pw = w - 2 * ALERTPANEL_X_SPACE * scaleUI_;
        obj->setProperty("width", pw);
        obj->setProperty("x", (w - pw) / 2);
    } else {
        obj->setProperty("x", 0);
        obj->setProperty("y", 0);
        obj->setProperty("width", pw);
        obj->setProperty("height", ph);
    }
    component.completeCreate();
    if (setup)
        setup(obj);
    if (placement == Placement::Centred) {
        const double height = obj->property("height").toDouble();
        obj->setProperty("y", (h - height) / 2);
    }
    if (isPopup(obj))
        QMetaObject::invokeMethod(obj, "open");
    // A panel or dialog that removes itself (destroy()) ends as any other.
    return obj;
}

void MobileViewController::removePopup(QObject* popup)
{
    if (!popup)
        return;
    if (isPopup(popup))
        QMetaObject::invokeMethod(popup, "close");
    if (auto* item = qobject_cast<QQuickItem*>(popup))
        item->setVisible(false);
    popup->deleteLater();
}

void MobileViewController::openPanel(const PanelOpenRoute& route, const QVariant& arg, const QVariantMap& object)
{
    emit takeFocus();
    const PanelRoute& panelRoute = routeOf(route.kind);
    auto call = [](QObject* p, const char* method, const QVariantList& args) {
        const QMetaObject* mo = p->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.name() != method || m.parameterCount() != args.size())
                continue;
            switch (args.size()) {
            case 1:
                m.invoke(p, Q_ARG(QVariant, args[0]));
                return;
            case 3:
                m.invoke(p, Q_ARG(QVariant, args[0]), Q_ARG(QVariant, args[1]), Q_ARG(QVariant, args[2]));
                return;
            default:
                return;
            }
        }
    };
    auto setup = [&](QObject* p) {
        switch (route.setup) {
        case PanelSetup::None:
        case PanelSetup::PlayUrl:
            break;
        case PanelSetup::Camera:
            call(p, "setCam", {QVariant(cameraIndex_)});
            break;
        case PanelSetup::GeoInfo:
            call(p, "setGeoInfo", {QVariant::fromValue(geoLocationInfo())});
            break;
        case PanelSetup::SnapMsg:
            call(p, "setSnapMsg", {QVariant(snapMsg_)});
            break;
        case PanelSetup::RankChannel:
        case PanelSetup::ChannelList:
            call(p, "setChannel",
                 {object.value(QStringLiteral("id")), object.value(QStringLiteral("label")),
                  QVariant(route.setup == PanelSetup::RankChannel ? RANK_PANEL : CHANNEL_PANEL)});
            break;
        case PanelSetup::VideoCount:
            call(p, "setNum", {arg});
            break;
        }
    };
    QObject* p = createPopup(panelRoute.url(), Placement::FullScreen, setup);
    if (!p)
        return;
    // One reference per kind: a second opening replaces the open panel of that kind, which
    // would otherwise stay on the screen with no reference left to close it.
    if (QObject* old = panels_.value(route.kind))
        removePopup(old);
    panels_[route.kind] = p;
    if (route.setup == PanelSetup::PlayUrl)
        call(p, "setPlayUrl", {arg});
    emit panelsChanged();
}

void MobileViewController::closePanel(PanelKind kind)
{
    if (QObject* p = panels_.take(kind)) {
        removePopup(p);
        emit panelsChanged();
    }
}

void MobileViewController::setHandle(const SetEvent& event)
{
    if (const PanelOpenRoute* r = openRouteFor(Opener::SetEvent, event._setKind))
        openPanel(*r, {});
    else
        emit takeFocus();
}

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
    openPanel(*r, QVariant(event._setSubKind), row);
}

void MobileViewController::playHistoryHandle(const PlayHistoryEvent& event)
{
    const PanelOpenRoute* r = openRouteFor(Opener::PlayHistoryEvent, 0);
    if (!r || panel(r->kind))
        return;  // ignored while a playback panel is open
    openPanel(*r, QVariant(event._videoUrl));
}

void MobileViewController::panelEventHandle(const PanelEvent& event)
{
    if (const PanelRoute* r = routeForPanelCode(event._panelKind))
        closePanel(r->kind);
    emit takeFocus();
}

// ---- Dialogs, keys, quitting ------------------------------------------------------------

void MobileViewController::setCurPopView(QObject* popup)
{
    curPopView_ = popup;
    if (popup)
        connect(popup, &QObject::destroyed, this, &MobileViewController::curPopViewChanged, Qt::UniqueConnection);
    emit curPopViewChanged();
}

void MobileViewController::openQuitConfirmation()
{
    QObject* alert = createPopup(QUrl(QStringLiteral("qrc:/Vexilon/Controls/AlertPanel.qml")), Placement::Centred);
    if (!alert)
        return;
    backKeyView_ = alert;
    setCurPopView(alert);
}

void MobileViewController::openUpdateNotice()
{
    QObject* notice =
        createPopup(QUrl(QStringLiteral("qrc:/Vexilon/Settings/UpdateNotifyPanel.qml")), Placement::Centred);
    if (!notice)
        return;
    updatePanel_ = notice;
    setCurPopView(notice);
}

void MobileViewController::notifyTimeHandle()
{
    notifyTimer_.stop();
    disconnect(&notifyTimer_, &QTimer::timeout, this, &MobileViewController::notifyTimeHandle);
    emit notifyTimerActiveChanged();
    RoomTitleInfo* info = ChatClass::getInstance()->getRoomInfo();
    if (info && shouldOfferUpdate(*info, isIOS()))
        openUpdateNotice();
}

void MobileViewController::updateHandle(const UpdateEvent&)
{
    // The notice has answered and closed itself; only the reference goes.
    QObject* pop = curPopView_.data();
    setCurPopView(nullptr);
    if (pop && pop == updatePanel_)
        removePopup(pop);
}

bool MobileViewController::onKeyDown(int key)
{
    if (isIOS() || !subscribed_)
        return false;
    quint32 hot = 0;
    switch (key) {
    case Qt::Key_Back:
    case Qt::Key_Escape:  // the desktop stand-in for Back
        hot = HotKeysEvent::MENU_BACK;
        break;
    case Qt::Key_Menu:
        hot = HotKeysEvent::MENU_MENU;
        break;
    case Qt::Key_Search:
        hot = HotKeysEvent::MENU_SEARCH;
        break;
    default:
        return false;
    }
    HotKeysEvent::hotKeysDispatcher().send(HotKeysEvent(hot));
    return true;
}

void MobileViewController::hotKeysHandle(const HotKeysEvent& event)
{
    if (QObject* pop = curPopView_.data()) {
        setCurPopView(nullptr);
        removePopup(pop);
        return;
    }
    if (event._hotKey == HotKeysEvent::MENU_BACK)
        openQuitConfirmation();
}

void MobileViewController::quitHandle(const QuitEvent& event)
{
    QObject* pop = curPopView_.data();
    setCurPopView(nullptr);
    if (pop && pop == backKeyView_)
        removePopup(pop);
    if (event._bQuit)
        exitApp();
    else
        emit takeFocus();
}

void MobileViewController::deActiveHandle() { exitApp(); }

void MobileViewController::askRoomToStopLive()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&MobileViewController::stopBroadcast)))
        emit stopBroadcast();
    else
        ChatClass::getInstance()->stopLive(ChatClass::getInstance()->getMyInfo()->userid(), kLiveVideoSlot);
}

void MobileViewController::stopChat() { ChatClass::getInstance()->ChatLogout(); }

void MobileViewController::exitApp()
{
    emit stopPreviewCam();
    askRoomToStopLive();
    stopChat();
    removeListener();
    emit quitting();
#ifdef VEXILON_HAS_PLATFORM
    platform::Platform::instance()->quit();
#endif
}

void MobileViewController::btQuitHandle()
{
    removeListener();
    askRoomToStopLive();
    stopChat();
    emit stopPreviewCam();
    emit showLoginView();
}

}  // namespace vexilon::broadcast
