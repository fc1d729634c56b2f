/*
 * Converts and checks short texts, keeping no state between calls. One pair turns text into
 * percent-escaped GBK or tests whether GBK can hold it, the test being a trial run of the
 * conversion. The rest write JSON as pure ASCII, draw random tokens, and accept digests or user
 * IDs only in one strict form.
 */
#include <vexilon/devserver/text.h>

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringEncoder>

namespace vexilon::devserver {

// An empty text also gives an empty result, so only ok tells it from a failure. ASCII is escaped
// too: "A" becomes "%41".
QString gbkEscape(const QString& text, bool* ok) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    // Checked after encode() because its result converts, and errors show, only once it is stored
    // as a QByteArray.
    if (encoder.hasError() || !encoder.isValid()) {
        if (ok) *ok = false;
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be signed; bytes from 0x80 up would then give a negative index into
        // kHex.
        const auto b = static_cast<unsigned char>(ch);
        out += QLatin1Char('%');
        out += QLatin1Char(kHex[b >> 4]);
        out += QLatin1Char(kHex[b & 0x0F]);
    }
    if (ok) *ok = true;
    return out;
}

bool gbkCanHold(const QString& text) {
    bool ok = false;
    gbkEscape(text, &ok);
    return ok;
}

QByteArray asciiJson(const QJsonObject& object) {
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(json.size());
    static constexpr char kHex[] = "0123456789abcdef";
    for (const QChar c : json) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // Non-ASCII characters can only stand inside JSON strings, where \u escapes
            // of UTF-16 code units (surrogates included) are valid.
            out += "\\u";
            // Four digits, high first: U+00E9 gives 00e9.
            out += kHex[(u >> 12) & 0xF];
            out += kHex[(u >> 8) & 0xF];
            out += kHex[(u >> 4) & 0xF];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

QString randomToken(int n) {
    // 26 letters and 10 digits; bounded(36) yields 0 to 35, so the closing NUL is never picked.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(n);
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out += QLatin1Char(kAlphabet[rng->bounded(36)]);
    return out;
}

bool isLowerHexDigest(const QString& text) {
    if (text.size() != 32) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) return false;
    }
    return true;
}

bool parseUserId(const QString& text, quint32* id) {
    // Ten digits cannot overflow the 64-bit parse; 4294967296 passes here and fails the range
    // check below. On failure *id stays untouched.
    if (text.isEmpty() || text.size() > 10) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    const qulonglong v = text.toULongLong();
    if (v == 0 || v > 0xFFFFFFFFull) return false;
    *id = static_cast<quint32>(v);
    return true;
}

}  // namespace vexilon::devserver
