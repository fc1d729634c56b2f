#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct PanelEvent;
using PanelEventChannel = Channel<PanelEvent>;

// Which panel is closing.
struct PanelEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _panelKind MEMBER _panelKind)

public:
    static inline const QString PANEL_EVENT = QStringLiteral("panel_event");

    static constexpr quint32 PANEL_SET = 1;
    static constexpr quint32 PANEL_COVER = 2;
    static constexpr quint32 PANEL_TITLE = 3;
    static constexpr quint32 PANEL_MODIFY = 4;
    static constexpr quint32 PANEL_QUALITY = 5;
    static constexpr quint32 PANEL_SHARE = 6;
    static constexpr quint32 PANEL_GPS = 7;
    static constexpr quint32 PANEL_ABOUT = 8;
    static constexpr quint32 PANEL_HELP = 9;
    static constexpr quint32 PANEL_MYSPACE = 10;
    static constexpr quint32 PANEL_HISTORYVIDEOPLAY = 11;
    static constexpr quint32 PANEL_VIDEOSPACE = 12;
    static constexpr quint32 PANEL_VIDEOTITLE = 15;

    // The channel's one process-wide dispatcher.
    static PanelEventChannel& panelDispatcher();

    // Payload in constructor order; the event name is always PANEL_EVENT.
    explicit PanelEvent(quint32 panelKind = 0)
        : _panelKind(panelKind) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    PanelEvent(const QString& eventType, quint32 panelKind)
        : PanelEvent(panelKind) {
        type = eventType;
    }

    QString type = PANEL_EVENT;
    quint32 _panelKind = 0;
};

}  // namespace vexilon::core
