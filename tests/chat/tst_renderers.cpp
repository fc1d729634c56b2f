// The chat renderers and the chat view's paragraph rule.
#include <vexilon/chat/chatparagraphs.h>
#include <vexilon/chat/emotionset.h>
#include <vexilon/chat/msgrenderers.h>

#include <gtest/gtest.h>

#include <QMap>

using namespace vexilon::chat;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// QString, which is not the global one when Qt is built with a namespace. With it a failed
// comparison shows readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The renderer finds a picture by this prefix followed by its number, so a different prefix finds
// none.
const QString kPrefix = QStringLiteral("EmotionsPanel_emotionClass");
constexpr quint32 kOwnId = 800;

// A room with two users in it: the signed-in one (800) and one other (801).
UserDirectory directory()
{
    // Static, so the lambda below can use it without a capture and after this function has
    // returned.
    static const QMap<quint32, QString> online{{801, QStringLiteral("小明")}, {kOwnId, QStringLiteral("主播")}};
    return {[] { return kOwnId; },
            [](quint32 id) -> std::optional<QString> {
                if (auto it = online.find(id); it != online.end())
                    return *it;
                // No name stands for a user who is not in the room; the head then shows the
                // number.
                return std::nullopt;
            }};
}

// The body of a message as text: spans as their text, pictures as <N>.
QString body(const QString& msg, quint32 from = 801)
{
    UserMsgRenderer r(from, msg, kPrefix, directory());
    const ChatRuns runs = r.getMsgElementArray();
    QString out;
    // Starts after the two head runs, the sender's name and " 说:", which HeadNamesTheSender
    // checks.
    for (qsizetype i = 2; i < runs.size(); ++i) {
        const ChatRun& run = runs[i];
        if (run.isPicture()) {
            // Size and style are checked here, so every message that passes through this helper is
            // tested for them as well.
            EXPECT_EQ(run.width, 40);
            EXPECT_EQ(run.height, 40);
            out += QStringLiteral("<%1>").arg(run.emotionId);
        } else {
            EXPECT_EQ(run.color, QStringLiteral("#FFFFFF"));
            EXPECT_EQ(run.fontSize, 20);
            // The mark is written for an empty span too, which makes the empty spans around
            // pictures visible in the expected texts.
            out += u'|' + run.text;
        }
    }
    return out;
}

struct BodyCase {
    const char16_t* msg;
    const char16_t* expected;  // "|" opens each span, "<N>" is picture N
};

}  // namespace

TEST(ChatRenderers, MarkupAndAtCodes)
{
    // Picture numbers in [img:N] count from 0 to 29, while @ codes count from 1 to 30, so "@05" is
    // picture 4 and "@00" and "@31" stay text. A tag that names no picture closes the span before
    // it and is then kept as text: "[img:30]" gives an empty span and "[img:30]". An empty number
    // counts as 0. An http address disappears from the message, but an https one is kept as text.
    const BodyCase cases[] = {
        {u"hello", u"|hello"},
        {u"", u"|"},
        {u"ab[img:3]cd", u"|ab<3>|cd"},
        {u"[img:3]", u"|<3>|"},
        {u"[img:0]", u"|<0>|"},
        {u"[img:29]", u"|<29>|"},
        {u"[img:30]", u"||[img:30]"},
        {u"[img:134]", u"||[img:134]"},
        {u"[img:135]", u"||[img:135]"},
        {u"[img: 7]", u"|<7>|"},
        {u"[img: 7 ]x", u"|<7>|x"},
        {u"[img:]", u"|<0>|"},
        {u"[img:ab]", u"||[img:ab]"},
        {u"[img:-1]", u"||[img:-1]"},
        {u"[img:2.5]", u"||[img:2.5]"},
        {u"say [img:4", u"|say |[img:4"},
        {u"[img:", u"||[img:"},
        {u"[img:http://x.cn/a.png]after", u"||after"},
        {u"[img:https://x]y", u"||[img:https://x]y"},
        {u"a[img:1][img:2]b[img:99]c", u"|a<1>|<2>|b|[img:99]c"},
        {u"[img:5]]", u"|<5>|]"},
        {u"@05", u"|<4>|"},
        {u"@01x", u"|<0>|x"},
        {u"@30", u"|<29>|"},
        {u"@31", u"|@31"},
        {u"@00", u"|@00"},
        {u"@99", u"|@99"},
        {u"@ab", u"|@ab"},
        {u"end @", u"|end @"},
        {u"@5", u"|<4>|"},
        {u"mail a@b.c", u"|mail a@b.c"},
        {u"x@02y@03z", u"|x<1>|y<2>|z"},
        {u"中文[img:12]表情", u"|中文<12>|表情"},
    };
    for (const BodyCase& c : cases) {
        const QString msg = QString::fromUtf16(c.msg);
        EXPECT_EQ(body(msg), QString::fromUtf16(c.expected)) << "message: " << msg.toStdString();
    }
}

