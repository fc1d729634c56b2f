#pragma once
// The live title panel (the room's title through the room server) and the recording title
// panel (the just-ended broadcast's recording named through the web API).
#include <vexilon/settings/panelcontrol.h>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct ChatActionEvent;
}
namespace vexilon::webapi {
struct WebReply;
}

namespace vexilon::settings {

class ChannelTitleControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString _titleStatus READ status NOTIFY statusChanged)
    Q_PROPERTY(int TITLE_MAX_LENGTH READ maxLength CONSTANT)
public:
    static constexpr int TITLE_MAX_LENGTH = 100;
    static inline const QString LABEL_NORMAL = QStringLiteral("设置您的直播标题，粉丝更容易找到您");
    static inline const QString LABEL_UPDATE = QStringLiteral("直播标题更新成功");

    explicit ChannelTitleControl(QObject* parent = nullptr);
    ~ChannelTitleControl() override;

    // The room's current title (empty when it has none), read at creation.
    QString title() const { return title_; }
    QString status() const { return status_; }
    int maxLength() const { return TITLE_MAX_LENGTH; }

    // A tap into the input: the hint again.
    Q_INVOKABLE void inputTouched();
    // Save: the text unchanged (also empty) with an empty description.
    Q_INVOKABLE void save(const QString& title);
    void chatActionHandle(const core::ChatActionEvent& event);

signals:
    void statusChanged();

protected:
    void leave() override;

private:
    void setStatus(const QString& status);
    QString title_;
    QString status_;
};

class VideoTitleControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString _snapMsg READ snapMsg NOTIFY snapMsgChanged)
    Q_PROPERTY(QString _titleStatus READ status NOTIFY statusChanged)
    Q_PROPERTY(QString _titleStatus1 READ status1 NOTIFY statusChanged)
    Q_PROPERTY(int TITLE_MAX_LENGTH READ maxLength CONSTANT)
public:
    static constexpr int TITLE_MAX_LENGTH = 100;
    static inline const QString LABEL_NORMAL = QStringLiteral("为了方便今后搜索到当前直播的视频");
    static inline const QString LABEL_NORMAL1 = QStringLiteral("请给您当前的直播起个动听的名字");
    static inline const QString LABEL_SCUUESS = QStringLiteral("直播视频标题修改成功");
    static inline const QString LABEL_SCUUESS1 = QStringLiteral("您可以开始新的直播，或者观看别人的视频");
    static inline const QString LABEL_FAULT = QStringLiteral("直播视频标题修改失败");
    static inline const QString LABEL_FAULT1 = QStringLiteral("请重新给当前视频命名");

    explicit VideoTitleControl(QObject* parent = nullptr);

    QString snapMsg() const { return snapMsg_; }
    QString status() const { return status_; }
    QString status1() const { return status1_; }
    int maxLength() const { return TITLE_MAX_LENGTH; }

    // The recording path, handed over before the panel is shown.
    Q_INVOKABLE void setSnapMsg(const QString& path);
    // Save: "RecordInfoNew" with the title unchanged; each press sends a new request.
    Q_INVOKABLE void save(const QString& title);
    void replyHandle(const webapi::WebReply& reply);

signals:
    void snapMsgChanged();
    void statusChanged();

private:
    void setPair(const QString& first, const QString& second);
    QString snapMsg_;
    QString status_;
    QString status1_;
};

}  // namespace vexilon::settings
