/*
 * Keeps the choice to remember a sign-in, the last accepted user ID and, through the credential
 * store, the password. signingIn() holds the credentials in memory until the server has answered;
 * accepted() then writes them and abandoned() forgets them, so a rejected password is not stored.
 * The choice and the user ID live in the local settings file, the password does not.
 */
#include "vexilon/signin/rememberedsignin.h"

#include <QJSEngine>
#include <QSettings>

namespace vexilon::signin {
namespace {

using platform::CredentialStore;

// The local settings store that the session client keeps as well (see ChatClass).
QSettings localCookie() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vexilon"),
                     QStringLiteral("localcookie"));
}

}  // namespace

RememberedSignIn* RememberedSignIn::instance() {
    static RememberedSignIn* const memory = new RememberedSignIn;  // lives for the run
    return memory;
}

RememberedSignIn* RememberedSignIn::create(QQmlEngine*, QJSEngine*) {
    RememberedSignIn* memory = instance();
    // Without C++ ownership the QML engine could delete the object that C++ code goes on using
    // through instance().
    QJSEngine::setObjectOwnership(memory, QJSEngine::CppOwnership);
    return memory;
}

RememberedSignIn::RememberedSignIn(QObject* parent)
    : QObject(parent),
      remember_(localCookie().value(kRememberKey, true).toBool()),
      store_(new CredentialStore(this)) {}

// Switching it off leaves the stored password alone; the next signingIn() removes it.
void RememberedSignIn::setRemember(bool remember) {
    if (remember == remember_) return;
    remember_ = remember;
    QSettings cookie = localCookie();
    cookie.setValue(kRememberKey, remember_);
    cookie.sync();
    emit rememberChanged();
}

void RememberedSignIn::setNotice(const QString& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    emit noticeChanged();
}

QString RememberedSignIn::rememberedUserId() { return localCookie().value(kUserKey).toString(); }

void RememberedSignIn::signingIn(const QString& userId, const QString& password) {
    if (remember_) {
        pending_ = Pending{userId, password};
        return;
    }
    pending_.reset();
    store_->remove();
}

void RememberedSignIn::accepted() {
    if (!pending_) return;
    // Moving the value out leaves the optional engaged, so reset() is what makes a second
    // accepted() return early.
    const Pending signIn = std::move(*pending_);
    pending_.reset();
    QSettings cookie = localCookie();
    cookie.setValue(kUserKey, signIn.userId);
    cookie.sync();
    // The password goes only to the protected store; where there is none it stays unwritten.
    if (store_->availability() == CredentialStore::Availability::Unavailable) {
        setNotice(kNoCredentialStore);
        return;
    }
    // The callback may use this without a guard, since the object is never deleted. Ok clears an
    // earlier notice; other outcomes replace it.
    store_->write(signIn.password, [this](CredentialStore::Outcome outcome) {
        if (outcome == CredentialStore::Outcome::Ok) setNotice({});
        else setNotice(outcome == CredentialStore::Outcome::Unavailable ? kNoCredentialStore : kNotStored);
    });
}

void RememberedSignIn::abandoned() { pending_.reset(); }

}  // namespace vexilon::signin
