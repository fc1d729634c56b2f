#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct VideoDeleteEvent;
using VideoDeleteEventChannel = Channel<VideoDeleteEvent>;

// The web API has just deleted the video with this identifier (a whole number).
struct VideoDeleteEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(double _videoID MEMBER _videoID)

public:
    static inline const QString VIDEODELETE_EVENT = QStringLiteral("videodelete_event");

    // The channel's one process-wide dispatcher.
    static VideoDeleteEventChannel& videoDeleteDispatcher();

    // Payload in constructor order; the event name is always VIDEODELETE_EVENT.
    explicit VideoDeleteEvent(double videoID = 0.0)
        : _videoID(videoID) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    VideoDeleteEvent(const QString& eventType, double videoID)
        : VideoDeleteEvent(videoID) {
        type = eventType;
    }

    QString type = VIDEODELETE_EVENT;
    double _videoID = 0.0;
};

}  // namespace vexilon::core
