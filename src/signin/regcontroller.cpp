/*
 * Covers registration in two steps. RegController checks the two password inputs and gives the
 * password to the chat session; RegConnectController then subscribes, starts the registration and
 * shows its result with the new user ID. Both work on the one session object, so submit() has to
 * succeed before start() is called.
 */
#include "vexilon/signin/regcontroller.h"

#include <vexilon/session/chatclass.h>

#include "vexilon/signin/signinrules.h"

namespace vexilon::signin {

using core::ChatActionEvent;

RegController::RegController(QObject* parent) : QObject(parent), regApp_(regAppAddress()) {}

void RegController::setStatus(const QString& text, quint32 color) {
    // Text and colour are compared together, as the same text in another colour must still be
    // announced.
    if (text == statusText_ && color == statusColor_) return;
    statusText_ = text;
    statusColor_ = color;
    emit statusChanged();
}

void RegController::inputTouched() { setStatus(kHint, kHintColor); }

bool RegController::submit(const QString& password, const QString& repeated) {
    // Two empty inputs are equal and would pass the comparison below, so emptiness is tested
    // first.
    if (password.isEmpty()) {
        setStatus(kEmptyPassword, kErrorColor);
        return false;
    }
    if (password != repeated) {
        setStatus(kMismatch, kErrorColor);
        return false;
    }
    session::ChatClass::getInstance()->setRegNewUser(regApp_, password);
    return true;
}

// The user ID 12345 gives "注册成功,用户ID为(12345)".
QString RegConnectController::successText(quint32 userid) {
    return QStringLiteral("注册成功,用户ID为(") + QString::number(userid) + QLatin1Char(')');
}

RegConnectController::RegConnectController(QObject* parent) : QObject(parent) {}

// subscribed_ is still set here unless leave() ran, even after an answer, because the handler does
// not unsubscribe. After leave() the registration is not cancelled a second time.
RegConnectController::~RegConnectController() {
    // Left by any road: a registration still under way belonged to this screen.
    if (subscribed_)
        session::ChatClass::getInstance()->cancelRegistration();
    unsubscribe();
}

void RegConnectController::start() {
    session::ChatClass* chat = session::ChatClass::getInstance();
    // Subscribed before regNewUser(), so that an answer given during the call is received.
    ChatActionEvent::ChatActionDispatcher().subscribe(this, &RegConnectController::chatActionHandler);
    subscribed_ = true;
    chat->regNewUser();
}

void RegConnectController::leave() {
    session::ChatClass* chat = session::ChatClass::getInstance();
    chat->ChatLogout();
    // An answer still to come belongs to this screen only.
    chat->cancelRegistration();
    unsubscribe();
}

void RegConnectController::unsubscribe() {
    if (!subscribed_) return;
    ChatActionEvent::ChatActionDispatcher().unsubscribe(this, &RegConnectController::chatActionHandler);
    subscribed_ = false;
}

void RegConnectController::chatActionHandler(const ChatActionEvent& event) {
    if (event._actionkind != ChatActionEvent::ACTION_REGSTATUS) return;
    QString text;
    if (event._actionsubKind == ChatActionEvent::REG_SUCCESS) {
        // The event carries only the outcome here; the new ID is read from the session's
        // registration record, which must be filled by the time the event arrives.
        text = successText(session::ChatClass::getInstance()->regUserInfo()->userid());
        if (!bSuccess_) {
            bSuccess_ = true;
            emit bSuccessChanged();
        }
    } else {
        text = kFailure;
    }
    if (text != notifyText_) {
        notifyText_ = text;
        emit notifyTextChanged();
    }
    // The flag goes down on the first answer, success or failure, and is not raised again here.
    if (btVisible_) {
        btVisible_ = false;
        emit btVisibleChanged();
    }
}

}  // namespace vexilon::signin
