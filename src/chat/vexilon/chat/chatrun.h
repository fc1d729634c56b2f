#pragma once
// One rich-text run of a chat paragraph: a styled text span or an inline emoticon picture.
#include <QList>
#include <QString>
#include <QVariantMap>

namespace vexilon::chat {

struct ChatRun {
    enum class Kind { Span, Picture };

    Kind kind = Kind::Span;
    QString text;        // span text
    QString color;       // "#RRGGBB", spans only
    int fontSize = 0;    // points; 0 takes the view's own size
    int emotionId = -1;  // pictures only: number in the emoticon set
    int width = 0;       // pictures only, points
    int height = 0;

    static ChatRun span(QString text, QString color, int fontSize = 0)
    {
        ChatRun r;
        r.text = std::move(text);
        r.color = std::move(color);
        r.fontSize = fontSize;
        return r;
    }
    static ChatRun picture(int emotionId, int size)
    {
        ChatRun r;
        r.kind = Kind::Picture;
        r.emotionId = emotionId;
        r.width = size;
        r.height = size;
        return r;
    }

    bool isPicture() const { return kind == Kind::Picture; }
    bool operator==(const ChatRun&) const = default;

    // The form QML delegates read: {picture, text, color, fontSize, emotionid, width, height}.
    QVariantMap toVariant() const;
};

using ChatRuns = QList<ChatRun>;

}  // namespace vexilon::chat
