/*
 * Finds a position source, keeps it running and turns its readings into one shared location
 * record. startGeo() connects the source before starting it; each reading then passes through
 * onGeoUpdate(), which filters it, fills the record, and hands it to the room and to the event's
 * subscribers. stopGeo() undoes this and leaves the reporter ready for another start.
 */
#include <vexilon/broadcast/georeporter.h>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/geoupdateevent.h>
#include <vexilon/session/chatclass.h>

#include <QFile>
#include <cmath>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QSettings>

namespace vexilon::broadcast {

using core::GeoLocationInfo;

namespace {
const QString kDefaultLog = QStringLiteral(":/Vexilon/Broadcast/geo/route.nmea");
}

// A stored value outside the three known words, including one in other letter case such as
// "Device", counts as no value and gets the edition's default.
QString GeoReporter::sourceSetting()
{
    QSettings settings(QStringLiteral("Vexilon"), QStringLiteral("Vexilon"));
    const QString value = settings.value(QStringLiteral("location/source")).toString();
    if (value == u"device" || value == u"nmea" || value == u"none")
        return value;
    return core::BenchParam::isAndroid() ? QStringLiteral("device") : QStringLiteral("nmea");
}

QGeoPositionInfoSource* GeoReporter::createSource(QObject* parent)
{
    const QString kind = sourceSetting();
    if (kind == u"device")
        return QGeoPositionInfoSource::createDefaultSource(parent);
    if (kind != u"nmea")
        return nullptr;
    QSettings settings(QStringLiteral("Vexilon"), QStringLiteral("Vexilon"));
    const QString path = settings.value(QStringLiteral("location/nmeaLog"), kDefaultLog).toString();
    auto* log = new QFile(path);
    if (!log->open(QIODevice::ReadOnly)) {
        // Nothing owns the file yet, so the failure path has to delete it itself.
        delete log;
        return nullptr;
    }
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
    // The source reads from the file for as long as it replays, so the file becomes its child and
    // is deleted with it.
    log->setParent(source);
    source->setDevice(log);
    return source;
}

GeoReporter::GeoReporter(QObject* parent) : QObject(parent), record_(core::makeRecord<GeoLocationInfo>()) {}

GeoReporter::~GeoReporter() { stopGeo(); }

// Refused access alone counts as muted; other errors of the source, or having no source, give
// false.
bool GeoReporter::muted() const
{
    return geo_ && geo_->error() == QGeoPositionInfoSource::AccessError;
}

void GeoReporter::startGeo(QGeoPositionInfoSource* source)
{
    // While a source is held a further call does nothing, so updates are never connected twice.
    if (geo_)
        return;
    geo_ = source ? source : createSource(this);
    if (!geo_)
        return;
    geo_->setParent(this);
    record_->setBSupport(true);
    record_->setBSwitch(muted());
    geo_->setUpdateInterval(kUpdateIntervalMs);
    // Connected before the updates start, so the first reading cannot be missed.
    connect(geo_, &QGeoPositionInfoSource::positionUpdated, this, &GeoReporter::onGeoUpdate);
    connect(geo_, &QGeoPositionInfoSource::errorOccurred, this, [this] { record_->setBSwitch(muted()); });
    geo_->startUpdates();
    // A source with an update interval reports only when the interval has passed; ask for
    // the first fix right away so the room learns the place at once.
    geo_->requestUpdate();
}

// The pointer is cleared after the deletion, which makes a repeated call harmless and lets
// startGeo() begin again. The record keeps its last values.
void GeoReporter::stopGeo()
{
    if (!geo_)
        return;
    geo_->stopUpdates();
    disconnect(geo_, nullptr, this, nullptr);
    delete geo_;
    geo_ = nullptr;
}

bool GeoReporter::onGeoUpdate(const QGeoPositionInfo& update)
{
    const QGeoCoordinate c = update.coordinate();
    if (!c.isValid())
        return false;  // a reading without a position carries nothing to report
    // Exact comparison of the two coordinates: a reading at the same place is dropped even if its
    // speed or accuracy changed.
    if (c.longitude() == record_->longitude() && c.latitude() == record_->latitude())
        return false;
    // A source may name an attribute it cannot measure (NaN: the replayed log's accuracies);
    // the room server drops a location with a value that is not a number, so it goes as 0.
    auto attribute = [&](QGeoPositionInfo::Attribute a) {
        const double v = update.hasAttribute(a) ? update.attribute(a) : 0.0;
        return std::isfinite(v) ? v : 0.0;
    };
    // The record is complete before it is sent, because the room and the event's subscribers are
    // given this same object, not a copy made here.
    record_->setBSwitch(muted());
    record_->setLongitude(c.longitude());
    record_->setLatitude(c.latitude());
    record_->setHorizontalAccuracy(attribute(QGeoPositionInfo::HorizontalAccuracy));
    record_->setVerticalAccuracy(attribute(QGeoPositionInfo::VerticalAccuracy));
    record_->setSpeed(attribute(QGeoPositionInfo::GroundSpeed));
    record_->setTimeStamp(double(update.timestamp().toMSecsSinceEpoch()));
    session::ChatClass::getInstance()->setUserGPS(record_.data());
    core::GeoUpdateEvent::geoDispatcher().send(core::GeoUpdateEvent(record_));
    emit accepted();
    return true;
}

}  // namespace vexilon::broadcast
