#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct HotKeysEvent;
using HotKeysEventChannel = Channel<HotKeysEvent>;

// A hardware key of an Android phone was pressed.
struct HotKeysEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _hotKey MEMBER _hotKey)

public:
    static inline const QString HOTKEYS_EVENT = QStringLiteral("hotkeys_event");

    static constexpr quint32 MENU_MENU = 1;
    static constexpr quint32 MENU_BACK = 2;
    static constexpr quint32 MENU_SEARCH = 3;

    // The channel's one process-wide dispatcher.
    static HotKeysEventChannel& hotKeysDispatcher();

    // Payload in constructor order; the event name is always HOTKEYS_EVENT.
    explicit HotKeysEvent(quint32 hotKey = 0)
        : _hotKey(hotKey) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    HotKeysEvent(const QString& eventType, quint32 hotKey)
        : HotKeysEvent(hotKey) {
        type = eventType;
    }

    QString type = HOTKEYS_EVENT;
    quint32 _hotKey = 0;
};

}  // namespace vexilon::core
