#include <vexilon/core/roomtitleinfo.h>

namespace vexilon::core {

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

void RoomTitleInfo::setTitle(const QString& value) {
    if (m_title == value) return;
    m_title = value;
    emit titleChanged();
}

void RoomTitleInfo::setDesribe(const QString& value) {
    if (m_desribe == value) return;
    m_desribe = value;
    emit desribeChanged();
}

void RoomTitleInfo::setShareUrl(const QString& value) {
    if (m_shareUrl == value) return;
    m_shareUrl = value;
    emit shareUrlChanged();
}

void RoomTitleInfo::setClientVer(const QString& value) {
    if (m_clientVer == value) return;
    m_clientVer = value;
    emit clientVerChanged();
}

void RoomTitleInfo::setServerVer(const QString& value) {
    if (m_serverVer == value) return;
    m_serverVer = value;
    emit serverVerChanged();
}

void RoomTitleInfo::setServerIphoneVer(const QString& value) {
    if (m_serverIphoneVer == value) return;
    m_serverIphoneVer = value;
    emit serverIphoneVerChanged();
}

void RoomTitleInfo::setServerAndroidVer(const QString& value) {
    if (m_serverAndroidVer == value) return;
    m_serverAndroidVer = value;
    emit serverAndroidVerChanged();
}

void RoomTitleInfo::setDownloadUrl(const QString& value) {
    if (m_downloadUrl == value) return;
    m_downloadUrl = value;
    emit downloadUrlChanged();
}

void RoomTitleInfo::setDownloadIPhoneUrl(const QString& value) {
    if (m_downloadIPhoneUrl == value) return;
    m_downloadIPhoneUrl = value;
    emit downloadIPhoneUrlChanged();
}

void RoomTitleInfo::setBUpdate(bool value) {
    if (m_bUpdate == value) return;
    m_bUpdate = value;
    emit bUpdateChanged();
}

}  // namespace vexilon::core
