/*
 * Backs the quality, location, share, help and about panels, each control passing its own panel
 * code to PanelControl. Values come from ChatClass, the geo dispatcher, the platform layer or
 * fixed texts, are kept in members, and are announced by a change signal so that views read them
 * again. The text helpers work from arguments or constants alone and read no member. Quality,
 * share and about pick up their current values in init(), while location follows the dispatcher
 * only after addListener().
 */
#include <vexilon/settings/infopanels.h>

#include <vexilon/chat/chatparagraphs.h>
#include <vexilon/chat/msgrenderers.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/geoupdateevent.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/session/chatclass.h>
#include <vexilon_config.h>

#include <vexilon/platform/platform.h>

#include <QDateTime>
#include <QMetaProperty>

namespace vexilon::settings {

using core::PanelEvent;
using session::ChatClass;

// ---- Quality ------------------------------------------------------------------------------

LiveQualityControl::LiveQualityControl(QObject* parent) : PanelControl(PanelEvent::PANEL_QUALITY, parent) {}

// An unknown code gives an empty string, and save() relies on that as its validity test. A new
// quality level therefore needs a text here before it can be saved.
QString LiveQualityControl::qualityString(quint32 quality)
{
    switch (quality) {
    case core::QualityEvent::QUALITY_LOW: return QStringLiteral("当前视频直播质量为:低");
    case core::QualityEvent::QUALITY_MIDDLE: return QStringLiteral("当前视频直播质量为:中等");
    case core::QualityEvent::QUALITY_HIGH: return QStringLiteral("当前视频直播质量为:高清");
    default: return {};
    }
}

void LiveQualityControl::init()
{
    quality_ = ChatClass::getInstance()->getLiveQuality();
    emit qualityChanged();
}

void LiveQualityControl::save(quint32 quality)
{
    // A code without a text changes nothing and sends nothing.
    if (qualityString(quality).isEmpty())
        return;
    quality_ = quality;
    emit qualityChanged();
    // The session is given the level before the event goes out, so listeners are notified after
    // both this control and ChatClass have been told.
    ChatClass::getInstance()->setLiveQuality(quality);
    core::QualityEvent::qualitySelectDispatcher().send(core::QualityEvent(quality));
}

// ---- Location -----------------------------------------------------------------------------

GpsPanelControl::GpsPanelControl(QObject* parent) : PanelControl(PanelEvent::PANEL_GPS, parent) {}

// Covers a panel destroyed without back(). The unsubscribe in leave() can therefore run twice, or
// without an earlier addListener().
GpsPanelControl::~GpsPanelControl() { leave(); }

// Moves the field watches from the old record to the new one; a null record is allowed and shows
// as default values. The same pointer returns early because changes inside that record already
// arrive through the watches.
void GpsPanelControl::setGeoInfo(core::GeoLocationInfo* info)
{
    if (geoInfo_ == info)
        return;
    // Without this, the previous record would go on triggering refreshes after it has been
    // replaced.
    for (const QMetaObject::Connection& c : std::as_const(fieldWatches_))
        disconnect(c);
    fieldWatches_.clear();
    geoInfo_ = info;
    if (info) {
        // Every field change shows at once, whoever changes the record.
        const QMetaObject* mo = info->metaObject();
        // The signal is looked up by its text, so renaming rowsChanged() still compiles but makes
        // the lookup fail at run time.
        const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfSignal("rowsChanged()"));
        // Starting at propertyOffset() skips inherited properties such as objectName. A property
        // without a notify signal gets no watch, so a change to it alone does not refresh the
        // rows.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
            if (const QMetaProperty p = mo->property(i); p.hasNotifySignal())
                fieldWatches_.append(connect(info, p.notifySignal(), this, refresh));
    }
    emit geoInfoChanged();
    emit rowsChanged();
}

void GpsPanelControl::addListener()
{
    core::GeoUpdateEvent::geoDispatcher().subscribe(this, &GpsPanelControl::geoUpdateHandle);
}

void GpsPanelControl::leave()
{
    core::GeoUpdateEvent::geoDispatcher().unsubscribe(this, &GpsPanelControl::geoUpdateHandle);
}

void GpsPanelControl::geoUpdateHandle(const core::GeoUpdateEvent& event) { setGeoInfo(event._geoInfo.data()); }

QVariantList GpsPanelControl::rows() const { return rowsFor(geoInfo_.data()); }

// Builds the same seven rows whether or not there is a record, so the view's layout does not
// depend on having a position.
QVariantList GpsPanelControl::rowsFor(const core::GeoLocationInfo* info)
{
    // Stands in for a null record, sparing each row its own null check.
    const core::GeoLocationInfo empty;
    const core::GeoLocationInfo& g = info ? *info : empty;
    auto row = [](const QString& caption, const QString& value) {
        return QVariantMap{{QStringLiteral("caption"), caption}, {QStringLiteral("value"), value}};
    };
    auto number = [](double v, int decimals, const QString& unit) {
        return QString::number(v, 'f', decimals) + unit;
    };
    // The time stamp counts milliseconds since the epoch and is shown in local time. Zero or less
    // means that no position has been obtained yet.
    const QString time =
        g.timeStamp() > 0
            ? QDateTime::fromMSecsSinceEpoch(qint64(g.timeStamp())).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
            : QStringLiteral("尚未定位");
    // Numbers use fixed decimals: latitude 39.9 shows as 39.900000° and an accuracy of 12.34 as
    // 12.3 米, while an accuracy of 0 shows as 未知. A true bSwitch() reads as permission off.
    return {
        row(QStringLiteral("定位设备"), g.bSupport() ? QStringLiteral("支持") : QStringLiteral("不支持")),
        row(QStringLiteral("定位权限"), g.bSwitch() ? QStringLiteral("已关闭") : QStringLiteral("已开启")),
        row(QStringLiteral("纬度"), number(g.latitude(), 6, QStringLiteral("°"))),
        row(QStringLiteral("经度"), number(g.longitude(), 6, QStringLiteral("°"))),
        row(QStringLiteral("水平精度"), g.horizontalAccuracy() > 0 ? number(g.horizontalAccuracy(), 1, QStringLiteral(" 米"))
                                                                  : QStringLiteral("未知")),
        row(QStringLiteral("速度"), number(g.speed(), 1, QStringLiteral(" 米/秒"))),
        row(QStringLiteral("定位时间"), time),
    };
}

