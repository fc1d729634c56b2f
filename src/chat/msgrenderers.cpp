/*
 * Turns user, system and help messages into styled runs for a chat paragraph. For a user message,
 * talvoCovert first rewrites one emoticon notation into the form closed by a bracket, splitString
 * cuts the text at that form, and getMsgElementArray puts the speaker in front and maps the pieces
 * to runs. A code that names no emoticon stays in the text as typed. The other messages skip the
 * parsing and use fixed colours.
 */
#include <vexilon/chat/emotionset.h>
#include <vexilon/chat/msgrenderers.h>

namespace vexilon::chat {

// "12" gives 12, "007" gives 7 and a blank code gives 0. Any other character, a sign included,
// gives nullopt, which lets splitString go on to test the code for a link.
std::optional<qint64> readEmotionNumber(const QString& code)
{
    const QString t = code.trimmed();
    if (t.isEmpty())
        return 0;
    qint64 n = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
        if (n > 1'000'000'000)  // far above any emoticon number; stop before overflow
            n = 1'000'000'000;
    }
    return n;
}

UserMsgRenderer::UserMsgRenderer(quint32 userid, QString msg, QString emotionClassName,
                                 UserDirectory directory)
    : userid_(userid), msg_(std::move(msg)), emotionClassName_(std::move(emotionClassName)),
      directory_(std::move(directory))
{
}

bool UserMsgRenderer::hasEmotion(qint64 number) const
{
    if (number < 0)
        return false;
    // The lookup is by full name, so emotionClassName_ has to agree with the prefix of the set for
    // a code to become a picture. QString::number writes no leading zeros, which find would
    // reject.
    return EmotionSet::find(emotionClassName_ + QString::number(number)).has_value();
}

QString UserMsgRenderer::talvoCovert(const QString& text) const
{
    const QStringList parts = text.split(talvoDivider());
    QString out = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& piece = parts[i];
        // This notation counts from 1 and the set from 0: "05" becomes number 4. "00" gives -1,
        // which hasEmotion turns down, so the text is kept. A lone digit is accepted only when
        // nothing follows it in the piece.
        const QString head = piece.left(2);
        bool digits = !head.isEmpty();
        for (QChar c : head)
            digits = digits && c >= u'0' && c <= u'9';
        if (digits && hasEmotion(head.toInt() - 1)) {
            out += dividerStr() + QString::number(head.toInt() - 1) + u']' + piece.mid(2);
        } else {
            // split took the divider away, so it is put back to restore the text.
            out += talvoDivider() + piece;
        }
    }
    return out;
}

QList<UserMsgRenderer::Piece> UserMsgRenderer::splitString(const QString& text) const
{
    const QString divider = dividerStr();
    const QStringList parts = text.split(divider);
    // The first part precedes any divider and can be empty; each later part begins just after one.
    QList<Piece> pieces{Piece{Piece::Kind::Text, parts.front(), -1}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& piece = parts[i];
        const qsizetype close = piece.indexOf(u']');
        if (close < 0) {
            pieces.append({Piece::Kind::Text, divider + piece, -1});
            continue;
        }
        const QString code = piece.left(close);
        const QString tail = piece.mid(close + 1);
        if (const auto n = readEmotionNumber(code)) {
            // For a known number only the text behind the bracket remains: code 3 followed by "
            // hi" gives an Emotion piece 3 and a Text piece " hi".
            if (*n <= EMOTIONCOUNT && hasEmotion(*n)) {
                pieces.append({Piece::Kind::Emotion, {}, int(*n)});
                pieces.append({Piece::Kind::Text, tail, -1});
            } else {
                pieces.append({Piece::Kind::Text, divider + piece, -1});
            }
        } else if (code.startsWith(QStringLiteral("http://"))) {
            pieces.append({Piece::Kind::Link, code, -1});
            pieces.append({Piece::Kind::Text, tail, -1});
        } else {
            pieces.append({Piece::Kind::Text, divider + piece, -1});
        }
    }
    return pieces;
}

ChatRuns UserMsgRenderer::createMsgHead() const
{
    static const QString headColor = QStringLiteral("#5fff00");
    QString name;
    // Both callbacks may be unset. Without ownUserId no speaker is shown as the user, and without
    // userName, or when it finds nobody, the number stands in for the name.
    if (directory_.ownUserId && userid_ == directory_.ownUserId()) {
        name = QStringLiteral("【我】");
    } else {
        std::optional<QString> found;
        if (directory_.userName)
            found = directory_.userName(userid_);
        name = found ? *found : QString::number(userid_);
    }
    return {ChatRun::span(name, headColor, FONT_SIZE),
            ChatRun::span(QStringLiteral(" 说:"), headColor, FONT_SIZE)};
}

ChatRuns UserMsgRenderer::getMsgElementArray()
{
    // The conversion has to run before the split, because splitString recognises only the bracket
    // form.
    sendTxtArr_ = splitString(talvoCovert(msg_));
    textFlowElementArray_ = createMsgHead();
    for (const Piece& p : std::as_const(sendTxtArr_)) {
        switch (p.kind) {
        case Piece::Kind::Text:
            textFlowElementArray_.append(ChatRun::span(p.text, QStringLiteral("#FFFFFF"), FONT_SIZE));
            break;
        case Piece::Kind::Emotion:
            textFlowElementArray_.append(ChatRun::picture(p.emotion, 2 * FONT_SIZE));
            break;
        case Piece::Kind::Link:
            break;  // recognised, shown as nothing
        }
    }
    return textFlowElementArray_;
}

SystemMsgRenderer::SystemMsgRenderer(QString msg, QTime now) : msg_(std::move(msg)), now_(now) {}

ChatRuns SystemMsgRenderer::getMsgElementArray()
{
    // now_ is fixed at construction, so calling this again gives the same time.
    const QString time = QStringLiteral(" (") + now_.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(") ");
    textFlowElementArray_ = {
        ChatRun::span(time, QStringLiteral("#000000")),
        ChatRun::span(QStringLiteral("【系统消息：") + msg_ + QStringLiteral("】"), QStringLiteral("#0000ff")),
    };
    return textFlowElementArray_;
}

SystemHelpMsgRenderer::SystemHelpMsgRenderer(QString msg) : msg_(std::move(msg)) {}

ChatRuns SystemHelpMsgRenderer::getMsgElementArray()
{
    textFlowElementArray_ = {ChatRun::span(msg_, QStringLiteral("#000000"), 24)};
    return textFlowElementArray_;
}

}  // namespace vexilon::chat
