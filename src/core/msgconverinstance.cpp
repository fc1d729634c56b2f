#include <vexilon/core/msgconverinstance.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <atomic>

namespace vexilon::core {

namespace {

std::atomic<bool> gUseCodePage{false};

// The value of an escape digit, or -1. Upper case as the servers send it; lower case is
// read the same way.
int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - MsgConverInstance::zeroCharCode;
    if (u >= u'A' && u <= u'F') return u - (MsgConverInstance::aCharCode - 10);
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

void flushRun(QByteArray& run, QString& out) {
    if (run.isEmpty()) return;
    out += MsgConverInstance::fromGbk(run);
    run.clear();
}

}  // namespace

QByteArray MsgConverInstance::toGbk(const QString& text) {
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    if (!encoder.isValid()) return text.toLatin1();  // not reached with an ICU-built Qt
    return encoder.encode(text);
}

QString MsgConverInstance::fromGbk(const QByteArray& bytes) {
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return QString::fromLatin1(bytes);  // not reached with ICU
    if (bytes.isEmpty()) return QString();
    // The decoder silently drops a lead byte at the very end. A NUL after the run makes it
    // an invalid pair instead (U+FFFD); NUL is never a trail byte, so it decodes to itself
    // and is removed again.
    QString text = decoder.decode(bytes + '\0');
    if (text.endsWith(QChar(u'\0'))) text.chop(1);
    return text;
}

QString MsgConverInstance::GBMsgConvertString(const QString& text) {
    CodePage::setUseCodePage(true);
    QString out;
    QByteArray run;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text.at(i) == u'%' && i + 2 < n) {
            const int hi = digitValue(text.at(i + 1));
            const int lo = digitValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                run.append(static_cast<char>((16 * hi + lo) & 0xff));
                i += 3;
                continue;
            }
        }
        // A plain character (a "%" that starts no escape included), then the plain
        // characters up to the next "%".
        flushRun(run, out);
        const qsizetype start = i;
        ++i;
        while (i < n && text.at(i) != u'%') ++i;
        out += QStringView(text).mid(start, i - start);
    }
    flushRun(run, out);
    return out;
}

QString MsgConverInstance::GBKMsgConvertString(const QString& text) {
    CodePage::setUseCodePage(true);
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0xff) bytes.append(static_cast<char>(u >> 8));
        bytes.append(static_cast<char>(u & 0xff));
    }
    return fromGbk(bytes);
}

QString MsgConverInstance::GBMsgEscapeString(const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = toGbk(text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(u'%');
        out.append(QLatin1Char(kHex[b >> 4]));
        out.append(QLatin1Char(kHex[b & 0xf]));
    }
    return out;
}

bool CodePage::useCodePage() { return gUseCodePage.load(); }

void CodePage::setUseCodePage(bool on) { gUseCodePage.store(on); }

QString CodePage::decode(const QByteArray& bytes) {
    return useCodePage() ? MsgConverInstance::fromGbk(bytes) : QString::fromUtf8(bytes);
}

QByteArray CodePage::encode(const QString& text) {
    return useCodePage() ? MsgConverInstance::toGbk(text) : text.toUtf8();
}

}  // namespace vexilon::core
