// ChatClass against the development back end, started as a process on free ports. A second
// user in the room is a plain net/ client.

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <vexilon/core/livevideoinfo.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>
#include <vexilon/session/chatclass.h>

#include "devserverprocess.h"
#include "sessiontestkit.h"

using namespace vexilon;
using namespace sessiontest;
using core::ChatActionEvent;
using core::CommandNotifyEvent;
using core::RoomChatMsgEvent;
using session::ChatClass;

namespace {

const QString kLogin = ChatActionEvent::ACTION_LIVELOGIN;
const QString kVideo = ChatActionEvent::ACTION_VIDEOLIVESTATUS;

// Gives the 32 lowercase hex digits of the MD5 hash. RawClient signs in with this form of the
// password, and the registration test expects the same form in pwdMD5(). Characters outside
// Latin-1 would be lost in the conversion, so test passwords stay ASCII.
QString md5Hex(const QString& latin1) {
    return QString::fromLatin1(
        QCryptographicHash::hash(latin1.toLatin1(), QCryptographicHash::Md5).toHex());
}

// Another user's client, written directly on net/.
struct RawClient {
    net::NetConnection nc;
    QStringList statuses;
    QList<std::pair<QString, amf0::Array>> calls;
    // Declared after nc and so destroyed before it: the shared object is connected through nc.
    std::unique_ptr<net::SharedObject> talk;

    RawClient() {
        // Both callbacks capture this, so the client must stay at one address for as long as nc
        // can call them.
        QObject::connect(&nc, &net::NetConnection::netStatus, &nc,
                         [this](const QString& code, const amf0::Value&) { statuses.append(code); });
        nc.setClient([this](const QString& method, const amf0::Array& args) {
            calls.append({method, args});
            return amf0::Value();
        });
    }
    // Signs in to the given room, which becomes the last part of the URL: room 42 gives
    // "MobileLiveRoom/42". True means only that a showLoginLiveMsg answer came, whatever its first
    // argument says; a caller that needs "success" checks that itself.
    bool enterRoom(const DevServerProcess& server, quint32 room, quint32 userid,
                   const QString& password) {
        nc.connectTo(server.rtmpUrl(QStringLiteral("MobileLiveRoom/%1").arg(room)),
                     {num(userid), str(md5Hex(password)), amf0::Value::boolean(true),
                      amf0::Value::boolean(true), str(QStringLiteral("PC"))});
        return waitUntil([&] { return !called(QStringLiteral("showLoginLiveMsg")).empty(); });
    }
    // Returns the arguments of the recorded calls to one method in order of arrival, so front() is
    // the earliest. The result is empty if there was none, which is what enterRoom() polls for.
    std::vector<amf0::Array> called(const QString& method) const {
        std::vector<amf0::Array> out;
        for (const auto& [m, args] : calls)
            if (m == method)
                out.push_back(args);
        return out;
    }
};

// One back end process serves the whole suite, while accounts are registered anew by each test.
// ChatClass is a single shared instance that outlives a test, so TearDown() has to sign it out;
// rec is new for every test.
class SessionDevServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new DevServerProcess;
        // The offered version and the update request show up again in the first test, which
        // expects them from serverVer() and bUpdate().
        if (!server->start(QStringLiteral(VEXILON_DEVSERVER_PATH),
                           {QStringLiteral("--offer-version"), QStringLiteral("1.3.0.0"),
                            QStringLiteral("--update-request")})) {
            // The output is printed before the delete because it goes with the object. The null
            // pointer then tells SetUp() to fail each test.
            qWarning("devserver did not start: %s", qPrintable(server->output()));
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure here skips the test body, so the tests can use server without checking it.
    void SetUp() override { ASSERT_NE(server, nullptr) << "the development back end did not start"; }
    void TearDown() override {
        chat->ChatLogout();
        spin(50);
    }

    // A new account through the session client; returns its ID (0 on failure).
    quint32 registerUser(const QString& password) {
        rec.clear();
        chat->setRegNewUser(server->rtmpUrl(QStringLiteral("MobileRegApp")), password);
        chat->regNewUser();
        // Waits for any answer, not just success, so a refusal is reported at once with its code
        // instead of running into the timeout. ADD_FAILURE is used because the ASSERT macros
        // cannot return a value.
        if (!waitUntil([&] { return !rec.actions.isEmpty(); })) {
            ADD_FAILURE() << "no answer to the registration";
            return 0;
        }
        if (!rec.hasAction(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_SUCCESS)) {
            ADD_FAILURE() << "registration answered " << rec.actions.first().code;
            return 0;
        }
        return chat->getRegUserInfo()->userid();
    }

    // Signs in to the user's own room: the ID serves both as account and as room number. The
    // success answer alone is not enough, since the tests go on to use room data that has to be
    // synchronised first.
    bool signIn(quint32 userid, const QString& password) {
        rec.clear();
        chat->setMyInfoPass(userid, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
        chat->ChatPassLogin(server->rtmpUrl(QStringLiteral("MobileLiveRoom")), userid);
        return waitUntil([&] {
            return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS) &&
                   chat->isRoomSynchronised();
        });
    }

    static DevServerProcess* server;
    Recorder rec;
    ChatClass* chat = ChatClass::getInstance();
};

DevServerProcess* SessionDevServer::server = nullptr;

TEST_F(SessionDevServer, RegisterSignInAndSeeTheRoom) {
    const quint32 id = registerUser(QStringLiteral("pw-one"));
    ASSERT_GT(id, 0u);
    EXPECT_EQ(chat->getRegUserInfo()->pwdMD5(), md5Hex(QStringLiteral("pw-one")));
    EXPECT_FALSE(chat->hasRegConnection());

    ASSERT_TRUE(signIn(id, QStringLiteral("pw-one")));
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    EXPECT_FALSE(chat->getMyInfo()->session().isEmpty());
    EXPECT_TRUE(chat->loginDate().isValid());
    // This pointer is kept and read again after the title change, so the later wait passes only if
    // this very record is updated.
    core::RoomTitleInfo* room = chat->getRoomInfo();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->serverVer(), QStringLiteral("1.3.0.0"));
    EXPECT_TRUE(room->bUpdate());
    EXPECT_FALSE(room->shareUrl().isEmpty());
    // The own entry arrives through the userlist object.
    ASSERT_TRUE(waitUntil([&] { return chat->getOnlineList()->count() >= 1; }));
    ASSERT_NE(chat->getUserInfo(id), nullptr);