TEST(ChatRenderers, HeadNamesTheSender)
{
    // The three ways a sender is named: the user's own id gives 【我】, an id in the directory its
    // name, and any other id its digits.
    struct Case {
        quint32 from;
        QString name;
    } cases[] = {
        {kOwnId, QStringLiteral("【我】")},
        {801, QStringLiteral("小明")},
        {4242, QStringLiteral("4242")},  // has left the room
    };
    for (const Case& c : cases) {
        UserMsgRenderer r(c.from, QStringLiteral("hi"), kPrefix, directory());
        const ChatRuns runs = r.getMsgElementArray();
        // Fatal on purpose, since the lines below index the runs.
        ASSERT_GE(runs.size(), 3);
        EXPECT_EQ(runs[0], ChatRun::span(c.name, QStringLiteral("#5fff00"), 20));
        EXPECT_EQ(runs[1], ChatRun::span(QStringLiteral(" 说:"), QStringLiteral("#5fff00"), 20));
    }
}

TEST(ChatRenderers, WrongPrefixFindsNoPictures)
{
    // The message holds a tag and an @ code that would both be pictures under the right prefix.
    // Here four runs come out: the two of the head, an empty span, and the whole message unchanged
    // in one span.
    UserMsgRenderer r(801, QStringLiteral("[img:3]@05"), QStringLiteral("Other_emotionClass"), directory());
    const ChatRuns runs = r.getMsgElementArray();
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[2].text, QString());
    EXPECT_EQ(runs[3].text, QStringLiteral("[img:3]@05"));
}

TEST(ChatRenderers, SystemNoticeAndHelpLine)
{
    // A fixed time keeps the text predictable and, with single digits, shows the zero padding:
    // 9:05:03 becomes "09:05:03".
    SystemMsgRenderer notice(QStringLiteral("欢迎"), QTime(9, 5, 3));
    const ChatRuns runs = notice.getMsgElementArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0], ChatRun::span(QStringLiteral(" (09:05:03) "), QStringLiteral("#000000"), 0));
    EXPECT_EQ(runs[1], ChatRun::span(QStringLiteral("【系统消息：欢迎】"), QStringLiteral("#0000ff"), 0));
    EXPECT_EQ(SystemMsgRenderer(QString(), QTime(23, 59, 59)).getMsgElementArray()[0].text, QStringLiteral(" (23:59:59) "));

    // An empty help line still gives one run, not none.
    for (const QString& line : {QStringLiteral("1、如何开始直播？"), QString()}) {
        const ChatRuns help = SystemHelpMsgRenderer(line).getMsgElementArray();
        ASSERT_EQ(help.size(), 1);
        EXPECT_EQ(help[0], ChatRun::span(line, QStringLiteral("#000000"), 24));
    }
}

TEST(EmotionSet, Names)
{
    // Only the exact name matches: "07" is refused although 7 exists, as are the bare prefix, a
    // number outside 0 to 29 and a name without the full prefix.
    EXPECT_EQ(EmotionSet::find(kPrefix + u'0'), 0);
    EXPECT_EQ(EmotionSet::find(kPrefix + QStringLiteral("29")), 29);
    for (const QString& missing : {kPrefix + QStringLiteral("30"), kPrefix + QStringLiteral("07"), kPrefix,
                                   kPrefix + QStringLiteral("-1"), QStringLiteral("emotionClass3")})
        EXPECT_FALSE(EmotionSet::find(missing).has_value()) << missing.toStdString();
}

namespace {
// Three runs with the number in the text and in the picture, so a lost or misplaced message shows
// up. The remainder keeps the picture number within 0 to 29.
ChatRuns message(int n)
{
    return {ChatRun::span(QStringLiteral("m%1").arg(n), QStringLiteral("#FFFFFF"), 20),
            ChatRun::picture(n % 30, 40), ChatRun::span(QStringLiteral("t"), QStringLiteral("#FFFFFF"), 20)};
}
}  // namespace

