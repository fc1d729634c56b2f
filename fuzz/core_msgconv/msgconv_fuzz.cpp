// Feeds arbitrary text to the decoders and the digest. The first byte picks how the rest is
// read: as Latin-1 (so "%" and hex digits turn up often) or as raw UTF-16 code units.
#include <vexilon/core/md5.h>
#include <vexilon/core/msgconverinstance.h>

#include <cstdint>
#include <cstdlib>

using vexilon::core::MD5;
using vexilon::core::MsgConverInstance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QString text;
    if (data[0] & 1) {
        text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        text = QString(reinterpret_cast<const QChar*>(data + 1), qsizetype((size - 1) / 2));
    }
    const QString decoded = MsgConverInstance::GBMsgConvertString(text);
    // Every escape (three characters) yields at most one character, every plain character
    // exactly one.
    if (decoded.size() > text.size()) std::abort();
    const QString units = MsgConverInstance::GBKMsgConvertString(text);
    if (units.size() > 2 * text.size()) std::abort();
    // Escaping then decoding gives back the GBK text (characters GBK lacks become "?").
    const QString gbkText = MsgConverInstance::fromGbk(MsgConverInstance::toGbk(decoded));
    if (MsgConverInstance::GBMsgConvertString(MsgConverInstance::GBMsgEscapeString(gbkText)) !=
        MsgConverInstance::fromGbk(MsgConverInstance::toGbk(gbkText)))
        std::abort();
    if (MD5::Hash(text).size() != 32) std::abort();
    return 0;
}
