#pragma once

#include <QString>

namespace vexilon::core {

// The password digest: RFC 1321 MD5 over a message built from the text's UTF-16 code units,
// one byte position per code unit (see Hash). Stateless.
class MD5 {
public:
    static constexpr char hex_chr[] = "0123456789abcdef";

    // The digest of `text` as 32 lowercase hexadecimal digits. For texts whose code units
    // are all at most 0xFF this is the standard MD5 of those bytes. A code unit above 0xFF
    // puts its low byte at its own position and ORs its high byte into the next byte of the
    // same 32-bit word (lost at the last byte of a word); the length counts one byte per
    // code unit.
    static QString Hash(const QString& text);

    MD5() = delete;
};

}  // namespace vexilon::core
