#pragma once
// The room information that the room server sends with a successful sign-in.

#include <QString>
#include <optional>

namespace vexilon::session::detail {

struct RoomInformation {
    QString shareUrl;
    QString serverVer;
    QString serverIphoneVer;
    QString serverAndroidVer;
    QString downloadUrl;
    QString downloadIPhoneUrl;
    bool update = false;
};

// Reads the elements below the root element; a missing element gives the empty text.
// Returns nothing when the text is not a well-formed XML document or nests elements more
// deeply than room information ever does.
std::optional<RoomInformation> parseRoomInformation(const QString& xml);

}  // namespace vexilon::session::detail
