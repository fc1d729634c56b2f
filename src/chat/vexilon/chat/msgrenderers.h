#pragma once
// Turning one chat message or notice into runs: UserMsgRenderer (room chat lines, with the
// "[img:N]" and "@NN" emoticon markup), SystemMsgRenderer (notices with the time of day) and
// SystemHelpMsgRenderer (help lines).
#include <vexilon/chat/chatrun.h>

#include <QString>
#include <QTime>
#include <functional>
#include <optional>

namespace vexilon::chat {

// What the user renderer needs from the session: the own ID and names from the online list.
struct UserDirectory {
    std::function<quint32()> ownUserId;
    // The nickname of an online user, or none when the ID is not in the online list.
    std::function<std::optional<QString>(quint32)> userName;
};

class UserMsgRenderer {
public:
    static constexpr int FONT_SIZE = 20;
    static constexpr int EMOTIONCOUNT = 134;
    static QString dividerStr() { return QStringLiteral("[img:"); }
    static QString talvoDivider() { return QStringLiteral("@"); }

    struct Piece {
        enum class Kind { Text, Emotion, Link };
        Kind kind = Kind::Text;
        QString text;  // text, or the link address
        int emotion = -1;
        bool operator==(const Piece&) const = default;
    };

    UserMsgRenderer(quint32 userid, QString msg, QString emotionClassName, UserDirectory directory);

    ChatRuns getMsgElementArray();

    // The two parsing steps, open for the paragraph tests.
    QString talvoCovert(const QString& text) const;
    QList<Piece> splitString(const QString& text) const;

private:
    bool hasEmotion(qint64 number) const;
    ChatRuns createMsgHead() const;

    quint32 userid_;
    QString msg_;
    QString emotionClassName_;
    UserDirectory directory_;
    QList<Piece> sendTxtArr_;
    ChatRuns textFlowElementArray_;
};

class SystemMsgRenderer {
public:
    explicit SystemMsgRenderer(QString msg, QTime now = QTime::currentTime());
    ChatRuns getMsgElementArray();

private:
    QString msg_;
    QTime now_;
    ChatRuns textFlowElementArray_;
};

class SystemHelpMsgRenderer {
public:
    explicit SystemHelpMsgRenderer(QString msg);
    ChatRuns getMsgElementArray();

private:
    QString msg_;
    ChatRuns textFlowElementArray_;
};

// Reads an emoticon code: blanks around it are ignored, an empty code is 0; anything but
// decimal digits is not a number.
std::optional<qint64> readEmotionNumber(const QString& code);

}  // namespace vexilon::chat
