#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <vexilon/core/chatmessage.h>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct RoomChatMsgEvent;
using RoomChatMsgEventChannel = Channel<RoomChatMsgEvent>;

// Room chat.
struct RoomChatMsgEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString _msg_Type MEMBER _msg_Type)
    Q_PROPERTY(vexilon::core::ChatMessage* _msg_Object READ msg_ObjectObject)

public:
    static inline const QString ROOM_CHATMSG_EVENT = QStringLiteral("room_chatmsg_event");

    static inline const QString ROOM_CHAT_CONNECTED = QStringLiteral("room_chat_clear");
    static inline const QString ROOM_CHAT_ECHO = QStringLiteral("room_chat_success");
    static inline const QString ROOM_CHAT_MSG = QStringLiteral("room_chat_change");
    static inline const QString ROOM_CHAT_OWNERERROR = QStringLiteral("room_chat_ownererror");
    // A line of the application itself for the chat view (connection lost, back again …):
    // the message's _msg is shown as a system notice.
    static inline const QString ROOM_CHAT_NOTICE = QStringLiteral("room_chat_notice");

    // The channel's one process-wide dispatcher.
    static RoomChatMsgEventChannel& RoomChatMsgDispatcher();

    // Payload in constructor order; the event name is always ROOM_CHATMSG_EVENT.
    explicit RoomChatMsgEvent(QString msg_Type = {}, QSharedPointer<ChatMessage> msg_Object = {})
        : _msg_Type(std::move(msg_Type)), _msg_Object(std::move(msg_Object)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    RoomChatMsgEvent(const QString& eventType, QString msg_Type, QSharedPointer<ChatMessage> msg_Object = {})
        : RoomChatMsgEvent(std::move(msg_Type), std::move(msg_Object)) {
        type = eventType;
    }

    ChatMessage* msg_ObjectObject() const { return _msg_Object.data(); }

    QString type = ROOM_CHATMSG_EVENT;
    QString _msg_Type;
    QSharedPointer<ChatMessage> _msg_Object;
};

}  // namespace vexilon::core
