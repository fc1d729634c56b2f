// ChatClass's rule for each code of a shared-object synchronisation, with several changes in
// one message (as a room server may send them), from a scripted room server.

#include <gtest/gtest.h>

#include <vexilon/session/chatclass.h>

#include "hostileroom.h"
#include "sessiontestkit.h"

using namespace vexilon;
using namespace sessiontest;
using core::ChatActionEvent;
using core::ChatStringMsg;
using core::RoomChatMsgEvent;
using rtmp::SharedObjectEvent;
using session::ChatClass;
using Events = rtmp::SharedObjectEvents;

namespace {

const QString kLogin = ChatActionEvent::ACTION_LIVELOGIN;

amf0::Value line(quint32 from, qint64 msAfterSignIn) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000000LL + msAfterSignIn, Qt::UTC);
    return amf0::Value::object({{"_userid", amf0::Value::number(from)},
                                {"_msg", amf0::Value::string("hello")},
                                {"_time", amf0::Value::date(double(t.toMSecsSinceEpoch()))}});
}

amf0::Value record(std::initializer_list<std::pair<const char*, double>> numbers) {
    amf0::Value o = amf0::Value::object();
    for (const auto& [k, v] : numbers)
        o.set(k, amf0::Value::number(v));
    return o;
}

class SessionSync : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.listening()); }
    void TearDown() override {
        chat->ChatLogout();
        spin(20);
    }
    bool signIn() {
        chat->setMyInfoPass(800, QStringLiteral("secret"));
        chat->ChatPassLogin(room.roomUrl(), 800);
        return waitUntil([&] {
            return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS) && chat->isRoomSynchronised();
        });
    }
    // Sends the messages, then a marker after them, and waits for the marker.
    void play(const QString& object, const std::vector<Events>& messages) {
        for (const Events& events : messages)
            HostileRoom::send(*room.last(), object, events);
        const QString marker = QStringLiteral("marker%1").arg(++markers_);
        room.last()->command({"commandNotifyMsg", 0, amf0::Value::null(),
                              {amf0::Value::strictArray({amf0::Value::string(marker.toStdString())})}});
        ASSERT_TRUE(waitUntil([&] { return rec.notices.contains(marker); }));
    }
    int listCount() { return chat->getOnlineList()->count(); }

    HostileRoom room;
    Recorder rec;
    ChatClass* chat = ChatClass::getInstance();
    int markers_ = 0;
};

}  // namespace

// The talk object skips the rest of a list after the own line, and after a change or a
// success while msgList is absent. A "clear" later in the list is the witness: it would
// report ROOM_CHAT_CONNECTED.
TEST_F(SessionSync, TalkSkipsTheRestOfTheListWhereItSays) {
    const struct {
        const char* what;
        Events events;
        int connected;
        int shown;
    } cases[] = {
        {"own line first", {SharedObjectEvent::change("msgList", line(800, 5)), SharedObjectEvent::clear(),
                            SharedObjectEvent::change("msgList", line(800, 5))}, 0, 0},
        {"change with msgList absent", {SharedObjectEvent::change("other", amf0::Value::number(1)),
                                        SharedObjectEvent::clear()}, 0, 0},
        {"success with msgList absent", {SharedObjectEvent::success("other"), SharedObjectEvent::clear()}, 0, 0},
        // The witness itself: another's line is shown at every change that reads it.
        {"another's line", {SharedObjectEvent::change("msgList", line(900, 5)), SharedObjectEvent::clear(),
                            SharedObjectEvent::change("msgList", line(900, 5))}, 1, 2},
    };
    ASSERT_TRUE(signIn());
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        rec.clear();
        play(QStringLiteral("talk"), {tc.events});
        EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_CONNECTED).size(), tc.connected);
        EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).size(), tc.shown);
    }
}

