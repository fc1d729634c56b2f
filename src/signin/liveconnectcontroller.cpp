/*
 * Runs the room sign-in and turns its answer into a signal or a text. start() subscribes and sends
 * the login; a success ends the subscription, confirms the remembered credentials and emits
 * signedIn(), while other login answers and command notices end in showOutcome(). leave() gives
 * the attempt up and logs out.
 */
#include "vexilon/signin/liveconnectcontroller.h"

#include <vexilon/session/chatclass.h>

#include "vexilon/signin/rememberedsignin.h"
#include "vexilon/signin/signinrules.h"

namespace vexilon::signin {

using core::ChatActionEvent;
using core::CommandNotifyEvent;

LiveConnectController::LiveConnectController(QObject* parent)
    : QObject(parent), chatAppUrl_(roomAppAddress()) {}

LiveConnectController::~LiveConnectController() { unsubscribe(); }

void LiveConnectController::start() {
    session::ChatClass* chat = session::ChatClass::getInstance();
    // Both subscriptions precede ChatPassLogin(), so an answer sent during that call is not
    // missed.
    ChatActionEvent::ChatActionDispatcher().subscribe(this, &LiveConnectController::chatActionHandler);
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().subscribe(
        this, &LiveConnectController::commandNotifyHandler);
    subscribed_ = true;
    chat->ChatPassLogin(chatAppUrl_, chat->myInfo()->userid());
}

void LiveConnectController::leave() {
    RememberedSignIn::instance()->abandoned();
    session::ChatClass::getInstance()->ChatLogout();
    unsubscribe();
}

// Success, leave() and the destructor all come here; the flag turns the later calls into no-ops.
void LiveConnectController::unsubscribe() {
    if (!subscribed_) return;
    ChatActionEvent::ChatActionDispatcher().unsubscribe(this, &LiveConnectController::chatActionHandler);
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().unsubscribe(
        this, &LiveConnectController::commandNotifyHandler);
    subscribed_ = false;
}

void LiveConnectController::chatActionHandler(const ChatActionEvent& event) {
    if (event._actionkind != ChatActionEvent::ACTION_LIVELOGIN) return;
    if (event._actionsubKind == ChatActionEvent::LIVELOGIN_SUCCESS) {
        // Unsubscribing first keeps later chat events from replacing the outcome through
        // showOutcome() once the sign-in has succeeded.
        unsubscribe();
        RememberedSignIn::instance()->accepted();
        emit signedIn();
        return;
    }
    showOutcome(ChatActionEvent::loginMessage(event._actionsubKind));
}

void LiveConnectController::commandNotifyHandler(const CommandNotifyEvent& event) {
    showOutcome(event._notifyMsg);
}

// Drops the pending credentials but stays subscribed: a success after this still emits signedIn(),
// yet accepted() then finds nothing to store.
void LiveConnectController::showOutcome(const QString& text) {
    RememberedSignIn::instance()->abandoned();
    if (text != notifyText_) {
        notifyText_ = text;
        emit notifyTextChanged();
    }
    if (btVisible_) {
        btVisible_ = false;
        emit btVisibleChanged();
    }
}

}  // namespace vexilon::signin
