#include "vexilon/signin/logincontroller.h"

#include <QSettings>

#include <vexilon/platform/platform.h>
#include <vexilon/session/chatclass.h>

#include "vexilon/signin/signinrules.h"

namespace vexilon::signin {
namespace {

using platform::CredentialStore;

// The local settings store that the session client keeps as well (see ChatClass).
QSettings localCookie() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vexilon"),
                     QStringLiteral("localcookie"));
}

}  // namespace

LoginController::LoginController(QObject* parent)
    : QObject(parent), store_(new CredentialStore(this)) {
    connect(store_, &CredentialStore::availabilityChanged, this, [this] {
        setCredentialNotice(store_->availability() == CredentialStore::Availability::Unavailable
                                ? kNoCredentialStore
                                : QString());
    });
}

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

void LoginController::setRemember(bool remember) {
    if (remember == remember_) return;
    remember_ = remember;
    emit rememberChanged();
    if (remember_ && store_->availability() == CredentialStore::Availability::Unknown) store_->probe();
}

void LoginController::setCredentialNotice(const QString& notice) {
    if (notice == credentialNotice_) return;
    credentialNotice_ = notice;
    emit credentialNoticeChanged();
}

QString LoginController::verString() const { return QString::fromLatin1(kVerString); }

QString LoginController::rememberedUserId() { return localCookie().value(kUserKey).toString(); }

void LoginController::initialise(bool fromRegistration) {
    platform::Platform::instance()->keepAwake();
    session::ChatClass* chat = session::ChatClass::getInstance();
    if (fromRegistration) {
        const auto reg = chat->regUserInfo();
        setUserIdText(QString::number(reg->userid()));
        setPasswordText(reg->password());
        if (remember_) store_->probe();
        return;
    }
    if (!remember_) return;
    setUserIdText(rememberedUserId());
    store_->read([this](CredentialStore::Outcome outcome, const QString& password) {
        // Typing has priority over a late answer of the store.
        if (outcome == CredentialStore::Outcome::Ok && passwordText_.isEmpty()) {
            setPasswordText(password);
            emit passwordFilled();
        }
    });
}

LoginController::SignInStep LoginController::signIn() {
    if (userIdText_.isEmpty()) return FocusUserId;
    if (passwordText_.isEmpty()) return FocusPassword;
    if (remember_) {
        QSettings cookie = localCookie();
        cookie.setValue(kUserKey, userIdText_);
        cookie.sync();
        // The password goes only to the protected store; where there is none the write is
        // refused there and the screen already says so.
        if (store_->availability() != CredentialStore::Availability::Unavailable)
            store_->write(passwordText_);
    }
    session::ChatClass::getInstance()->setMyInfoPass(parseUserId(userIdText_), passwordText_,
                                                     verString(), platformName());
    return Proceed;
}

}  // namespace vexilon::signin
