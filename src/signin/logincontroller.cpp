/*
 * Holds the sign-in form's inputs and fills them from a fresh registration or from the remembered
 * sign-in. initialise() picks the source; signIn() checks the inputs, leaves the credentials
 * pending with RememberedSignIn and hands them to the chat session. It opens no connection itself:
 * LiveConnectController sends the login afterwards and has the pending credentials stored or
 * dropped.
 */
#include "vexilon/signin/logincontroller.h"

#include <QPointer>

#include <vexilon/platform/platform.h>
#include <vexilon/session/chatclass.h>

#include "vexilon/signin/signinrules.h"
#include <vexilon_config.h>

namespace vexilon::signin {

using platform::CredentialStore;

LoginController::LoginController(QObject* parent)
    : QObject(parent), store_(RememberedSignIn::instance()->store()) {
    const auto showAvailability = [this] {
        setCredentialNotice(store_->availability() == CredentialStore::Availability::Unavailable
                                ? RememberedSignIn::kNoCredentialStore
                                : QString());
    };
    connect(store_, &CredentialStore::availabilityChanged, this, showAvailability);
    // The signal reports changes only, so the state found at creation has to be shown by a direct
    // call.
    showAvailability();
    connect(RememberedSignIn::instance(), &RememberedSignIn::rememberChanged, this,
            &LoginController::rememberChanged);
}

bool LoginController::remember() const { return RememberedSignIn::instance()->remember(); }

// Unchanged text emits nothing, which ends the round trip when an input writes back the value it
// was just given.
void LoginController::setUserIdText(const QString& text) {
    if (text == userIdText_) return;
    userIdText_ = text;
    emit userIdTextChanged();
}

void LoginController::setPasswordText(const QString& text) {
    if (text == passwordText_) return;
    passwordText_ = text;
    emit passwordTextChanged();
}

// The store is asked only while its availability is Unknown; a change that the probe brings
// reaches the notice through showAvailability.
void LoginController::setRemember(bool remember) {
    RememberedSignIn::instance()->setRemember(remember);
    if (remember && store_->availability() == CredentialStore::Availability::Unknown) store_->probe();
}

void LoginController::setCredentialNotice(const QString& notice) {
    if (notice == credentialNotice_) return;
    credentialNotice_ = notice;
    emit credentialNoticeChanged();
}

QString LoginController::verString() const { return QString::fromLatin1(config::kClientVersion); }

void LoginController::initialise(bool fromRegistration) {
    platform::Platform::instance()->keepAwake();
    session::ChatClass* chat = session::ChatClass::getInstance();
    if (chat->sessionEndNotice() != sessionNotice_) {
        sessionNotice_ = chat->sessionEndNotice();
        emit sessionNoticeChanged();
    }
    // After a registration the fields come from the new account and take precedence over
    // remembered ones. read() is skipped on this path, so probe() is what asks about the store.
    if (fromRegistration) {
        const auto reg = chat->regUserInfo();
        setUserIdText(QString::number(reg->userid()));
        setPasswordText(reg->password());
        if (remember()) store_->probe();
        return;
    }
    if (!remember()) return;
    // The user ID is there at once, while the password comes later through the callback and may
    // find the field already filled.
    setUserIdText(RememberedSignIn::rememberedUserId());
    // The store outlives the screen: an answer after the screen has gone is dropped.
    store_->read([self = QPointer<LoginController>(this)](CredentialStore::Outcome outcome, const QString& password) {
        if (!self) return;
        LoginController* const login = self.data();
        // Typing has priority over a late answer of the store.
        if (outcome == CredentialStore::Outcome::Ok && login->passwordText_.isEmpty()) {
            login->setPasswordText(password);
            // Sent after the text is set, so that a receiver finds the password already in
            // passwordText_.
            emit login->passwordFilled();
        }
    });
}

// The first empty input decides: with both empty the answer is FocusUserId. The credentials are
// recorded before Proceed is returned, because the next screen's accepted() can store only what
// signingIn() left pending.
LoginController::SignInStep LoginController::signIn() {
    if (userIdText_.isEmpty()) return FocusUserId;
    if (passwordText_.isEmpty()) return FocusPassword;
    RememberedSignIn::instance()->signingIn(userIdText_, passwordText_);
    session::ChatClass::getInstance()->setMyInfoPass(parseUserId(userIdText_), passwordText_,
                                                     verString(), platformName());
    return Proceed;
}

}  // namespace vexilon::signin
