#pragma once
// The profile editor's rules: reads the signed-in user's profile from the web API
// ("ShowUserInfo") into a record of its own, and saves it through the room server
// (setUserInfo), whose answer comes back as ModifyUserInfoEvent.
#include <vexilon/core/userinfo.h>
#include <vexilon/settings/panelcontrol.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct ModifyUserInfoEvent;
}
namespace vexilon::webapi {
struct WebReply;
}

namespace vexilon::settings {

class ModifyInfoControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString _statusLabel READ statusText NOTIFY stateChanged)
    Q_PROPERTY(vexilon::core::UserInfo* _info READ info NOTIFY infoChanged)
public:
    // Before the slide-in has ended the panel is Idle; Read failed keeps the busy indicator
    // hidden and everything disabled.
    enum class State { Idle, Reading, ReadFailed, Editing, Saving };
    Q_ENUM(State)

    static inline const QString STATUS_READ = QStringLiteral("正在读取用户资料");
    static inline const QString STATUS_READ_FAILED = QStringLiteral("读取用户资料失败!");
    static inline const QString STATUS_EDITING = QStringLiteral("红色标记为必填项");
    static inline const QString STATUS_SAVED = QStringLiteral("资料修改成功!");
    static inline const QString STATUS_NO_ROOM = QStringLiteral("没有连接到房间服务器,资料没有保存");

    // The inputs' record fields, in the order of the form; all but _province are filled from
    // the reply key of the same name less its underscore (_username from "nick").
    static QStringList inputFields();

    explicit ModifyInfoControl(QObject* parent = nullptr);
    ~ModifyInfoControl() override;

    State state() const { return state_; }
    bool editable() const { return state_ == State::Editing; }
    bool busy() const { return state_ == State::Reading || state_ == State::Saving; }
    QString statusText() const { return status_; }
    core::UserInfo* info() const { return info_; }

    // The work that starts at the end of the slide-in: code page on, the panel's own record,
    // the answer channel, and the read.
    Q_INVOKABLE void start();
    // Save: the inputs (record field name → text) into the record, then to the room server.
    Q_INVOKABLE void save(const QVariantMap& inputs);

    void readHandle(const webapi::WebReply& reply);
    void modifyHandle(const core::ModifyUserInfoEvent& event);

signals:
    void stateChanged();
    void infoChanged();

protected:
    void leave() override;

private:
    void setState(State state, const QString& status);
    core::UserInfo* info_ = nullptr;
    State state_ = State::Idle;
    QString status_;
};

}  // namespace vexilon::settings
