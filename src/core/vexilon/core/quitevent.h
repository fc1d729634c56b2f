#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct QuitEvent;
using QuitEventChannel = Channel<QuitEvent>;

// The user answered the quit confirmation: true to quit, false to stay.
struct QuitEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(bool _bQuit MEMBER _bQuit)

public:
    static inline const QString QUIT_EVENT = QStringLiteral("quit_event");

    // The channel's one process-wide dispatcher.
    static QuitEventChannel& backDispatcher();

    // Payload in constructor order; the event name is always QUIT_EVENT.
    explicit QuitEvent(bool bQuit = false)
        : _bQuit(bQuit) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    QuitEvent(const QString& eventType, bool bQuit)
        : QuitEvent(bQuit) {
        type = eventType;
    }

    QString type = QUIT_EVENT;
    bool _bQuit = false;
};

}  // namespace vexilon::core
