#pragma once

#include <QByteArray>
#include <QString>

namespace vexilon::core {

// Decoding of texts whose GBK bytes the servers write as "%" escapes. Stateless.
class MsgConverInstance {
public:
    static constexpr int zeroCharCode = 48;  // "0"
    static constexpr int aCharCode = 65;     // "A"
    static inline const QString splitStr = QStringLiteral("%");

    // Decodes "%XX" escapes: each run of consecutive escapes is one byte run decoded as GBK,
    // standing where its escapes stood; plain characters keep their places. Switches the
    // process-wide code page on first. Never reads past the end; for bad input:
    //  - "%" not followed by two hexadecimal digits is a plain "%" (the characters after it
    //    are read on as usual), so "%", "%4" and "%G1" come out unchanged;
    //  - lower-case hexadecimal digits are read like upper-case ones ("%b0" == "%B0");
    //  - a byte run that is not valid GBK: a lead byte without a valid trail byte (also at
    //    the end of a run) gives U+FFFD REPLACEMENT CHARACTER and the next byte is read on
    //    its own; single bytes that GBK leaves unassigned decode as the platform's GBK table
    //    (ICU) has them: 0x80 as U+20AC, 0xFF as the private-use U+F8F5.
    static QString GBMsgConvertString(const QString& text);

    // Decodes a text whose code units stand for GBK bytes: a unit above 0xFF gives its high
    // byte then its low byte, any other unit its own value. Switches the code page on first.
    static QString GBKMsgConvertString(const QString& text);

    // The reverse of GBMsgConvertString: every GBK byte of `text` as "%" and two upper-case
    // hexadecimal digits. Characters that GBK cannot encode become "?" (%3F).
    static QString GBMsgEscapeString(const QString& text);

    // `text` as GBK bytes, and GBK bytes as text (invalid bytes give U+FFFD).
    static QByteArray toGbk(const QString& text);
    static QString fromGbk(const QByteArray& bytes);

    MsgConverInstance() = delete;
};

// The process-wide code-page setting: whether bytes received from the servers are read as
// GBK (on) or as UTF-8 (off, the state at start-up). The two decoders above switch it on;
// nothing in the application switches it off (tests may).
class CodePage {
public:
    static bool useCodePage();
    static void setUseCodePage(bool on);
    // `bytes` as text by the current setting.
    static QString decode(const QByteArray& bytes);
    // `text` as bytes by the current setting.
    static QByteArray encode(const QString& text);

    CodePage() = delete;
};

}  // namespace vexilon::core
