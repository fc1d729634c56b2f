/*
 * Offers a client update: init() picks the version and download address for the platform, and
 * accept() or decline() reports the choice as an UpdateEvent.
 */
#include <vexilon/settings/updatenotify.h>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/updateevent.h>
#include <vexilon/session/chatclass.h>

#include <vexilon/platform/platform.h>

namespace vexilon::settings {

UpdateNotify::UpdateNotify(QObject* parent) : QObject(parent) {}

void UpdateNotify::init()
{
    // Without room information the earlier values stay and no signal is sent.
    if (core::RoomTitleInfo* info = session::ChatClass::getInstance()->getRoomInfo())
        init(*info, core::BenchParam::isIOS());
}

void UpdateNotify::init(const core::RoomTitleInfo& info, bool isIOS)
{
    verString_ = isIOS ? info.serverIphoneVer() : info.serverAndroidVer();
    downloadUrl_ = isIOS ? info.downloadIPhoneUrl() : info.downloadUrl();
    emit changed();
}

bool UpdateNotify::accept()
{
    // The event goes out only once the address has opened. On failure the caller gets false and a
    // message, which tells a missing address from a browser that would not open.
    if (!platform::Platform::instance()->openUrl(downloadUrl_)) {
        openFailure_ = downloadUrl_.isEmpty() ? QStringLiteral("没有提供下载地址,无法打开")
                                              : QStringLiteral("无法打开浏览器,请自行访问下载地址:\n") + downloadUrl_;
        emit changed();
        return false;
    }
    core::UpdateEvent::updateDispatcher().send(core::UpdateEvent(true, downloadUrl_));
    return true;
}

void UpdateNotify::decline() { core::UpdateEvent::updateDispatcher().send(core::UpdateEvent(false, QString())); }

}  // namespace vexilon::settings
