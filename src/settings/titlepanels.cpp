/*
 * Edits two titles: that of the live channel and that of a recording. The channel title goes out
 * through ChatClass, and its confirmation comes back as a ChatActionEvent, for which the control
 * is subscribed from construction until leave(). The recording title goes out as a web request
 * whose reply callback sets a pair of status texts. Both are cut to TITLE_MAX_LENGTH before
 * sending.
 */
#include <vexilon/settings/titlepanels.h>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QJsonObject>

namespace vexilon::settings {

using core::ChatActionEvent;
using core::PanelEvent;
using session::ChatClass;

// ---- Live title ---------------------------------------------------------------------------

ChannelTitleControl::ChannelTitleControl(QObject* parent)
    : PanelControl(PanelEvent::PANEL_TITLE, parent), status_(LABEL_NORMAL)
{
    // Cut to the same length as in save(), so the form starts with a title that can be saved
    // unchanged. The limit counts UTF-16 units, so a character outside the basic plane uses two.
    if (const core::RoomTitleInfo* room = ChatClass::getInstance()->getRoomInfo())
        title_ = room->title().left(TITLE_MAX_LENGTH);
    ChatActionEvent::ChatActionDispatcher().subscribe(this, &ChannelTitleControl::chatActionHandle);
}

ChannelTitleControl::~ChannelTitleControl() { leave(); }

void ChannelTitleControl::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void ChannelTitleControl::inputTouched() { setStatus(LABEL_NORMAL); }

// Leaves the status alone; it changes only when chatActionHandle() sees the title update.
void ChannelTitleControl::save(const QString& title)
{
    ChatClass::getInstance()->setRoomTitle(title.left(TITLE_MAX_LENGTH), QString());
}

void ChannelTitleControl::chatActionHandle(const ChatActionEvent& event)
{
    // The dispatcher carries other kinds of action too, and those must not report a title update.
    if (event._actionkind == ChatActionEvent::ACTION_TITLEUPDATE)
        setStatus(LABEL_UPDATE);
}

void ChannelTitleControl::leave()
{
    ChatActionEvent::ChatActionDispatcher().unsubscribe(this, &ChannelTitleControl::chatActionHandle);
}

// ---- Recording title ----------------------------------------------------------------------

VideoTitleControl::VideoTitleControl(QObject* parent)
    : PanelControl(PanelEvent::PANEL_VIDEOTITLE, parent), status_(LABEL_NORMAL), status1_(LABEL_NORMAL1)
{
}

// Has to be called before save(), which sends this path as the name of the recording to be titled.
void VideoTitleControl::setSnapMsg(const QString& path)
{
    snapMsg_ = path;
    emit snapMsgChanged();
}

// Both texts are stored before the one signal, so a view never reads a new first text with an old
// second one.
void VideoTitleControl::setPair(const QString& first, const QString& second)
{
    status_ = first;
    status1_ = second;
    emit statusChanged();
}

void VideoTitleControl::save(const QString& title)
{
    const core::UserInfo* me = ChatClass::getInstance()->getMyInfo();
    webapi::WebRequest::send(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("RecordInfoNew")},
                                         {QStringLiteral("videoname"), snapMsg_},
                                         {QStringLiteral("uin"), QString::number(me->userid())},
                                         {QStringLiteral("sessionkey"), me->session()},
                                         {QStringLiteral("title"), title.left(TITLE_MAX_LENGTH)}},
                             this, [this](const webapi::WebReply& reply) { replyHandle(reply); });
}

void VideoTitleControl::replyHandle(const webapi::WebReply& reply)
{
    switch (reply.outcome) {
    case webapi::Outcome::Success: setPair(LABEL_SCUUESS, LABEL_SCUUESS1); return;
    case webapi::Outcome::Empty:
    // An empty reply counts as a failure just like a refusal.
    case webapi::Outcome::Refused: setPair(LABEL_FAULT, LABEL_FAULT1); return;
    case webapi::Outcome::Lost: return;  // no answer, or none that can be read: as it was
    }
}

}  // namespace vexilon::settings
