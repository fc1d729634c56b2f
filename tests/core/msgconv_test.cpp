/*
 * Checks the conversion between text and percent-escaped GBK bytes, in both directions, and the
 * decoding of GBK bytes carried in UTF-16 code units. The decoding tables go through one helper,
 * while the escape test feeds its own output back into the decoder. The last test covers the state
 * the decoders share: a static code page switch that they turn on and that stays on until someone
 * sets it back.
 */
#include <vexilon/core/msgconverinstance.h>

#include <gtest/gtest.h>

using vexilon::core::CodePage;
using vexilon::core::MsgConverInstance;

namespace {

struct Case {
    QString input;
    QString expected;
};

// Rows share one assertion line, so the streamed input is what tells which row failed.
void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(MsgConverInstance::GBMsgConvertString(c.input), c.expected)
            << "input: " << c.input.toStdString();
}

}  // namespace

// Neighbouring escapes are gathered as bytes and decoded together, because one GBK character may
// need two of them: in "%B0%A1b" the bytes B0 A1 give U+554A and the "b" is copied as it stands.
TEST(CoreMsgConv, DecodesEscapedGbkRunsInPlace) {
    expectCases({
        {QString(), QString()},
        {QStringLiteral("plain text, no escapes"), QStringLiteral("plain text, no escapes")},
        {QStringLiteral("%B0%A1"), QStringLiteral("\u554A")},
        {QStringLiteral("a%B0%A1b"), QStringLiteral("a\u554Ab")},
        {QStringLiteral("%B0%A1b"), QStringLiteral("\u554Ab")},
        {QStringLiteral("%D6%D0%CE%C4"), QStringLiteral("中文")},
        {QStringLiteral("%D3%CE%BF%CDx%D6%D0"), QStringLiteral("游客x中")},
        // Single-byte escapes are GBK's ASCII range.
        {QStringLiteral("%41%42c"), QStringLiteral("ABc")},
        {QStringLiteral("%25"), QStringLiteral("%")},
        // Plain characters outside ASCII pass through unchanged.
        {QStringLiteral("\u00e9t\u00e9%B0%A1"), QStringLiteral("\u00e9t\u00e9\u554A")},
    });
}

// No input is rejected or shortened. In "%%41" the first "%" is followed by "%4", which is not
// hex, so it stays; the second then starts the valid escape 41, giving "%A".
TEST(CoreMsgConv, BadInputHasADefinedResult) {
    const QString bad(QChar(0xFFFD));
    expectCases({
        // "%" without two following characters, or with non-hex digits, is a plain "%".
        {QStringLiteral("%"), QStringLiteral("%")},
        {QStringLiteral("%4"), QStringLiteral("%4")},
        {QStringLiteral("ab%"), QStringLiteral("ab%")},
        {QStringLiteral("%B0%A1%"), QStringLiteral("\u554A%")},
        {QStringLiteral("%G1"), QStringLiteral("%G1")},
        {QStringLiteral("%%41"), QStringLiteral("%A")},
        {QStringLiteral("% 1x"), QStringLiteral("% 1x")},
        {QStringLiteral("%\u554A1"), QStringLiteral("%\u554A1")},
        // Lower-case digits read like upper-case ones.
        {QStringLiteral("%b0%a1"), QStringLiteral("\u554A")},
        // Bytes that are not GBK: a lone lead byte, an undefined byte.
        {QStringLiteral("%B0"), bad},
        {QStringLiteral("%B0x"), bad + u'x'},
        {QStringLiteral("%B0%20"), bad + u' '},
        {QStringLiteral("%A1%FF"), bad + QChar(0xF8F5)},
        {QStringLiteral("%FF"), QString(QChar(0xF8F5))},
        // Runs are decoded apart: a lead byte cut off by a plain character stays invalid.
        {QStringLiteral("%B0-%A1"), bad + u'-' + bad},
    });
}

// Escaping covers every byte, ASCII included. A literal "%" becomes "%25", so it can't be mistaken
// for the start of an escape and "100%" survives the round trip.
TEST(CoreMsgConv, EscapeIsTheReverse) {
    EXPECT_EQ(MsgConverInstance::GBMsgEscapeString(QStringLiteral("\u554A")), QStringLiteral("%B0%A1"));
    EXPECT_EQ(MsgConverInstance::GBMsgEscapeString(QStringLiteral("a%")), QStringLiteral("%61%25"));
    EXPECT_EQ(MsgConverInstance::GBMsgEscapeString(QString()), QString());
    for (const QString& s : {QStringLiteral("游客"), QStringLiteral("主播 Anna 100%"), QStringLiteral("中文,abc")})
        EXPECT_EQ(MsgConverInstance::GBMsgConvertString(MsgConverInstance::GBMsgEscapeString(s)), s);
}

TEST(CoreMsgConv, GbkFromCodeUnits) {
    // U+B0A1 stands for the two bytes B0 A1; units up to 0xFF for one byte each.
    EXPECT_EQ(MsgConverInstance::GBKMsgConvertString(QStringLiteral("\uB0A1")), QStringLiteral("\u554A"));
    // Two units of one byte each must still join into one character, so the bytes are collected
    // before decoding.
    EXPECT_EQ(MsgConverInstance::GBKMsgConvertString(QStringLiteral("a\u00B0\u00A1b")),
              QStringLiteral("a\u554Ab"));
    EXPECT_EQ(MsgConverInstance::GBKMsgConvertString(QString()), QString());
}

TEST(CoreMsgConv, DecodersSwitchTheCodePageOn) {
    // The decoder tests leave the switch on, so the starting state is set here and doesn't depend
    // on test order. While it is off, decode and encode use UTF-8.
    CodePage::setUseCodePage(false);
    const QByteArray gbk("\xB0\xA1", 2);
    const QByteArray utf8 = QStringLiteral("\u554A").toUtf8();
    EXPECT_EQ(CodePage::decode(utf8), QStringLiteral("\u554A"));
    EXPECT_EQ(CodePage::encode(QStringLiteral("\u554A")), utf8);

    // Even an empty input turns the switch on, so an early return for empty strings must not skip
    // that step.
    MsgConverInstance::GBMsgConvertString(QString());
    EXPECT_TRUE(CodePage::useCodePage());
    EXPECT_EQ(CodePage::decode(gbk), QStringLiteral("\u554A"));
    EXPECT_EQ(CodePage::encode(QStringLiteral("\u554A")), gbk);

    CodePage::setUseCodePage(false);
    MsgConverInstance::GBKMsgConvertString(QStringLiteral("x"));
    EXPECT_TRUE(CodePage::useCodePage());
    // Leaves the switch off for whatever runs next in the same process.
    CodePage::setUseCodePage(false);
}
