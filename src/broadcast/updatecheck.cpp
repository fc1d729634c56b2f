/*
 * Decides whether to offer an update, from the room's flag and the version text for the client's
 * platform.
 */
#include <vexilon/broadcast/updatecheck.h>

#include <vexilon/core/roomtitleinfo.h>

namespace vexilon::broadcast {

bool shouldOfferUpdate(bool bUpdate, const QString& clientVer, const QString& serverIphoneVer,
                       const QString& serverAndroidVer, bool isIOS)
{
    if (!bUpdate)
        return false;
    // Any difference counts, not just a newer version: client 2.1 against server 2.0 gives true.
    return clientVer != (isIOS ? serverIphoneVer : serverAndroidVer);
}

bool shouldOfferUpdate(const core::RoomTitleInfo& info, bool isIOS)
{
    return shouldOfferUpdate(info.bUpdate(), info.clientVer(), info.serverIphoneVer(), info.serverAndroidVer(), isIOS);
}

}  // namespace vexilon::broadcast
