#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct UpdateEvent;
using UpdateEventChannel = Channel<UpdateEvent>;

// The answer to the update notice; `_url` is empty when declined.
struct UpdateEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(bool _bUpdate MEMBER _bUpdate)
    Q_PROPERTY(QString _url MEMBER _url)

public:
    static inline const QString UPDATE_EVENT = QStringLiteral("update_event");

    // The channel's one process-wide dispatcher.
    static UpdateEventChannel& updateDispatcher();

    // Payload in constructor order; the event name is always UPDATE_EVENT.
    explicit UpdateEvent(bool bUpdate = false, QString url = {})
        : _bUpdate(bUpdate), _url(std::move(url)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    UpdateEvent(const QString& eventType, bool bUpdate, QString url = {})
        : UpdateEvent(bUpdate, std::move(url)) {
        type = eventType;
    }

    QString type = UPDATE_EVENT;
    bool _bUpdate = false;
    QString _url;
};

}  // namespace vexilon::core
