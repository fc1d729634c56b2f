/*
 * Supplies the captions of three settings lists and turns a chosen row into a SetEvent. Captions
 * and event codes are matched by position alone, so adding, removing or moving a row means
 * changing both the caption list and its code array.
 */
#include <vexilon/settings/setpanelcontrol.h>

#include <vexilon/core/setevent.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/session/chatclass.h>

#include <array>

namespace vexilon::settings {

using core::SetEvent;

namespace {
// Same order as livelistData(): index 2 is 直播质量设置 and sends SET_QUALITY.
constexpr std::array<quint32, 5> kLiveCodes{SetEvent::SET_COVER, SetEvent::SET_TITLE, SetEvent::SET_QUALITY,
                                            SetEvent::SET_SHARE, SetEvent::SET_GPS};
constexpr std::array<quint32, 2> kAboutCodes{SetEvent::SET_ABOUT, SetEvent::SET_HELP};

template <std::size_t N>
void sendByIndex(const std::array<quint32, N>& codes, int index)
{
    // An index outside the array, such as -1 for no selection, sends nothing.
    if (index >= 0 && index < int(N))
        SetEvent::setDispatcher().send(SetEvent(codes[std::size_t(index)]));
}
}  // namespace

SetPanelControl::SetPanelControl(QObject* parent) : QObject(parent) {}

QStringList SetPanelControl::mylistData() { return {QStringLiteral("个人资料修改")}; }

QStringList SetPanelControl::livelistData()
{
    return {QStringLiteral("直播封面设计"), QStringLiteral("直播标题设计"), QStringLiteral("直播质量设置"),
            QStringLiteral("直播共享"), QStringLiteral("GPS定位管理")};
}

QStringList SetPanelControl::aboutlistData() { return {QStringLiteral("关于Vexilon"), QStringLiteral("使用帮助")}; }

QString SetPanelControl::headerLine1() const { return QStringLiteral("Vexilon 手机直播"); }

QString SetPanelControl::headerLine2() const
{
    // Without user information the line shows room number 0; without a name it starts directly at
    // the room number.
    const core::UserInfo* me = session::ChatClass::getInstance()->getMyInfo();
    const QString id = QString::number(me ? me->userid() : 0);
    const QString name = me ? me->username() : QString();
    return name.isEmpty() ? QStringLiteral("房间号: ") + id : name + QStringLiteral("  房间号: ") + id;
}

// The list has a single row, so the index does not matter.
void SetPanelControl::mylistChange(int) { SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_MODIFYINFO)); }

void SetPanelControl::livelistChange(int index) { sendByIndex(kLiveCodes, index); }

void SetPanelControl::aboutlistChange(int index) { sendByIndex(kAboutCodes, index); }

// Each limit belongs to the larger picture: 199 gives arrow16, 200 gives arrow24 and 280 gives
// arrow32.
QString SetPanelControl::arrowPicture(double dpi)
{
    if (dpi < 200)
        return QStringLiteral("arrow16");
    if (dpi < 280)
        return QStringLiteral("arrow24");
    return QStringLiteral("arrow32");
}

}  // namespace vexilon::settings
