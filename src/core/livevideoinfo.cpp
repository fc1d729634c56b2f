/*
 * Carries the user IDs, number, age flag and date of one live video; ChatClass builds it from a
 * slot of the video list.
 */
#include <vexilon/core/livevideoinfo.h>

namespace vexilon::core {

// Fills the members directly, so no change signal fires here; the setters pass theirs to assign.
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

void LiveVideoInfo::setOpUserID(quint32 value) { assign(this, m_opUserID, value, &LiveVideoInfo::opUserIDChanged); }

void LiveVideoInfo::setUserID(quint32 value) { assign(this, m_userID, value, &LiveVideoInfo::userIDChanged); }

void LiveVideoInfo::setVideoID(quint32 value) { assign(this, m_videoID, value, &LiveVideoInfo::videoIDChanged); }

void LiveVideoInfo::setOld(bool value) { assign(this, m_old, value, &LiveVideoInfo::oldChanged); }

void LiveVideoInfo::setVideoDate(const QDateTime& value) { assign(this, m_videoDate, value, &LiveVideoInfo::videoDateChanged); }

}  // namespace vexilon::core
