#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct QualityEvent;
using QualityEventChannel = Channel<QualityEvent>;

// The chosen quality class: 1 low, 2 middle, 3 high.
struct QualityEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _quality MEMBER _quality)

public:
    static inline const QString QUALITYSELECT_EVENT = QStringLiteral("qualityselect_event");

    static constexpr quint32 QUALITY_LOW = 1;
    static constexpr quint32 QUALITY_MIDDLE = 2;
    static constexpr quint32 QUALITY_HIGH = 3;

    // The channel's one process-wide dispatcher.
    static QualityEventChannel& qualitySelectDispatcher();

    // Payload in constructor order; the event name is always QUALITYSELECT_EVENT.
    explicit QualityEvent(quint32 quality = 0)
        : _quality(quality) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    QualityEvent(const QString& eventType, quint32 quality)
        : QualityEvent(quality) {
        type = eventType;
    }

    QString type = QUALITYSELECT_EVENT;
    quint32 _quality = 0;
};

}  // namespace vexilon::core
