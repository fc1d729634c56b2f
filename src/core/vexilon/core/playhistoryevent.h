#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct PlayHistoryEvent;
using PlayHistoryEventChannel = Channel<PlayHistoryEvent>;

// Full address of a stored video to play.
struct PlayHistoryEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString _videoUrl MEMBER _videoUrl)

public:
    static inline const QString PLAYHISTORY_EVENT = QStringLiteral("playhistory_event");

    // The channel's one process-wide dispatcher.
    static PlayHistoryEventChannel& playHistoryDispatcher();

    // Payload in constructor order; the event name is always PLAYHISTORY_EVENT.
    explicit PlayHistoryEvent(QString videoUrl = {})
        : _videoUrl(std::move(videoUrl)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    PlayHistoryEvent(const QString& eventType, QString videoUrl)
        : PlayHistoryEvent(std::move(videoUrl)) {
        type = eventType;
    }

    QString type = PLAYHISTORY_EVENT;
    QString _videoUrl;
};

}  // namespace vexilon::core
