#pragma once
// The rules of the login screen (LoginView): filling in the inputs, remembering the sign-in,
// and handing the credentials to the session client.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vexilon/platform/credentialstore.h>

#include "vexilon/signin/rememberedsignin.h"

namespace vexilon::signin {

class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userIdText READ userIdText WRITE setUserIdText NOTIFY userIdTextChanged)
    Q_PROPERTY(QString passwordText READ passwordText WRITE setPasswordText NOTIFY passwordTextChanged)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY rememberChanged)
    // A line for the screen when the password cannot be remembered on this device; else empty.
    Q_PROPERTY(QString credentialNotice READ credentialNotice NOTIFY credentialNoticeChanged)
    Q_PROPERTY(QString verString READ verString CONSTANT)
    // Why the last session ended without the user asking (the room refused to take it
    // back after a lost connection); empty otherwise. Read at initialise.
    Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY sessionNoticeChanged)

public:
    enum SignInStep { FocusUserId, FocusPassword, Proceed };
    Q_ENUM(SignInStep)

    explicit LoginController(QObject* parent = nullptr);

    QString userIdText() const { return userIdText_; }
    void setUserIdText(const QString& text);
    QString passwordText() const { return passwordText_; }
    void setPasswordText(const QString& text);
    bool remember() const;
    void setRemember(bool remember);
    QString credentialNotice() const { return credentialNotice_; }
    QString sessionNotice() const { return sessionNotice_; }
    QString verString() const;

    // The screen has been created: keep the device awake, then fill in the inputs, from the
    // registration just made (fromRegistration) or, when `remember` is set (the user's last
    // choice, kept between runs), from the remembered sign-in. The remembered password arrives asynchronously (passwordFilled).
    Q_INVOKABLE void initialise(bool fromRegistration);

    // The sign-in button: an empty input gives the input to focus; otherwise the sign-in is
    // handed to the session client (and to RememberedSignIn, which keeps it once the room has
    // accepted it, or forgets the stored password when `remember` is clear), and Proceed
    // returned.
    Q_INVOKABLE vexilon::signin::LoginController::SignInStep signIn();

signals:
    void userIdTextChanged();
    void passwordTextChanged();
    void rememberChanged();
    void credentialNoticeChanged();
    void sessionNoticeChanged();
    // The remembered password has been read and filled in.
    void passwordFilled();

private:
    void setCredentialNotice(const QString& notice);

    QString userIdText_;
    QString passwordText_;
    QString credentialNotice_;
    QString sessionNotice_;
    platform::CredentialStore* store_;  // RememberedSignIn's
};

}  // namespace vexilon::signin
