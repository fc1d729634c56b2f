#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <vexilon/core/record.h>
#include <QVariantList>
#include <optional>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct ChatActionEvent;
using ChatActionEventChannel = Channel<ChatActionEvent>;

// Outcomes of sign-in, registration and room actions, and room state changes. `_actionArrary`
// is always none (std::nullopt) in this system; `_actionObject` is a new record or none.
struct ChatActionEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString _actionkind MEMBER _actionkind)
    Q_PROPERTY(quint32 _actionsubKind MEMBER _actionsubKind)
    Q_PROPERTY(QVariant _actionArrary READ actionArraryVariant)
    Q_PROPERTY(vexilon::core::Record* _actionObject READ actionObjectObject)

public:
    static inline const QString CHAT_ACTION_EVENT = QStringLiteral("chat_action_event");

    // Action kinds.
    static inline const QString ACTION_LIVELOGIN = QStringLiteral("action_LiveLogin");
    static inline const QString ACTION_USERSTATUS = QStringLiteral("action_userstatus");
    static inline const QString ACTION_VIDEOLIVESTATUS = QStringLiteral("action_videolivstatus");
    static inline const QString ACTION_REGSTATUS = QStringLiteral("action_regstatus");
    static inline const QString ACTION_TITLEUPDATE = QStringLiteral("action_titleupdate");
    static inline const QString ACTION_GPSUPDATE = QStringLiteral("action_gpsupdate");

    // Status codes.
    static constexpr quint32 LIVELOGIN_REJRCTED = 0;
    static constexpr quint32 LIVELOGIN_FAILED = 1;
    static constexpr quint32 LIVELOGIN_CLOSED = 2;
    static constexpr quint32 LIVELOGIN_MAX = 3;
    static constexpr quint32 LIVELOGIN_EXIST = 4;
    static constexpr quint32 LIVELOGIN_SUCCESS = 5;
    static constexpr quint32 LIVELOGIN_SERVICEOFF = 6;
    // The session client lost the room connection while signed in (LOST), came back in
    // with the session key (REJOINED), or was refused on coming back (CLOSED).
    static constexpr quint32 LIVELOGIN_LOST = 7;
    static constexpr quint32 LIVELOGIN_REJOINED = 8;
    static constexpr quint32 USERSTATUS_JOIN = 21;
    static constexpr quint32 USERSTATUS_LEAVE = 22;
    static constexpr quint32 VIDEOSTATUS_LIVEVIDEO = 31;
    static constexpr quint32 VIDEOSTATUS_LIVEVIDEO_ERROR = 32;
    static constexpr quint32 VIDEOSTATUS_STOPVIDEO = 33;
    static constexpr quint32 VIDEOSTATUS_STOPVIDEO_ERROR = 34;
    static constexpr quint32 REG_SUCCESS = 41;
    static constexpr quint32 REG_FAILURE = 42;

    // Messages of the login codes.
    static inline const QString LIVELOGIN_REJRCTED_DESC = QStringLiteral("拒绝登录");
    static inline const QString LIVELOGIN_FAILED_DESC = QStringLiteral("登录失败");
    static inline const QString LIVELOGIN_CLOSED_DESC = QStringLiteral("连接被关闭,请重新登陆房间");
    static inline const QString LIVELOGIN_MAX_DESC = QStringLiteral("房间人满,稍后登录");
    static inline const QString LIVELOGIN_EXIST_DESC = QStringLiteral("此用户已在房间");
    static inline const QString LIVELOGIN_SUCCESS_DESC = QStringLiteral("进入房间成功");
    static inline const QString LIVELOGIN_SERVICEOFF_DESC = QStringLiteral("房间服务没有启动");

    // Refusal messages for a video slot (server refusal codes 1 to 5).
    static inline const QString VIDEOLIVESTATUS_ERROR_VIDEOID = QStringLiteral("错误的视频窗口");
    static inline const QString VIDEOLIVESTATUS_ERROR_HASPLAY = QStringLiteral("已经在视频上");
    static inline const QString VIDEOLIVESTATUS_ERROR_OTHERUSERPLAY = QStringLiteral("别的用户在这个视频上");
    static inline const QString VIDEOLIVESTATUS_ERROR_OUTROOM = QStringLiteral("不在房间里");
    static inline const QString VIDEOLIVESTATUS_ERROR_RANK = QStringLiteral("权限不够");

    // The message of a login code 0 to 6; a null QString for any other code.
    static QString loginMessage(quint32 code);
    // The refusal message of a server refusal code 1 to 5; a null QString (none) otherwise.
    static QString videoRefusalMessage(quint32 refusalCode);

    // The record as the given type, or null when there is none or it is of another type.
    template <typename T>
    QSharedPointer<T> actionObjectAs() const { return _actionObject.objectCast<T>(); }

    // The channel's one process-wide dispatcher.
    static ChatActionEventChannel& ChatActionDispatcher();

    // Payload in constructor order; the event name is always CHAT_ACTION_EVENT.
    explicit ChatActionEvent(QString actionkind = {}, quint32 actionsubKind = 0, std::optional<QVariantList> actionArrary = {}, QSharedPointer<Record> actionObject = {})
        : _actionkind(std::move(actionkind)), _actionsubKind(actionsubKind), _actionArrary(std::move(actionArrary)), _actionObject(std::move(actionObject)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    ChatActionEvent(const QString& eventType, QString actionkind, quint32 actionsubKind, std::optional<QVariantList> actionArrary = {}, QSharedPointer<Record> actionObject = {})
        : ChatActionEvent(std::move(actionkind), actionsubKind, std::move(actionArrary), std::move(actionObject)) {
        type = eventType;
    }

    QVariant actionArraryVariant() const { return _actionArrary ? QVariant(_actionArrary.value()) : QVariant(); }
    Record* actionObjectObject() const { return _actionObject.data(); }

    QString type = CHAT_ACTION_EVENT;
    QString _actionkind;
    quint32 _actionsubKind = 0;
    std::optional<QVariantList> _actionArrary;
    QSharedPointer<Record> _actionObject;
};

}  // namespace vexilon::core
