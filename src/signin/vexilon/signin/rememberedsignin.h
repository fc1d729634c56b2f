#pragma once
// The remembered sign-in: whether the user wants it ("remember" in the local settings store,
// kept between runs), the user ID ("user" there) and the password (in the platform's
// credential store only). A sign-in is remembered only once the room has accepted it, so a
// mistyped ID or password never replaces a good one; a sign-in with remembering turned off
// removes the stored password. One object for the whole run: the login screen hands the
// sign-in over, the room connection screen reports the room's answer, and the window shows
// `notice` when the password could not be kept.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <vexilon/platform/credentialstore.h>

class QQmlEngine;
class QJSEngine;

namespace vexilon::signin {

class RememberedSignIn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY rememberChanged)
    // What the user should know about the remembered password; empty when nothing.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static inline const QString kNoCredentialStore =
        QStringLiteral("本机没有可用的密码保管服务,密码不会被记住");
    static inline const QString kNotStored =
        QStringLiteral("密码没有存入密码保管服务,下次登录请重新输入密码");
    static inline const QString kUserKey = QStringLiteral("user");
    static inline const QString kRememberKey = QStringLiteral("remember");

    static RememberedSignIn* instance();
    static RememberedSignIn* create(QQmlEngine*, QJSEngine*);

    bool remember() const { return remember_; }
    void setRemember(bool remember);
    QString notice() const { return notice_; }
    platform::CredentialStore* store() const { return store_; }

    // The remembered user ID, empty when none.
    static QString rememberedUserId();

    // The login screen hands `userId` and `password` to the room. With `remember` they wait for
    // the room's answer; without, the stored password is removed now (the ID stays).
    void signingIn(const QString& userId, const QString& password);
    // The room accepted the sign-in: the waiting ID and password are stored.
    void accepted();
    // The sign-in failed or was given up: nothing is stored.
    void abandoned();

    Q_INVOKABLE void clearNotice() { setNotice({}); }

signals:
    void rememberChanged();
    void noticeChanged();

private:
    explicit RememberedSignIn(QObject* parent = nullptr);
    void setNotice(const QString& notice);

    struct Pending {
        QString userId, password;
    };
    bool remember_ = true;
    std::optional<Pending> pending_;
    QString notice_;
    platform::CredentialStore* store_;
};

}  // namespace vexilon::signin
