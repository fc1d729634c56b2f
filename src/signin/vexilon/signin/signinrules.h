#pragma once
// The rules of the sign-in and registration screens, apart from the screens themselves.

#include <QString>

namespace vexilon::signin {

// The client version handed to the session client (VER_STRING of the login screen).

// The user ID typed on the login screen, read as a decimal number and cut to an unsigned
// 32-bit integer: a text that is no number gives 0, a fraction is dropped, a value of 2^32 or
// more (or a negative one) wraps modulo 2^32. Spaces around the number are ignored.
quint32 parseUserId(const QString& text);

// "IOS" on the iPhone edition, "Android" on the Android edition.
QString platformName();

// The server application addresses that the screens connect to: the session client's
// addresses from the build-time host settings, unless overridden (by tests running a back end
// on a free port, and by the desktop build's --rtmp-host). Empty texts end the override.
QString roomAppAddress();
QString regAppAddress();
void overrideServerAddresses(const QString& roomApp, const QString& regApp);

}  // namespace vexilon::signin
