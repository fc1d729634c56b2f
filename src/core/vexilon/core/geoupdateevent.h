#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <vexilon/core/geolocationinfo.h>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct GeoUpdateEvent;
using GeoUpdateEventChannel = Channel<GeoUpdateEvent>;

// The broadcast screen's own location record after an accepted update: the very object that
// the screen keeps, not a copy.
struct GeoUpdateEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(vexilon::core::GeoLocationInfo* _geoInfo READ geoInfoObject)

public:
    static inline const QString GEO_EVENT = QStringLiteral("geo_event");

    // The channel's one process-wide dispatcher.
    static GeoUpdateEventChannel& geoDispatcher();

    // Payload in constructor order; the event name is always GEO_EVENT.
    explicit GeoUpdateEvent(QSharedPointer<GeoLocationInfo> geoInfo = {})
        : _geoInfo(std::move(geoInfo)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    GeoUpdateEvent(const QString& eventType, QSharedPointer<GeoLocationInfo> geoInfo)
        : GeoUpdateEvent(std::move(geoInfo)) {
        type = eventType;
    }

    GeoLocationInfo* geoInfoObject() const { return _geoInfo.data(); }

    QString type = GEO_EVENT;
    QSharedPointer<GeoLocationInfo> _geoInfo;
};

}  // namespace vexilon::core
