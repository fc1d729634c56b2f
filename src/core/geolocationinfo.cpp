/*
 * Holds one user's position with its accuracies, speed and time stamp. The constructor fills the
 * members without a signal; later changes go through the setters. The double setters compare and
 * notify by themselves, while the bool and ID setters hand member and signal to assign.
 */
#include <cstring>

#include <vexilon/core/geolocationinfo.h>

namespace vexilon::core {

GeoLocationInfo::GeoLocationInfo(
    bool bSupport,
    bool bSwitch,
    double latitude,
    double longitude,
    double verticalAccuracy,
    double horizontalAccuracy,
    double speed,
    double timeStamp,
    quint32 userid)
    : m_bSupport(bSupport),
      m_bSwitch(bSwitch),
      m_latitude(latitude),
      m_longitude(longitude),
      m_verticalAccuracy(verticalAccuracy),
      m_horizontalAccuracy(horizontalAccuracy),
      m_speed(speed),
      m_timeStamp(timeStamp),
      m_userid(userid) {}

void GeoLocationInfo::setBSupport(bool value) { assign(this, m_bSupport, value, &GeoLocationInfo::bSupportChanged); }

void GeoLocationInfo::setBSwitch(bool value) { assign(this, m_bSwitch, value, &GeoLocationInfo::bSwitchChanged); }

void GeoLocationInfo::setLatitude(double value) {
    // The bytes are compared, not the values: a NaN differs from itself under !=, so setting it
    // again would signal each time. The other way round, 0.0 and -0.0 have different bytes, so
    // going from one to the other does signal. The double setters below follow the same rule.
    if (std::memcmp(&m_latitude, &value, sizeof value) == 0) return;
    // Stored before the signal, so a slot that reads the latitude gets the new value.
    m_latitude = value;
    emit latitudeChanged();
}

void GeoLocationInfo::setLongitude(double value) {
    if (std::memcmp(&m_longitude, &value, sizeof value) == 0) return;
    m_longitude = value;
    emit longitudeChanged();
}

void GeoLocationInfo::setVerticalAccuracy(double value) {
    if (std::memcmp(&m_verticalAccuracy, &value, sizeof value) == 0) return;
    m_verticalAccuracy = value;
    emit verticalAccuracyChanged();
}

void GeoLocationInfo::setHorizontalAccuracy(double value) {
    if (std::memcmp(&m_horizontalAccuracy, &value, sizeof value) == 0) return;
    m_horizontalAccuracy = value;
    emit horizontalAccuracyChanged();
}

void GeoLocationInfo::setSpeed(double value) {
    if (std::memcmp(&m_speed, &value, sizeof value) == 0) return;
    m_speed = value;
    emit speedChanged();
}

void GeoLocationInfo::setTimeStamp(double value) {
    if (std::memcmp(&m_timeStamp, &value, sizeof value) == 0) return;
    m_timeStamp = value;
    emit timeStampChanged();
}

void GeoLocationInfo::setUserid(quint32 value) { assign(this, m_userid, value, &GeoLocationInfo::useridChanged); }

}  // namespace vexilon::core
