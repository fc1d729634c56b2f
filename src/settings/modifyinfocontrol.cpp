/*
 * Reads the user's profile by web request, lets a form edit it, and saves it over the room
 * connection. The state goes from Idle through Reading to Editing or ReadFailed; save() moves
 * Editing to Saving, and modifyHandle() returns it to Editing whether the server accepted the
 * change or not. The read is answered through a callback, but the save is answered through the
 * ModifyUserInfoEvent dispatcher, which start() subscribes to and leave() drops.
 */
#include <vexilon/settings/modifyinfocontrol.h>

#include <vexilon/core/modifyuserinfoevent.h>
#include <vexilon/core/msgconverinstance.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QJsonObject>

namespace vexilon::settings {

using core::ModifyUserInfoEvent;
using session::ChatClass;
using webapi::Outcome;

namespace {
// Reply key of each filled field.
struct FilledField {
    const char* field;
    QLatin1StringView key;
};
// Fields are set by property name, so a misspelt name still compiles: QObject::setProperty() would
// then add a dynamic property and leave the real field unchanged.
constexpr FilledField kFilled[] = {
    {"_username", QLatin1StringView("nick")}, {"_country", QLatin1StringView("country")},
    {"_city", QLatin1StringView("city")},     {"_address", QLatin1StringView("address")},
    {"_tel", QLatin1StringView("tel")},       {"_qq", QLatin1StringView("qq")},
    {"_age", QLatin1StringView("age")},       {"_email", QLatin1StringView("email")},
    {"_blog", QLatin1StringView("blog")},     {"_homepage", QLatin1StringView("homepage")},
};
}  // namespace

QStringList ModifyInfoControl::inputFields()
{
    return {QStringLiteral("_username"), QStringLiteral("_country"), QStringLiteral("_province"),
            QStringLiteral("_city"),     QStringLiteral("_address"), QStringLiteral("_tel"),
            QStringLiteral("_qq"),       QStringLiteral("_age"),     QStringLiteral("_email"),
            QStringLiteral("_blog"),     QStringLiteral("_homepage")};
}

ModifyInfoControl::ModifyInfoControl(QObject* parent) : PanelControl(core::PanelEvent::PANEL_MODIFY, parent) {}

ModifyInfoControl::~ModifyInfoControl() { leave(); }

void ModifyInfoControl::setState(State state, const QString& status)
{
    state_ = state;
    status_ = status;
    emit stateChanged();
}

void ModifyInfoControl::start()
{
    // A second run would replace info_ and subscribe again. No method here returns to Idle, so a
    // failed read is not repeated by calling start() again.
    if (state_ != State::Idle)
        return;
    core::CodePage::setUseCodePage(true);
    ChatClass* chat = ChatClass::getInstance();
    // The form edits a record of its own rather than the one ChatClass returns from getMyInfo().
    // As a child of this control it is deleted with it.
    info_ = new core::UserInfo();
    info_->setParent(this);
    info_->setUserid(chat->getMyInfo()->userid());
    emit infoChanged();
    ModifyUserInfoEvent::modifyDispatcher().subscribe(this, &ModifyInfoControl::modifyHandle);
    setState(State::Reading, STATUS_READ);
    webapi::WebRequest::send(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("ShowUserInfo")},
                                         {QStringLiteral("user_id"), QString::number(info_->userid())}},
                             this, [this](const webapi::WebReply& reply) { readHandle(reply); });
}

void ModifyInfoControl::readHandle(const webapi::WebReply& reply)
{
    switch (reply.outcome) {
    case Outcome::Success: {
        info_->setUserid(ChatClass::getInstance()->getMyInfo()->userid());
        for (const FilledField& f : kFilled)
            info_->setProperty(f.field, webapi::readText(reply.member(f.key)));
        setState(State::Editing, STATUS_EDITING);
        return;
    }
    case Outcome::Refused: {
        // The server's own words; a reply without them reads as a failed read.
        const QString flagString = webapi::readText(reply.member(QLatin1StringView("FlagString")));
        setState(State::ReadFailed, flagString.isEmpty() ? STATUS_READ_FAILED : flagString);
        return;
    }
    case Outcome::Empty:
    case Outcome::Lost:
        // A lost read or one that is not JSON ends as an empty one, instead of waiting for
        // an answer that will not come.
        setState(State::ReadFailed, STATUS_READ_FAILED);
        return;
    }
}

// The map should carry each name from inputFields(): a missing one reads as an empty string and
// overwrites the field with it.
void ModifyInfoControl::save(const QVariantMap& inputs)
{
    if (!info_ || state_ != State::Editing)
        return;
    for (const QString& field : inputFields())
        info_->setProperty(field.toLatin1().constData(), inputs.value(field).toString());
    ChatClass* chat = ChatClass::getInstance();
    // The inputs are already in info_ by now, and the state stays Editing, so the user can simply
    // save again once connected.
    if (!chat->hasRoomConnection()) {
        // Nothing would be sent and no answer would come.
        setState(State::Editing, STATUS_NO_ROOM);
        return;
    }
    // Set before the call so that an answer arriving during it is not overwritten by Saving.
    // Leaving Editing also blocks a second save until modifyHandle() runs.
    setState(State::Saving, status_);
    chat->setUserInfo(info_);
}

void ModifyInfoControl::modifyHandle(const ModifyUserInfoEvent& event)
{
    // Tag 100 means saved; with any other tag the event's own text is converted and shown as the
    // status.
    setState(State::Editing,
             event._tag == 100 ? STATUS_SAVED : core::MsgConverInstance::GBMsgConvertString(event._flag));
}

void ModifyInfoControl::leave()
{
    ModifyUserInfoEvent::modifyDispatcher().unsubscribe(this, &ModifyInfoControl::modifyHandle);
}

}  // namespace vexilon::settings