    // Title changes come back through the title object and update the room in place.
    chat->setRoomTitle(QStringLiteral("今晚直播"), QStringLiteral("说明"));
    ASSERT_TRUE(waitUntil([&] { return room->title() == QStringLiteral("今晚直播"); }));
    // There is no wait of its own here: the description has to arrive together with the title.
    EXPECT_EQ(room->desribe(), QStringLiteral("说明"));

    // Going live and stopping come back through the videolist object.
    chat->applyLive(id, 1);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO); }));
    auto on = rec.records<core::LiveVideoInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO).last();
    EXPECT_EQ(on->userID(), id);
    EXPECT_EQ(on->videoID(), 1u);
    EXPECT_FALSE(on->old());
    chat->applyLive(id, 1);  // already on it
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR); }));
    chat->stopLive(id, 1);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kVideo, ChatActionEvent::VIDEOSTATUS_STOPVIDEO); }));
    auto off = rec.records<core::LiveVideoInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_STOPVIDEO).last();
    EXPECT_EQ(off->userID(), id);

    // A profile change is answered by modifyCallBack and the new name reaches the own record.
    auto profile = core::makeRecord<core::UserInfo>();
    // Starting from the current record means that only the name differs in what is sent.
    profile->copyFrom(*chat->getMyInfo());
    profile->setUsername(QStringLiteral("小明"));
    chat->setUserInfo(profile.data());
    ASSERT_TRUE(waitUntil([&] { return !rec.modifies.isEmpty(); }));
    EXPECT_EQ(rec.modifies.first()._tag, 100u);
    // The name is waited for separately, as the answer does not have to arrive together with the
    // updated record.
    EXPECT_TRUE(waitUntil([&] { return chat->getMyInfo()->username() == QStringLiteral("小明"); }));
}

