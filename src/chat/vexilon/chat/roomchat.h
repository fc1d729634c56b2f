#pragma once
// The room chat of the broadcast screen: the chat view's paragraphs (txt_vd), showing room
// messages and system notices through the renderers, and sending typed lines and emoticons.
// The broadcast screen subscribes it (addListenter) at its creation and drops it on leaving.
#include <vexilon/chat/chatparagraphs.h>
#include <vexilon/chat/msgrenderers.h>
#include <vexilon/core/chatmessage.h>

#include <QObject>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
struct RoomChatMsgEvent;
struct EmotionSelectEvent;
struct ChatStringMsg;
}  // namespace vexilon::core

namespace vexilon::chat {

class RoomChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexilon::chat::ChatParagraphModel* txt_vd READ txtVd CONSTANT)
    Q_PROPERTY(QString emotionClassName READ emotionClassName WRITE setEmotionClassName NOTIFY emotionClassNameChanged)
    Q_PROPERTY(bool subscribed READ subscribed NOTIFY subscribedChanged)
public:
    static constexpr quint32 CHAT_MAXLINE = ChatParagraphModel::CHAT_MAXLINE;
    static constexpr quint32 SEND_FONT_SIZE = 12;
    static constexpr quint32 SEND_FONT_COLOR = 16711680;  // FF0000

    explicit RoomChat(QObject* parent = nullptr);

    ChatParagraphModel* txtVd() const { return txtVd_; }
    QString emotionClassName() const { return emotionClassName_; }
    void setEmotionClassName(const QString& name);
    bool subscribed() const { return subscribed_; }

    // Subscribes roomChatMsgHander, selectEmotionHandler and sessionNoteHandler / drops them.
    Q_INVOKABLE void addListenter();
    Q_INVOKABLE void removeListener();

    void roomChatMsgHander(const vexilon::core::RoomChatMsgEvent& event);
    void selectEmotionHandler(const vexilon::core::EmotionSelectEvent& event);
    // The session client's texts for the user (a refused line, a room past its limits)
    // show as system notices; its event words do not.
    void sessionNoteHandler(const vexilon::core::ChatStringMsg& event);

    Q_INVOKABLE void disPlayMsg(vexilon::core::ChatMessage* msg);
    Q_INVOKABLE void disSystemMsgHander(const QString& text);
    // The send button: sends `text` exactly as typed (also when empty). The caller empties
    // the input afterwards.
    Q_INVOKABLE void chatSendHandle(const QString& text);

    // A message from the own user to the whole room, as the send bar makes it.
    static QSharedPointer<core::ChatMessage> makeMessage(const QString& text);
    // The session client as the user renderer sees it.
    static UserDirectory sessionDirectory();

signals:
    void emotionClassNameChanged();
    void subscribedChanged();
    // After each shown message: the view lays itself out and scrolls to the bottom.
    void scrollBottom();

private:
    ChatParagraphModel* txtVd_;
    QString emotionClassName_;
    bool subscribed_ = false;
};

}  // namespace vexilon::chat
