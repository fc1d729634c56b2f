#pragma once
// The rules of the login screen (LoginView): filling in the inputs, remembering the sign-in,
// and handing the credentials to the session client.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vexilon/platform/credentialstore.h>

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

public:
    enum SignInStep { FocusUserId, FocusPassword, Proceed };
    Q_ENUM(SignInStep)

    static inline const QString kNoCredentialStore =
        QStringLiteral("本机没有可用的密码保管服务,密码不会被记住");
    static inline const QString kUserKey = QStringLiteral("user");

    explicit LoginController(QObject* parent = nullptr);

    QString userIdText() const { return userIdText_; }
    void setUserIdText(const QString& text);
    QString passwordText() const { return passwordText_; }
    void setPasswordText(const QString& text);
    bool remember() const { return remember_; }
    void setRemember(bool remember);
    QString credentialNotice() const { return credentialNotice_; }
    QString verString() const;

    // The screen has been created: keep the device awake, then fill in the inputs, from the
    // registration just made (fromRegistration) or, when `remember` is set, from the
    // remembered sign-in. The remembered password arrives asynchronously (passwordFilled).
    Q_INVOKABLE void initialise(bool fromRegistration);

    // The sign-in button: an empty input gives the input to focus; otherwise the sign-in is
    // remembered (when `remember` is set), handed to the session client, and Proceed returned.
    Q_INVOKABLE vexilon::signin::LoginController::SignInStep signIn();

    // The remembered user ID ("user" in the local settings store), empty when none.
    static QString rememberedUserId();

signals:
    void userIdTextChanged();
    void passwordTextChanged();
    void rememberChanged();
    void credentialNoticeChanged();
    // The remembered password has been read and filled in.
    void passwordFilled();

private:
    void setCredentialNotice(const QString& notice);

    QString userIdText_;
    QString passwordText_;
    bool remember_ = true;
    QString credentialNotice_;
    platform::CredentialStore* store_;
};

}  // namespace vexilon::signin
