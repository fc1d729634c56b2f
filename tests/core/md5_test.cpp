#include <vexilon/core/md5.h>

#include <QCryptographicHash>
#include <gtest/gtest.h>

using vexilon::core::MD5;

namespace {

QString standardMd5OfLatin1(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

struct Vector {
    const char* text;
    const char* digest;
};

}  // namespace

TEST(CoreMd5, Rfc1321TestSuite) {
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(MD5::Hash(QString::fromLatin1(v.text)), QLatin1String(v.digest)) << v.text;
}

// Lengths around the block boundaries: 55 characters still fit one block with the length
// word, 56 need a second; the same at the next boundary.
TEST(CoreMd5, MatchesStandardMd5ForLatin1AroundBlockBoundaries) {
    for (int n : {1, 3, 4, 5, 54, 55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000}) {
        QString text;
        for (int i = 0; i < n; ++i) text.append(QChar(char16_t(0x20 + (i * 37) % 0xE0)));  // up to 0xFF
        EXPECT_EQ(MD5::Hash(text), standardMd5OfLatin1(text)) << "length " << n;
    }
    EXPECT_EQ(MD5::Hash(QString(55, u'a')), QLatin1String("ef1772b6dff9a122358552954ad0df65"));
    EXPECT_EQ(MD5::Hash(QString(56, u'a')), QLatin1String("3b0c8ac703f828b04c6c197006d17218"));
}

TEST(CoreMd5, CodeUnitsAboveFF) {
    // One block: first word 2D CE 00 00, length word 8.
    EXPECT_EQ(MD5::Hash(QStringLiteral("\u4E2D")), QLatin1String("f2f4599f42c59653fbc6fceba89e9494"));
    // The high byte 4E is OR-ed onto the next character's byte: 'a' (61) | 4E = 6F 'o'.
    EXPECT_EQ(MD5::Hash(QStringLiteral("\u4E2Da")), MD5::Hash(QStringLiteral("-o")));
    // At the last byte of a word the high byte is lost.
    EXPECT_EQ(MD5::Hash(QStringLiteral("abc\u4E2D")), standardMd5OfLatin1(QStringLiteral("abc-")));
    // The terminator 80 lands on the byte after the last character: 4E | 80 = CE, as above,
    // so a text ending in U+4E2D never equals the standard digest of its low bytes.
    EXPECT_NE(MD5::Hash(QStringLiteral("ab\u4E2D")), standardMd5OfLatin1(QStringLiteral("ab-")));
}

TEST(CoreMd5, OutputIsLowercaseHex) {
    const QString d = MD5::Hash(QStringLiteral("password"));
    EXPECT_EQ(d, QLatin1String("5f4dcc3b5aa765d61d8327deb882cf99"));
    EXPECT_EQ(d.size(), 32);
}
