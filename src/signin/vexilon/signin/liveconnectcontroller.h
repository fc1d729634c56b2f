#pragma once
// The rules of the room connection screen (LiveConnectView): start the password sign-in to
// the user's own room and turn the outcome into words, or into the move to the broadcast screen.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/commandnotifyevent.h>

namespace vexilon::signin {

class LiveConnectController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString notifyText READ notifyText NOTIFY notifyTextChanged)
    Q_PROPERTY(bool btVisible READ btVisible NOTIFY btVisibleChanged)
    Q_PROPERTY(QString chatAppUrl READ chatAppUrl CONSTANT)

public:
    static inline const QString kConnecting = QStringLiteral("正在进入房间,请稍候...");

    explicit LiveConnectController(QObject* parent = nullptr);
    ~LiveConnectController() override;

    QString notifyText() const { return notifyText_; }
    bool btVisible() const { return btVisible_; }
    QString chatAppUrl() const { return chatAppUrl_; }
    bool isSubscribed() const { return subscribed_; }

    // The screen has been created: subscribe, then sign in to the own room.
    Q_INVOKABLE void start();
    // btBack / btRelogin: sign out (closing the room connection) and unsubscribe; the screen
    // then shows the login screen.
    Q_INVOKABLE void leave();

signals:
    void notifyTextChanged();
    void btVisibleChanged();
    // The room accepted the sign-in; the screen shows the broadcast screen.
    void signedIn();

private:
    void chatActionHandler(const vexilon::core::ChatActionEvent& event);
    void commandNotifyHandler(const vexilon::core::CommandNotifyEvent& event);
    void unsubscribe();
    void showOutcome(const QString& text);

    QString notifyText_ = kConnecting;
    bool btVisible_ = true;
    bool subscribed_ = false;
    QString chatAppUrl_;
};

}  // namespace vexilon::signin