// Only "change" acts on the title, gps and videolist objects; the userlist acts on "change"
// and "delete". A change whose slot was removed in the same message (or holds no record) is
// skipped, never read as a record of defaults.
TEST_F(SessionSync, OnlyTheCodesThatActDoSomething) {
    ASSERT_TRUE(signIn());
    // What each object holds before: a title, a location, user 700, video slot 2.
    play(QStringLiteral("title"), {{SharedObjectEvent::change("t", amf0::Value::object({{"title", amf0::Value::string("T")}}))}});
    play(QStringLiteral("gps"), {{SharedObjectEvent::change("g", record({{"userid", 900}}))}});
    play(QStringLiteral("userlist"), {{HostileRoom::userChange(700)}});
    play(QStringLiteral("videolist"), {{SharedObjectEvent::change("2", record({{"userid", 900}, {"opuserid", 900}}))}});
    ASSERT_EQ(listCount(), 1);

    const struct {
        const char* what;
        QString object;
        Events events;
    } cases[] = {
        {"title clear, success, delete", QStringLiteral("title"),
         {SharedObjectEvent::success("t"), SharedObjectEvent::remove("t"), SharedObjectEvent::clear()}},
        {"gps clear, success, delete", QStringLiteral("gps"),
         {SharedObjectEvent::success("g"), SharedObjectEvent::remove("g"), SharedObjectEvent::clear()}},
        {"videolist clear, success, delete", QStringLiteral("videolist"),
         {SharedObjectEvent::success("2"), SharedObjectEvent::remove("2"), SharedObjectEvent::clear()}},
        {"userlist clear, success, delete of an unlisted user", QStringLiteral("userlist"),
         {SharedObjectEvent::clear(), SharedObjectEvent::success("700"), SharedObjectEvent::remove("4242")}},
        {"title change then delete", QStringLiteral("title"),
         {SharedObjectEvent::change("u", amf0::Value::object({{"title", amf0::Value::string("U")}})),
          SharedObjectEvent::remove("u")}},
        {"gps change then delete", QStringLiteral("gps"),
         {SharedObjectEvent::change("h", record({{"userid", 901}})), SharedObjectEvent::remove("h")}},
        {"videolist change then delete", QStringLiteral("videolist"),
         {SharedObjectEvent::change("1", record({{"userid", 800}, {"opuserid", 800}})), SharedObjectEvent::remove("1")}},
        {"videolist change to no record", QStringLiteral("videolist"),
         {SharedObjectEvent::change("3", amf0::Value::strictArray({}))}},
        {"userlist change then delete", QStringLiteral("userlist"),
         {HostileRoom::userChange(701), SharedObjectEvent::remove("701")}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        rec.clear();
        play(tc.object, {tc.events});
        EXPECT_TRUE(rec.actions.isEmpty());
        EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_GIVE_UP_MIC), 0);
        EXPECT_EQ(listCount(), 1);
        EXPECT_NE(chat->getUserInfo(700), nullptr);
        EXPECT_EQ(chat->getUserInfo(0), nullptr);
        EXPECT_EQ(chat->getRoomInfo()->title(), QStringLiteral("T"));
    }
    // And the codes that act do: the userlist's delete takes the user away.
    play(QStringLiteral("userlist"), {{SharedObjectEvent::remove("700")}});
    EXPECT_EQ(listCount(), 0);
}

TEST_F(SessionSync, ChatWaitsForTheTalkObjectToBeConnected) {
    room.unanswered = {QStringLiteral("talk")};
    chat->setMyInfoPass(800, QStringLiteral("secret"));
    chat->ChatPassLogin(room.roomUrl(), 800);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS); }));
    spin(50);
    rec.clear();
    auto msg = core::makeRecord<core::ChatMessage>();
    msg->setMsg(QStringLiteral("too early"));
    chat->sendChatMessage(msg);
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_NOT_CONNECTED), 1);
    EXPECT_TRUE(rec.chats.isEmpty());
    play(QStringLiteral("gps"), {});
    for (const auto& c : room.commands)
        EXPECT_NE(c.name, "sendMsg");
}

int main(int argc, char** argv) { return sessiontest::runTests(argc, argv); }
