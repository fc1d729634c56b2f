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
    if (core::RoomTitleInfo* info = session::ChatClass::getInstance()->getRoomInfo())
        init(*info, core::BenchParam::isIOS());
}

void UpdateNotify::init(const core::RoomTitleInfo& info, bool isIOS)
{
    verString_ = isIOS ? info.serverIphoneVer() : info.serverAndroidVer();
    downloadUrl_ = isIOS ? info.downloadIPhoneUrl() : info.downloadUrl();
    emit changed();
}

void UpdateNotify::accept()
{
    platform::Platform::instance()->openUrl(downloadUrl_);
    core::UpdateEvent::updateDispatcher().send(core::UpdateEvent(true, downloadUrl_));
}

void UpdateNotify::decline() { core::UpdateEvent::updateDispatcher().send(core::UpdateEvent(false, QString())); }

}  // namespace vexilon::settings
