/*
 * Holds a room's title, description, share address, versions, download addresses and update flag.
 * ChatClass keeps one for its whole life and fills it from three sources: the client version
 * before sign-in, the server versions and addresses from the sign-in answer, and the title and
 * description from the title shared object.
 */
#include <vexilon/core/roomtitleinfo.h>

namespace vexilon::core {

// Sets the members directly, without signals. ChatClass also builds short-lived copies for title
// events, passing just the first two arguments.
RoomTitleInfo::RoomTitleInfo(
    const QString& title,
    const QString& desribe,
    const QString& shareUrl,
    const QString& clientVer,
    const QString& serverVer,
    const QString& serverIphoneVer,
    const QString& serverAndroidVer,
    const QString& downloadUrl,
    const QString& downloadIPhoneUrl,
    bool bUpdate)
    : m_title(title),
      m_desribe(desribe),
      m_shareUrl(shareUrl),
      m_clientVer(clientVer),
      m_serverVer(serverVer),
      m_serverIphoneVer(serverIphoneVer),
      m_serverAndroidVer(serverAndroidVer),
      m_downloadUrl(downloadUrl),
      m_downloadIPhoneUrl(downloadIPhoneUrl),
      m_bUpdate(bUpdate) {}

void RoomTitleInfo::setTitle(const QString& value) { assign(this, m_title, value, &RoomTitleInfo::titleChanged); }

void RoomTitleInfo::setDesribe(const QString& value) { assign(this, m_desribe, value, &RoomTitleInfo::desribeChanged); }

void RoomTitleInfo::setShareUrl(const QString& value) { assign(this, m_shareUrl, value, &RoomTitleInfo::shareUrlChanged); }

void RoomTitleInfo::setClientVer(const QString& value) { assign(this, m_clientVer, value, &RoomTitleInfo::clientVerChanged); }

void RoomTitleInfo::setServerVer(const QString& value) { assign(this, m_serverVer, value, &RoomTitleInfo::serverVerChanged); }

void RoomTitleInfo::setServerIphoneVer(const QString& value) { assign(this, m_serverIphoneVer, value, &RoomTitleInfo::serverIphoneVerChanged); }

void RoomTitleInfo::setServerAndroidVer(const QString& value) { assign(this, m_serverAndroidVer, value, &RoomTitleInfo::serverAndroidVerChanged); }

void RoomTitleInfo::setDownloadUrl(const QString& value) { assign(this, m_downloadUrl, value, &RoomTitleInfo::downloadUrlChanged); }

void RoomTitleInfo::setDownloadIPhoneUrl(const QString& value) { assign(this, m_downloadIPhoneUrl, value, &RoomTitleInfo::downloadIPhoneUrlChanged); }

// ChatClass sets this from each sign-in answer it accepts, a return to the room included.
void RoomTitleInfo::setBUpdate(bool value) { assign(this, m_bUpdate, value, &RoomTitleInfo::bUpdateChanged); }

}  // namespace vexilon::core
