// The room chat shows the session client's texts for the user as system notices, only while
// it is subscribed, and never its event words.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/chatstringmsg.h>

using namespace vexilon;
using core::ChatStringMsg;

TEST(RoomChatNotes, RefusalTextsShowAsSystemNoticesWhileSubscribed) {
    chat::RoomChat room;
    auto send = [](quint32 type, const QString& text) {
        ChatStringMsg::ChatStringMsgDispatcher().send(ChatStringMsg(type, text));
    };
    const int start = room.txtVd()->rowCount();
    send(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_BACKLOGGED);
    EXPECT_EQ(room.txtVd()->rowCount(), start);  // not subscribed yet

    room.addListenter();
    send(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_BACKLOGGED);
    ASSERT_EQ(room.txtVd()->rowCount(), start + 1);
    // The model keeps an empty paragraph last: the newest message is the one before it.
    EXPECT_TRUE(room.txtVd()->plainText(start - 1).contains(ChatStringMsg::CHAT_BACKLOGGED));
    send(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_LEAVE_ROOM);
    EXPECT_EQ(room.txtVd()->rowCount(), start + 1);

    room.removeListener();
    send(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::ONLINE_LIST_FULL);
    EXPECT_EQ(room.txtVd()->rowCount(), start + 1);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
