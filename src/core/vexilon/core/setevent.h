#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct SetEvent;
using SetEventChannel = Channel<SetEvent>;

// Which panel is wanted (from the settings menu, or the broadcast screen after a stop).
struct SetEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _setKind MEMBER _setKind)

public:
    static inline const QString SET_EVENT = QStringLiteral("set_event");

    static constexpr quint32 SET_INFO = 1;  // reserved; opens nothing
    static constexpr quint32 SET_COVER = 2;
    static constexpr quint32 SET_TITLE = 3;
    static constexpr quint32 SET_QUALITY = 4;
    static constexpr quint32 SET_SHARE = 5;
    static constexpr quint32 SET_CHANNEL = 6;  // reserved; opens nothing
    static constexpr quint32 SET_GPS = 7;
    static constexpr quint32 SET_MODIFYINFO = 8;
    static constexpr quint32 SET_ABOUT = 9;
    static constexpr quint32 SET_HELP = 10;
    static constexpr quint32 SET_QUIT = 11;  // reserved; opens nothing
    static constexpr quint32 SET_VIDEOTITLE = 15;

    // The channel's one process-wide dispatcher.
    static SetEventChannel& setDispatcher();

    // Payload in constructor order; the event name is always SET_EVENT.
    explicit SetEvent(quint32 setKind = 0)
        : _setKind(setKind) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    SetEvent(const QString& eventType, quint32 setKind)
        : SetEvent(setKind) {
        type = eventType;
    }

    QString type = SET_EVENT;
    quint32 _setKind = 0;
};

}  // namespace vexilon::core
