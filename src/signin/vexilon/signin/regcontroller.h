#pragma once
// The rules of the two registration screens: RegView checks the password typed twice,
// RegConnectView registers through the session client and shows the new user ID.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/chatactionevent.h>

namespace vexilon::signin {

class RegController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // 0 (black) for the hint, 16711680 (red, FF0000) for an error.
    Q_PROPERTY(quint32 statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(QString regApp READ regApp CONSTANT)

public:
    static constexpr quint32 kHintColor = 0;
    static constexpr quint32 kErrorColor = 16711680;
    static inline const QString kHint = QStringLiteral("输入密码进行快捷注册");
    static inline const QString kEmptyPassword = QStringLiteral("请输入注册密码!");
    static inline const QString kMismatch = QStringLiteral("两次密码输入不一致!");

    explicit RegController(QObject* parent = nullptr);

    QString statusText() const { return statusText_; }
    quint32 statusColor() const { return statusColor_; }
    QString regApp() const { return regApp_; }

    // A press on either password input: the black hint again.
    Q_INVOKABLE void inputTouched();
    // The register button: false (with the red reason) when the passwords do not do;
    // otherwise the registration is prepared in the session client and true returned.
    Q_INVOKABLE bool submit(const QString& password, const QString& repeated);

signals:
    void statusChanged();

private:
    void setStatus(const QString& text, quint32 color);

    QString statusText_ = kHint;
    quint32 statusColor_ = kHintColor;
    QString regApp_;
};

class RegConnectController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString notifyText READ notifyText NOTIFY notifyTextChanged)
    Q_PROPERTY(bool btVisible READ btVisible NOTIFY btVisibleChanged)
    Q_PROPERTY(bool bSuccess READ bSuccess NOTIFY bSuccessChanged)

public:
    static inline const QString kRegistering = QStringLiteral("正在注册,请稍候...");
    static inline const QString kFailure = QStringLiteral("注册失败,请重新登陆");
    static QString successText(quint32 userid);

    explicit RegConnectController(QObject* parent = nullptr);
    ~RegConnectController() override;

    QString notifyText() const { return notifyText_; }
    bool btVisible() const { return btVisible_; }
    bool bSuccess() const { return bSuccess_; }
    bool isSubscribed() const { return subscribed_; }

    // The screen has been created: subscribe and register.
    Q_INVOKABLE void start();
    // btRelogin / btBack: sign out and unsubscribe; the screen then shows the login screen.
    Q_INVOKABLE void leave();

signals:
    void notifyTextChanged();
    void btVisibleChanged();
    void bSuccessChanged();

private:
    void chatActionHandler(const vexilon::core::ChatActionEvent& event);
    void unsubscribe();

    QString notifyText_ = kRegistering;
    bool btVisible_ = true;
    bool bSuccess_ = false;
    bool subscribed_ = false;
};

}  // namespace vexilon::signin
