/*
 * Links the chat events of a room to the paragraph model and sends the user's own input. After
 * addListenter, room messages and session notes are rendered to runs, added to txtVd_ and followed
 * by scrollBottom. In the other direction, typed text and picked emoticons become a ChatMessage
 * handed to ChatClass. Sending writes nothing to txtVd_ itself; lines get there through the event
 * handlers.
 */
#include <vexilon/chat/emotionset.h>
#include <vexilon/chat/roomchat.h>

#include <vexilon/core/chatmessage.h>
#include <vexilon/core/chatstringmsg.h>
#include <vexilon/core/emotionselectevent.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/session/chatclass.h>

#include <QDateTime>

namespace vexilon::chat {

using core::ChatMessage;
using core::EmotionSelectEvent;
using core::RoomChatMsgEvent;
using session::ChatClass;

RoomChat::RoomChat(QObject* parent)
    : QObject(parent), txtVd_(new ChatParagraphModel(this)),
      emotionClassName_(QStringLiteral("EmotionsPanel_emotionClass"))
{
}

void RoomChat::setEmotionClassName(const QString& name)
{
    if (name == emotionClassName_)
        return;
    emotionClassName_ = name;
    emit emotionClassNameChanged();
}

void RoomChat::addListenter()
{
    RoomChatMsgEvent::RoomChatMsgDispatcher().subscribe(this, &RoomChat::roomChatMsgHander);
    EmotionSelectEvent::emotionSelectDispatcher().subscribe(this, &RoomChat::selectEmotionHandler);
    core::ChatStringMsg::ChatStringMsgDispatcher().subscribe(this, &RoomChat::sessionNoteHandler);
    // The flag guards only the signal, which is emitted on a real change; the subscribe calls
    // above run each time.
    if (!subscribed_) {
        subscribed_ = true;
        emit subscribedChanged();
    }
}

void RoomChat::removeListener()
{
    // Mirrors addListenter handler by handler, so a subscription added there needs its counterpart
    // here.
    RoomChatMsgEvent::RoomChatMsgDispatcher().unsubscribe(this, &RoomChat::roomChatMsgHander);
    EmotionSelectEvent::emotionSelectDispatcher().unsubscribe(this, &RoomChat::selectEmotionHandler);
    core::ChatStringMsg::ChatStringMsgDispatcher().unsubscribe(this, &RoomChat::sessionNoteHandler);
    if (subscribed_) {
        subscribed_ = false;
        emit subscribedChanged();
    }
}

void RoomChat::roomChatMsgHander(const RoomChatMsgEvent& event)
{
    // Both message types take the same path. disPlayMsg tests for a null record itself, while the
    // notice branch must do so before it calls msg().
    if (event._msg_Type == RoomChatMsgEvent::ROOM_CHAT_ECHO || event._msg_Type == RoomChatMsgEvent::ROOM_CHAT_MSG)
        disPlayMsg(event._msg_Object.data());
    else if (event._msg_Type == RoomChatMsgEvent::ROOM_CHAT_NOTICE && event._msg_Object)
        disSystemMsgHander(event._msg_Object->msg());
}

void RoomChat::sessionNoteHandler(const core::ChatStringMsg& event)
{
    if (event._msg_Type == core::ChatStringMsg::TYPE_REFUSAL)
        disSystemMsgHander(event._msg_String);
}

UserDirectory RoomChat::sessionDirectory()
{
    // The lookups query ChatClass when a message head is built, so the name is the one known at
    // that moment. nullopt for an unknown user makes the renderer show the number.
    return {[] { return ChatClass::getInstance()->getMyInfo()->userid(); },
            [](quint32 id) -> std::optional<QString> {
                const QSharedPointer<core::UserInfo> user = ChatClass::getInstance()->userInfo(id);
                if (!user)
                    return std::nullopt;
                return user->username();
            }};
}

void RoomChat::disPlayMsg(ChatMessage* msg)
{
    if (!msg)
        return;
    // The class name is read for each message, so changing it affects later messages and not the
    // paragraphs already stored.
    UserMsgRenderer renderer(msg->userid(), msg->msg(), emotionClassName_, sessionDirectory());
    txtVd_->addRuns(renderer.getMsgElementArray());
    emit scrollBottom();
}

void RoomChat::disSystemMsgHander(const QString& text)
{
    SystemMsgRenderer renderer(text);
    txtVd_->addRuns(renderer.getMsgElementArray());
    emit scrollBottom();
}

QSharedPointer<ChatMessage> RoomChat::makeMessage(const QString& text)
{
    auto msg = core::makeRecord<ChatMessage>();
    msg->setUserid(ChatClass::getInstance()->getMyInfo()->userid());
    msg->setTime(QDateTime::currentDateTime());
    msg->setMsg(text);
    msg->setAccecpUserid(0);
    msg->setIsprivatetalk(false);
    msg->setFontSize(SEND_FONT_SIZE);
    msg->setFontColor(SEND_FONT_COLOR);
    return msg;
}

void RoomChat::chatSendHandle(const QString& text)
{
    ChatClass::getInstance()->sendChatMessage(makeMessage(text));
}

void RoomChat::selectEmotionHandler(const EmotionSelectEvent& event)
{
    // A pick goes out at once as a message of its own: number 5 is sent as "[img:5]".
    ChatClass::getInstance()->sendChatMessage(
        makeMessage(QStringLiteral("[img:") + QString::number(event._emotionID) + u']'));
}

}  // namespace vexilon::chat
