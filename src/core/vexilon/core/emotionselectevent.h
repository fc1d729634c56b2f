#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct EmotionSelectEvent;
using EmotionSelectEventChannel = Channel<EmotionSelectEvent>;

// The chosen emoticon, 0 to 29.
struct EmotionSelectEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _emotionID MEMBER _emotionID)

public:
    static inline const QString EMOTIONSELECT_EVENT = QStringLiteral("emotionselect_event");

    // The channel's one process-wide dispatcher.
    static EmotionSelectEventChannel& emotionSelectDispatcher();

    // Payload in constructor order; the event name is always EMOTIONSELECT_EVENT.
    explicit EmotionSelectEvent(quint32 emotionID = 0)
        : _emotionID(emotionID) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    EmotionSelectEvent(const QString& eventType, quint32 emotionID)
        : EmotionSelectEvent(emotionID) {
        type = eventType;
    }

    QString type = EMOTIONSELECT_EVENT;
    quint32 _emotionID = 0;
};

}  // namespace vexilon::core