TEST(ChatParagraphs, KeepsTheLatestTenMessagesAndOneEmptyParagraph)
{
    ChatParagraphModel view;
    // Even a new model has one row, the empty paragraph that stays at the end.
    ASSERT_EQ(view.rowCount(), 1);
    EXPECT_TRUE(view.paragraphs().front().isEmpty());

    view.addRuns(SystemMsgRenderer(QStringLiteral("welcome"), QTime(1, 2, 3)).getMsgElementArray());
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.plainText(0), QStringLiteral(" (01:02:03) 【系统消息：welcome】"));

    for (int n = 2; n <= 12; ++n) {  // with the welcome line: messages 1 to 12
        view.addRuns(message(n));
        // Each message adds a row until ten messages and the empty paragraph make 11: after n = 2
        // there are 3 rows, after n = 10 there are 11, and from then on the oldest is dropped for
        // each one added.
        EXPECT_EQ(view.rowCount(), std::min(n + 1, 11));
    }
    ASSERT_EQ(view.rowCount(), 11);
    for (int row = 0; row < 10; ++row) {
        // Of messages 1 to 12 the welcome line and m2 have gone, so row 0 holds m3 and row 9 holds
        // m12.
        const int n = row + 3;
        EXPECT_EQ(view.plainText(row), QStringLiteral("m%1<%2>t").arg(n).arg(n % 30));
        EXPECT_EQ(view.paragraphs()[row].size(), 3);  // one message stays in one paragraph
    }
    EXPECT_TRUE(view.paragraphs().back().isEmpty());
}

TEST(ChatParagraphs, LayoutPiecesBreakWhereTextMayWrap)
{
    // Covers each kind of run: Latin words, which break after a space that stays with its word; a
    // picture, one piece; Chinese text, which may break after each character; and an empty span,
    // which yields no piece.
    const ChatRuns runs{ChatRun::span(QStringLiteral("hello big world"), QStringLiteral("#FFFFFF"), 20),
                        ChatRun::picture(3, 40), ChatRun::span(QStringLiteral("你好"), QStringLiteral("#000000")),
                        ChatRun::span(QString(), QStringLiteral("#000000"))};
    const QVariantList pieces = layoutPieces(runs);
    QStringList texts;
    for (const QVariant& v : pieces) {
        const QVariantMap m = v.toMap();
        texts << (m.value(QStringLiteral("picture")).toBool() ? QStringLiteral("<pic>") : m.value(QStringLiteral("text")).toString());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("hello "), QStringLiteral("big "), QStringLiteral("world"),
                                  QStringLiteral("<pic>"), QStringLiteral("你"), QStringLiteral("好")}));
    EXPECT_EQ(pieces[0].toMap().value(QStringLiteral("fontSize")).toInt(), 20);
}

TEST(ChatParagraphs, OversizedParagraphsEndInOneWrappingBlock)
{
    ChatRuns runs;
    QString words;
    for (int i = 0; i < 50; ++i)
        words += QStringLiteral("w%1 ").arg(i);
    // Without a limit this makes 52 pieces: 50 words, the picture and the tail.
    runs << ChatRun::span(words, QStringLiteral("#FFFFFF"), 20) << ChatRun::picture(2, 40)
         << ChatRun::span(QStringLiteral("tail"), QStringLiteral("#FFFFFF"), 20);
    // When the pieces exceed max, the first max stay separate and the rest are joined in one
    // block, giving max + 1. With 10, words w0 to w9 stay and the block starts at "w10 ". With 50,
    // all words stay, and the picture falls into the block, where it is written as its tag
    // "[img:2]".
    struct Case {
        int max;
        int pieces;
        QString block;  // empty: no block
    } cases[] = {
        {400, 52, {}},
        {10, 11, QStringLiteral("w10 ") /* ... */},
        {50, 51, QStringLiteral("[img:2]tail")},
    };
    for (const Case& c : cases) {
        const QVariantList pieces = layoutPieces(runs, c.max);
        EXPECT_EQ(pieces.size(), c.pieces) << c.max;
        const QVariantMap last = pieces.back().toMap();
        EXPECT_EQ(last.value(QStringLiteral("block")).toBool(), !c.block.isEmpty()) << c.max;
        if (!c.block.isEmpty()) {
            EXPECT_TRUE(last.value(QStringLiteral("text")).toString().startsWith(c.block)) << c.max;
            // The block must reach the end of the message, so nothing is cut off by the limit.
            EXPECT_TRUE(last.value(QStringLiteral("text")).toString().endsWith(QStringLiteral("tail"))) << c.max;
        }
    }
}