// ---- Share --------------------------------------------------------------------------------

SharePanelControl::SharePanelControl(QObject* parent)
    : PanelControl(PanelEvent::PANEL_SHARE, parent), status_(QStringLiteral("把这个地址发给朋友，就能观看您的直播"))
{
}

// Joins the two parts without a separator, so shareUrl has to end where the number may follow:
// "live/" and 1001 give "live/1001".
QString SharePanelControl::shareAddressFor(const QString& shareUrl, quint32 userid)
{
    return shareUrl + QString::number(userid);
}

void SharePanelControl::init()
{
    ChatClass* chat = ChatClass::getInstance();
    const core::RoomTitleInfo* room = chat->getRoomInfo();
    // Without a room the address is just the user id's digits.
    shareAddress_ = shareAddressFor(room ? room->shareUrl() : QString(), chat->getMyInfo()->userid());
    emit changed();
}

void SharePanelControl::share()
{
    using Result = platform::Platform::ShareResult;
    // Shares the address stored by the last init(). The outcome only selects the status text; the
    // address stays available for copying by hand after a failure.
    switch (platform::Platform::instance()->shareText(shareAddress_)) {
    case Result::SheetShown: status_ = QStringLiteral("请选择分享方式"); break;
    case Result::Copied: status_ = QStringLiteral("直播地址已复制到剪贴板"); break;
    case Result::Failed: status_ = QStringLiteral("分享失败,请手动复制地址"); break;
    }
    emit changed();
}

// ---- Help ---------------------------------------------------------------------------------

HelpPanelControl::HelpPanelControl(QObject* parent)
    : PanelControl(PanelEvent::PANEL_HELP, parent), areaHelp_(new chat::ChatParagraphModel(this, 0))
{
}

// Flattens the question and answer pairs into numbered lines. The eleven items give 32 lines: 22
// of text and 10 blank ones between items.
QStringList HelpPanelControl::helpLines()
{
    static const char16_t* const kItems[][2] = {
        {u"如何开始直播?", u"在主界面点击开始直播按钮，其他Vexilon用户马上就能看到您的直播。"},
        {u"直播的录像保存在哪里?", u"直播的全部内容实时保存到服务器上，不占用手机的存储空间。"},
        {u"如何对焦?", u"点击主界面上的对焦按钮。"},
        {u"如何打开或关闭直播的声音?", u"点击主界面上的声音按钮。"},
        {u"如何修改我的个人资料?", u"设置=>个人资料修改"},
        {u"如何修改我的频道名称?", u"设置=>直播标题设计"},
        {u"如何更换我的频道封面?", u"设置=>直播封面设计"},
        {u"如何管理我的视频?", u"点击底部的“ 我的”，进入我的视频空间，可以管理您的全部视频。"},
        {u"如何分享我的频道?", u"设置=>直播共享"},
        {u"如何调整直播的画面质量?", u"设置=>直播质量设置"},
        {u"如何修改我的位置设置?", u"设置=>GPS定位管理"},
    };
    QStringList lines;
    int number = 0;
    for (const auto& item : kItems) {
        // Here number still counts the items already written, so the first item gets no blank line
        // before it; the increment below then turns 0 into 1 for its heading.
        if (number > 0)
            lines.append(QString());
        lines.append(QString::number(++number) + u'、' + QString::fromUtf16(item[0]));
        lines.append(QString::fromUtf16(item[1]));
    }
    return lines;
}

void HelpPanelControl::fill()
{
    // The model is appended to, so a second run would show the whole help text twice.
    if (filled_)
        return;
    filled_ = true;
    for (const QString& line : helpLines())
        areaHelp_->addRuns(chat::SystemHelpMsgRenderer(line).getMsgElementArray());
}

// ---- About --------------------------------------------------------------------------------

AboutPanelControl::AboutPanelControl(QObject* parent) : PanelControl(PanelEvent::PANEL_ABOUT, parent) {}

QString AboutPanelControl::osStringFor(bool isIOS)
{
    return isIOS ? QStringLiteral(" for IPhone") : QStringLiteral(" for 安卓");
}

QString AboutPanelControl::version() const { return QString::fromUtf8(config::kClientVersion); }

void AboutPanelControl::init()
{
    // Anything that is not iOS is labelled as Android.
    osString_ = osStringFor(core::BenchParam::isIOS());
    emit osStringChanged();
}

}  // namespace vexilon::settings
