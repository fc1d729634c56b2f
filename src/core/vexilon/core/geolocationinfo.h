/*
 * Holds one location reading as a Record with nine properties that QML can read, write and bind
 * to. All constructor arguments have defaults, so the same constructor serves QML, which creates
 * objects without arguments, and code that fills in a whole reading at once. Later changes go
 * through the setters, with one notify signal for each property.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// A location reading, own or of another user in the room.
class GeoLocationInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool _bSupport READ bSupport WRITE setBSupport NOTIFY bSupportChanged)
    Q_PROPERTY(bool _bSwitch READ bSwitch WRITE setBSwitch NOTIFY bSwitchChanged)
    Q_PROPERTY(double _latitude READ latitude WRITE setLatitude NOTIFY latitudeChanged)
    Q_PROPERTY(double _longitude READ longitude WRITE setLongitude NOTIFY longitudeChanged)
    Q_PROPERTY(double _verticalAccuracy READ verticalAccuracy WRITE setVerticalAccuracy NOTIFY verticalAccuracyChanged)
    Q_PROPERTY(double _horizontalAccuracy READ horizontalAccuracy WRITE setHorizontalAccuracy NOTIFY horizontalAccuracyChanged)
    Q_PROPERTY(double _speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double _timeStamp READ timeStamp WRITE setTimeStamp NOTIFY timeStampChanged)
    Q_PROPERTY(quint32 _userid READ userid WRITE setUserid NOTIFY useridChanged)

public:
    // Fields in table order, each defaulting to the field's default.
    explicit GeoLocationInfo(
        bool bSupport = false,
        bool bSwitch = false,
        double latitude = 0.0,
        double longitude = 0.0,
        double verticalAccuracy = 0.0,
        double horizontalAccuracy = 0.0,
        double speed = 0.0,
        double timeStamp = 0.0,
        quint32 userid = 0);

    bool bSupport() const { return m_bSupport; }
    bool bSwitch() const { return m_bSwitch; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double verticalAccuracy() const { return m_verticalAccuracy; }
    double horizontalAccuracy() const { return m_horizontalAccuracy; }
    double speed() const { return m_speed; }
    double timeStamp() const { return m_timeStamp; }
    quint32 userid() const { return m_userid; }

    // GeoUpdateEvent passes this record on by shared pointer, so a setter call made after the
    // event was sent also changes what its receivers see.
    void setBSupport(bool value);
    void setBSwitch(bool value);
    void setLatitude(double value);
    void setLongitude(double value);
    void setVerticalAccuracy(double value);
    void setHorizontalAccuracy(double value);
    void setSpeed(double value);
    void setTimeStamp(double value);
    void setUserid(quint32 value);

signals:
    // The signals carry no value, so a setter must store the new one before emitting; otherwise a
    // binding would read the old value back through the getter.
    void bSupportChanged();
    void bSwitchChanged();
    void latitudeChanged();
    void longitudeChanged();
    void verticalAccuracyChanged();
    void horizontalAccuracyChanged();
    void speedChanged();
    void timeStampChanged();
    void useridChanged();

private:
    bool m_bSupport = false;
    bool m_bSwitch = false;
    // Zero is also a real coordinate: a record built without arguments reads the same as a reading
    // at latitude 0, longitude 0, so the numbers alone cannot show that a position is missing.
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_verticalAccuracy = 0.0;
    double m_horizontalAccuracy = 0.0;
    double m_speed = 0.0;
    double m_timeStamp = 0.0;
    quint32 m_userid = 0;
};

}  // namespace vexilon::core