// User a signs in through ChatClass to the room that carries a's own ID, and b joins that room
// through RawClient. The parts follow one another on the same two connections, with rec cleared
// before each so that earlier lines do not count.
TEST_F(SessionDevServer, ChatWithASecondUser) {
    const quint32 a = registerUser(QStringLiteral("alpha"));
    const quint32 b = registerUser(QStringLiteral("bravo"));
    ASSERT_GT(a, 0u);
    ASSERT_GT(b, 0u);
    ASSERT_TRUE(signIn(a, QStringLiteral("alpha")));

    RawClient other;
    ASSERT_TRUE(other.enterRoom(*server, a, b, QStringLiteral("bravo")));
    other.talk = std::make_unique<net::SharedObject>(QStringLiteral("talk"));
    ASSERT_TRUE(other.talk->connectTo(&other.nc));
    // Seeing b listed here also gives the last check its meaning, where the same lookup must
    // return null after b has left.
    ASSERT_TRUE(waitUntil([&] { return chat->getUserInfo(b) != nullptr; }));

    // The other user's line reaches us once.
    rec.clear();
    auto line = core::makeRecord<core::ChatMessage>();
    line->setUserid(b);
    line->setNickname(QStringLiteral("bravo"));
    line->setMsg(QStringLiteral("hi [img:2]"));
    other.nc.call(QStringLiteral("sendMsg"), {net::toAmf(line->fields())});
    ASSERT_TRUE(waitUntil([&] { return !rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).isEmpty(); }));
    EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).first()._msg_Object->msg(),
              QStringLiteral("hi [img:2]"));

    // Ours is echoed, reaches the other user, and does not come back a second time.
    rec.clear();
    auto mine = core::makeRecord<core::ChatMessage>();
    mine->setUserid(a);
    mine->setMsg(QStringLiteral("hello"));
    chat->sendChatMessage(mine);
    // Checked without waiting: the echo has to be recorded by the time sendChatMessage() returns.
    ASSERT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_ECHO).size(), 1);
    ASSERT_TRUE(waitUntil([&] {
        // The slot may still be empty or hold an older line, so the poll goes on until the text
        // matches. A missing "_msg" is replaced by a default value to give textOf() something to
        // read.
        const amf0::Value m = other.talk->slot(QStringLiteral("msgList"));
        return m.isObjectLike() && textOf(m.get("_msg") ? *m.get("_msg") : amf0::Value()) == QStringLiteral("hello");
    }));
    // That nothing arrives can only be seen by letting time pass, so this wait has no condition.
    spin(200);
    EXPECT_TRUE(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).isEmpty());

    // A private line to us comes through privateMsgShow.
    rec.clear();
    auto whisper = core::makeRecord<core::ChatMessage>();
    whisper->setUserid(b);
    // The recipient and the private flag set this line apart; it is sent with the same sendMsg
    // call and is recorded under the same event type as a public one.
    whisper->setAccecpUserid(a);
    whisper->setIsprivatetalk(true);
    whisper->setMsg(QStringLiteral("psst"));
    other.nc.call(QStringLiteral("sendMsg"), {net::toAmf(whisper->fields())});
    ASSERT_TRUE(waitUntil([&] { return !rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).isEmpty(); }));
    const auto got = rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).first()._msg_Object;
    EXPECT_EQ(got->msg(), QStringLiteral("psst"));
    EXPECT_TRUE(got->isprivatetalk());

    // The other user leaves: a leave notice with the name, then the entry goes.
    rec.clear();
    other.nc.close();
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(ChatActionEvent::ACTION_USERSTATUS, ChatActionEvent::USERSTATUS_LEAVE); }));
    auto left = rec.records<core::UserInfo>(ChatActionEvent::ACTION_USERSTATUS, ChatActionEvent::USERSTATUS_LEAVE).first();
    EXPECT_EQ(left->userid(), b);
    EXPECT_TRUE(waitUntil([&] { return chat->getUserInfo(b) == nullptr; }));
}

// Covers two refusals that reach the screen differently: a wrong password as a notice text, an
// account already in the room as a sign-in action.
TEST_F(SessionDevServer, RefusedSignIns) {
    const quint32 id = registerUser(QStringLiteral("charlie"));
    ASSERT_GT(id, 0u);

    // A wrong password: the room server rejects the connection and says why.
    rec.clear();
    // The ID is a registered one, so only the password can be the reason for the refusal.
    chat->setMyInfoPass(id, QStringLiteral("wrong"), QStringLiteral("1.1.0.0"), QStringLiteral("IOS"));
    chat->ChatPassLogin(server->rtmpUrl(QStringLiteral("MobileLiveRoom")), id);
    ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); }));
    EXPECT_EQ(rec.notices.first(), QStringLiteral("用户ID或密码错误,请重新输入"));
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
    // Signs out so that nothing of the refused attempt is left for the second half.
    chat->ChatLogout();

    // Already in the room from elsewhere: "exist", and the connection is given up.
    RawClient elsewhere;
    ASSERT_TRUE(elsewhere.enterRoom(*server, id, id, QStringLiteral("charlie")));
    // enterRoom() accepts any answer, so success is checked here; unless this client is really in
    // the room, "exist" could not be expected below.
    ASSERT_EQ(textOf(elsewhere.called(QStringLiteral("showLoginLiveMsg")).front().at(0)),
              QStringLiteral("success"));
    rec.clear();
    chat->setMyInfoPass(id, QStringLiteral("charlie"), QStringLiteral("1.1.0.0"), QStringLiteral("IOS"));
    chat->ChatPassLogin(server->rtmpUrl(QStringLiteral("MobileLiveRoom")), id);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_EXIST); }));
    EXPECT_FALSE(chat->hasRoomConnection());
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
    // Giving up the connection after "exist" must not produce a notice as well, so one is given
    // time to turn up.
    spin(100);
    EXPECT_TRUE(rec.notices.isEmpty());
}

}  // namespace

int main(int argc, char** argv) { return sessiontest::runTests(argc, argv); }
