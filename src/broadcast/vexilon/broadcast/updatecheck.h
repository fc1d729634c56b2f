#pragma once
// The one-time update check of the broadcast screen: offer the update notice when the
// service asks clients to update and the version it offers for the running edition differs,
// as text, from the client's own. A different text is enough; it need not be newer.
#include <QString>

namespace vexilon::core {
class RoomTitleInfo;
}

namespace vexilon::broadcast {

bool shouldOfferUpdate(bool bUpdate, const QString& clientVer, const QString& serverIphoneVer,
                       const QString& serverAndroidVer, bool isIOS);
bool shouldOfferUpdate(const core::RoomTitleInfo& info, bool isIOS);

}  // namespace vexilon::broadcast
