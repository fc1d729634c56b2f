#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct SquareEvent;
using SquareEventChannel = Channel<SquareEvent>;

// A choice in the video square. Its dispatcher bears the same name as SetEvent's but is a
// channel of its own. `_kindObject` is the tapped row (an object with `label` and `id`:
// a QVariantMap or a QObject*), invalid for none.
struct SquareEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _setKind MEMBER _setKind)
    Q_PROPERTY(quint32 _setSubKind MEMBER _setSubKind)
    Q_PROPERTY(QVariant _kindObject MEMBER _kindObject)

public:
    static inline const QString SQUARE_EVENT = QStringLiteral("square_event");

    static constexpr quint32 RANK_INFO = 1;
    static constexpr quint32 CHANNEL_INFO = 2;
    static constexpr quint32 MY_INFO = 3;

    // The channel's one process-wide dispatcher.
    static SquareEventChannel& setDispatcher();

    // Payload in constructor order; the event name is always SQUARE_EVENT.
    explicit SquareEvent(quint32 setKind = 0, quint32 setSubKind = 0, QVariant kindObject = {})
        : _setKind(setKind), _setSubKind(setSubKind), _kindObject(std::move(kindObject)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    SquareEvent(const QString& eventType, quint32 setKind, quint32 setSubKind = 0, QVariant kindObject = {})
        : SquareEvent(setKind, setSubKind, std::move(kindObject)) {
        type = eventType;
    }

    QString type = SQUARE_EVENT;
    quint32 _setKind = 0;
    quint32 _setSubKind = 0;
    QVariant _kindObject;
};

}  // namespace vexilon::core
