#pragma once
// Text helpers shared by the services: GBK "%" escapes, ASCII-only JSON, random tokens.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vexilon::devserver {

// The GBK bytes of text, each written as "%" and two upper-case hex digits. When GBK
// cannot hold a character the result is empty and ok is set to false.
QString gbkEscape(const QString& text, bool* ok = nullptr);
// True when every character of text has a GBK encoding.
bool gbkCanHold(const QString& text);

// Compact JSON whose non-ASCII characters are written as \uXXXX escapes, so the bytes
// read the same as GBK and as UTF-8.
QByteArray asciiJson(const QJsonObject& object);

// Random text of n characters from [a-z0-9], from the system's secure generator.
QString randomToken(int n);

// True for exactly 32 lower-case hexadecimal digits.
bool isLowerHexDigest(const QString& text);

// A user ID from its decimal text: digits only, 1 .. 4294967295.
bool parseUserId(const QString& text, quint32* id);

}  // namespace vexilon::devserver
