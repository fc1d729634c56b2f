#pragma once
// Location reporting of the broadcast screen. startGeo() takes a position source (the
// device's, or a replayed NMEA log on a desktop, chosen by the setting below); each update
// whose longitude or latitude differs from the kept record is stored in the record, sent to
// the room (ChatClass::setUserGPS) and announced as GeoUpdateEvent carrying the record itself.
//
// Setting (QSettings "Vexilon"/"Vexilon"): "location/source" = "device" (Qt Positioning's
// default source), "nmea" (replay of "location/nmeaLog", by default the log shipped in the
// application) or "none" (no location sensor). Without a value: "device" on the Android
// edition, "nmea" elsewhere.
#include <vexilon/core/geolocationinfo.h>

#include <QObject>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class QGeoPositionInfo;
class QGeoPositionInfoSource;


namespace vexilon::broadcast {

class GeoReporter : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexilon::core::GeoLocationInfo* geoLocationInfo READ geoLocationInfoObject CONSTANT)
public:
    static constexpr int kUpdateIntervalMs = 20000;
    static QString sourceSetting();  // the effective "location/source" value
    // A position source as the setting asks, or null for "none" or when none is available.
    static QGeoPositionInfoSource* createSource(QObject* parent);

    explicit GeoReporter(QObject* parent = nullptr);
    ~GeoReporter() override;

    // The screen's own location record, the same object for the screen's life.
    QSharedPointer<core::GeoLocationInfo> geoLocationInfo() const { return record_; }
    core::GeoLocationInfo* geoLocationInfoObject() const { return record_.data(); }

    // startGeo: with `source` (owned by the reporter) or, when none is given, the one the
    // setting names. Without a source nothing happens and _bSupport stays false.
    void startGeo(QGeoPositionInfoSource* source = nullptr);
    // removeListener's part: unsubscribes and releases the source.
    void stopGeo();
    bool hasSensor() const { return geo_ != nullptr; }

    // One update of the sensor. True when it was accepted (stored, sent and announced).
    bool onGeoUpdate(const QGeoPositionInfo& update);

signals:
    void accepted();

private:
    bool muted() const;
    QSharedPointer<core::GeoLocationInfo> record_;
    QGeoPositionInfoSource* geo_ = nullptr;
};

}  // namespace vexilon::broadcast
