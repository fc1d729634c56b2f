#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct ChatStringMsg;
using ChatStringMsgChannel = Channel<ChatStringMsg>;

// Short local notes of the session client.
struct ChatStringMsg {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _msg_Type MEMBER _msg_Type)
    Q_PROPERTY(QString _msg_String MEMBER _msg_String)

public:
    static inline const QString CHAT_STRINGMSG_EVENT = QStringLiteral("chat_stringmsg_event");

    // Type 0 carries an event word, type 1 a refusal text for the user.
    static constexpr quint32 TYPE_EVENT_WORD = 0;
    static constexpr quint32 TYPE_REFUSAL = 1;
    static inline const QString NOT_SIGNED_IN = QStringLiteral("房间没有登录成功");
    static inline const QString CHAT_NOT_CONNECTED = QStringLiteral("文字聊天服务尚未连接成功");
    // Limits of what a room may make the client hold or queue.
    static inline const QString ONLINE_LIST_FULL =
        QStringLiteral("在线用户太多,在线列表只显示前50000人");
    static inline const QString ROOM_DATA_TOO_LARGE =
        QStringLiteral("房间数据太多,超出的部分不再显示");
    static inline const QString CHAT_BACKLOGGED =
        QStringLiteral("网络拥堵,这条消息没有发出,请稍后再发");
    static inline const QString USER_LEAVE_ROOM = QStringLiteral("userLeaveRoom");
    static inline const QString USER_GIVE_UP_MIC = QStringLiteral("userGiveUpMic");

    // The channel's one process-wide dispatcher.
    static ChatStringMsgChannel& ChatStringMsgDispatcher();

    // Payload in constructor order; the event name is always CHAT_STRINGMSG_EVENT.
    explicit ChatStringMsg(quint32 msg_Type = 0, QString msg_String = {})
        : _msg_Type(msg_Type), _msg_String(std::move(msg_String)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    ChatStringMsg(const QString& eventType, quint32 msg_Type, QString msg_String = {})
        : ChatStringMsg(msg_Type, std::move(msg_String)) {
        type = eventType;
    }

    QString type = CHAT_STRINGMSG_EVENT;
    quint32 _msg_Type = 0;
    QString _msg_String;
};

}  // namespace vexilon::core
