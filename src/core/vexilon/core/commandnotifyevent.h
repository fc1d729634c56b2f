#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct CommandNotifyEvent;
using CommandNotifyEventChannel = Channel<CommandNotifyEvent>;

// Notices for the user from the room server, and the loss of the room connection.
struct CommandNotifyEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString _notifyMsg MEMBER _notifyMsg)

public:
    static inline const QString CHAT_COMMANDNOTIFY_EVENT = QStringLiteral("chat_commandnotify_event");

    // The notice sent for every status report of the room connection other than success.
    static inline const QString ROOM_CONNECTION_LOST = QStringLiteral("房间连接被断开,请重新连接！");

    // The channel's one process-wide dispatcher.
    static CommandNotifyEventChannel& ChatCommandNotifyEventDispatcher();

    // Payload in constructor order; the event name is always CHAT_COMMANDNOTIFY_EVENT.
    explicit CommandNotifyEvent(QString notifyMsg = {})
        : _notifyMsg(std::move(notifyMsg)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    CommandNotifyEvent(const QString& eventType, QString notifyMsg)
        : CommandNotifyEvent(std::move(notifyMsg)) {
        type = eventType;
    }

    QString type = CHAT_COMMANDNOTIFY_EVENT;
    QString _notifyMsg;
};

}  // namespace vexilon::core
