#include <vexilon/core/livevideoinfo.h>

namespace vexilon::core {

LiveVideoInfo::LiveVideoInfo(
    quint32 opUserID,
    quint32 userID,
    quint32 videoID,
    bool old,
    const QDateTime& videoDate)
    : m_opUserID(opUserID),
      m_userID(userID),
      m_videoID(videoID),
      m_old(old),
      m_videoDate(videoDate) {}

void LiveVideoInfo::setOpUserID(quint32 value) {
    if (m_opUserID == value) return;
    m_opUserID = value;
    emit opUserIDChanged();
}

void LiveVideoInfo::setUserID(quint32 value) {
    if (m_userID == value) return;
    m_userID = value;
    emit userIDChanged();
}

void LiveVideoInfo::setVideoID(quint32 value) {
    if (m_videoID == value) return;
    m_videoID = value;
    emit videoIDChanged();
}

void LiveVideoInfo::setOld(bool value) {
    if (m_old == value) return;
    m_old = value;
    emit oldChanged();
}

void LiveVideoInfo::setVideoDate(const QDateTime& value) {
    if (m_videoDate == value) return;
    m_videoDate = value;
    emit videoDateChanged();
}

}  // namespace vexilon::core
