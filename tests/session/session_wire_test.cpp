// ChatClass against a scripted room server on the server side of net/: exact answers,
// timing and malformed input.

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>

#include <vexilon/core/errorinfo.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/msgconverinstance.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/session/chatclass.h>
#include <vexilon_config.h>

#include "sessiontestkit.h"

using namespace vexilon;
using namespace sessiontest;
using core::ChatActionEvent;
using core::ChatStringMsg;
using core::CommandNotifyEvent;
using core::RoomChatMsgEvent;
using session::ChatClass;

namespace {

// These constants hold the kinds under which the recorder is searched. An event is found by kind
// and code together, since the codes are small numbers whose meaning depends on the kind.
const QString kLogin = ChatActionEvent::ACTION_LIVELOGIN;
const QString kVideo = ChatActionEvent::ACTION_VIDEOLIVESTATUS;
const QString kReg = ChatActionEvent::ACTION_REGSTATUS;

// Gives the digest as lower-case hex digits, the form the sign-in and registration tests expect as
// a connect argument. The text goes through Latin-1 first, so expected values are only meaningful
// for passwords made of Latin-1 characters.
QString md5Hex(const QString& latin1) {
    return QString::fromLatin1(
        QCryptographicHash::hash(latin1.toLatin1(), QCryptographicHash::Md5).toHex());
}

// A port on which nothing listens.
quint16 closedPort() {
    // Listening on port 0 lets the system choose a free port. The number has to be read before
    // close(), because a server that is not listening reports port 0. After the close, a
    // connection to that port is refused as long as no other program takes it in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Builds a chat line in the shape the room server sends, with twelve properties. The key
// _accecpUserid is spelled this way on the wire and must stay so. The time argument matters most,
// because a line is shown or dropped by comparing it with the sign-in time; the nickname follows
// from the sender, so 900 gives n900.
amf0::Value chatObject(quint32 from, const QDateTime& time, const QString& text,
                       quint32 to = 0, bool isPrivate = false) {
    return obj({{"_nickname", str(QStringLiteral("n%1").arg(from))},
                {"_userid", num(from)},
                {"_msg", str(text)},
                {"_time", date(time)},
                {"_isprivatetalk", amf0::Value::boolean(isPrivate)},
                {"_acceptnickname", str(QString())},
                {"_accecpUserid", num(to)},
                {"_fontColor", num(0xff0000)},
                {"_fontStyle", str(QString())},
                {"_fontTextDecoration", str(QString())},
                {"_fontWeight", str(QStringLiteral("bold"))},
                {"_fontSize", num(12)}});
}

// Builds one record for the userlist object. The name must already be escaped, so callers pass it
// through escaped(). The slot's own name is given separately to setSlot, and the two are expected
// to carry the same ID.
amf0::Value userSlot(quint32 id, const QString& escapedName, quint32 money, quint32 vip = 0,
                     quint32 image = 1) {
    return obj({{"userid", num(id)},
                {"username", str(escapedName)},
                {"userimage", num(image)},
                {"money", num(money)},
                {"vip", num(vip)}});
}

// Puts a name into the escaped form user records carry. The online list tests compare the
// resulting username with the plain text, so the client has to undo this escaping when it reads a
// slot.
QString escaped(const QString& name) { return core::MsgConverInstance::GBMsgEscapeString(name); }

// Each test gets a fresh scripted server and recorder, while the ChatClass comes from
// getInstance() and is not owned here. Tests therefore prepare the server first, act through chat,
// wait for a recorded event, and check both ends. TearDown signs out and then gives the closing
// connection a moment to finish while the server and the recorder still exist.
class SessionWire : public ::testing::Test {
protected:
    void TearDown() override {
        chat->ChatLogout();
        spin(20);
    }

    // Password sign-in as `userid`, waiting for the answer and the five first
    // synchronisations.
    bool signIn(quint32 userid = 800) {
        // The server's answer carries loginUserid, so it has to be set before the connection is
        // made; the client takes its own ID from that answer and not from the value it signed in
        // with.
        chat->setMyInfoPass(userid, QStringLiteral("secret"), QStringLiteral("1.1.0.0"),
                            QStringLiteral("Android"));
        server.loginUserid = userid;
        chat->ChatPassLogin(server.roomUrl(), userid);
        // The success answer and the end of the first synchronisations are separate moments, and
        // tests that change slots or count events need both to be over. A success recorded by an
        // earlier sign-in satisfies the first half at once, which is why loops clear the recorder
        // before they sign in again.
        return waitUntil([&] {
            return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS) &&
                   chat->isRoomSynchronised();
        });
    }

    // With onConnect left null the server accepts and answers a sign-in by itself. A test that
    // installs its own handler takes over accepting, rejecting and answering for each later
    // connection, until it puts null back.
    ScriptedServer server;
    Recorder rec;
    ChatClass* chat = ChatClass::getInstance();
};

// ---- Sign-in ------------------------------------------------------------------------

TEST_F(SessionWire, PasswordSignInSendsTheFiveArgumentsAndOpensTheSharedObjectsInOrder) {
    // The version and platform texts go different ways: the platform becomes the last connect
    // argument, while the version is not sent among them and turns up in the room record as
    // clientVer.
    chat->setMyInfoPass(800, QStringLiteral("secret"), QStringLiteral("1.1.0.0"),
                        QStringLiteral("Android"));
    chat->ChatPassLogin(server.roomUrl(), 800);
    chat->ChatPassLogin(server.roomUrl(), 800);  // a room connection exists: ignored
    ASSERT_TRUE(waitUntil([&] {
        return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS) &&
               chat->isRoomSynchronised();
    }));
    chat->ChatPassLogin(server.roomUrl(), 800);  // signed in: ignored too
    spin(100);

    // The three sign-in calls were made with no connection, with one being set up, and while
    // signed in. The pause before this gives a wrongly started second connection time to reach the
    // server and be counted.
    ASSERT_EQ(server.connections.size(), 1);
    net::ServerConnection* c = server.latest();
    EXPECT_EQ(c->app(), QStringLiteral("MobileLiveRoom/800"));
    EXPECT_TRUE(c->tcUrl().endsWith(QStringLiteral("/800"))) << c->tcUrl().toStdString();
    // A password sign-in sends the ID, the MD5 hex digits of the password, two true flags and the
    // platform. The plain password does not appear among the arguments, and the first true is what
    // differs from the false that a session key sign-in sends in the place after its key.
    const amf0::Array& args = c->connectArgs();
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], num(800));
    EXPECT_EQ(args[1], str(md5Hex(QStringLiteral("secret"))));
    EXPECT_EQ(args[2], amf0::Value::boolean(true));
    EXPECT_EQ(args[3], amf0::Value::boolean(true));
    EXPECT_EQ(args[4], str(QStringLiteral("Android")));

    // The list is compared as a sequence, so opening the same five objects in another order fails
    // here too.
    EXPECT_EQ(server.used, (QStringList{QStringLiteral("userlist"), QStringLiteral("talk"),
                                        QStringLiteral("videolist"), QStringLiteral("title"),
                                        QStringLiteral("gps")}));
    EXPECT_EQ(rec.countAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS), 1);
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    EXPECT_EQ(chat->chatApp(), server.roomUrl() + QStringLiteral("/800"));
    EXPECT_EQ(chat->getMyInfo()->userid(), 800u);
    // This key came with the server's answer, not from setMyInfoPass. The client has to keep it,
    // because a lost connection is taken up again with the key and not with the password.
    EXPECT_EQ(chat->getMyInfo()->session(), QStringLiteral("key-1"));
    EXPECT_EQ(chat->loginDate(), server.loginTime);
    auto* room = chat->getRoomInfo();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->clientVer(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(room->shareUrl(), QStringLiteral("http://share.example/room/"));
    EXPECT_EQ(room->serverVer(), QStringLiteral("1.2.0.0"));
    EXPECT_EQ(room->serverIphoneVer(), QStringLiteral("1.2.1.0"));
    EXPECT_EQ(room->serverAndroidVer(), QStringLiteral("1.2.2.0"));
    EXPECT_EQ(room->downloadUrl(), QStringLiteral("http://dl.example/a.apk"));
    EXPECT_EQ(room->downloadIPhoneUrl(), QStringLiteral("http://dl.example/i"));
    EXPECT_TRUE(rec.notices.isEmpty());
}

// A sign-in by key sends three arguments, and the key travels exactly as given, without hashing.
// It is enough to wait for the success event, because no shared object is looked at afterwards.
TEST_F(SessionWire, SessionKeySignInSendsIdKeyAndFalse) {
    chat->setMyInfoSession(801, QStringLiteral("sk-9"), QStringLiteral("1.1.0.0"));
    server.loginUserid = 801;
    chat->ChatSessionLogin(server.roomUrl(), 801);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS); }));
    const amf0::Array& args = server.latest()->connectArgs();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], num(801));
    EXPECT_EQ(args[1], str(QStringLiteral("sk-9")));
    EXPECT_EQ(args[2], amf0::Value::boolean(false));
    EXPECT_EQ(server.latest()->app(), QStringLiteral("MobileLiveRoom/801"));
}

// For these words the server accepts the connection first and refuses in its answer. The client
// must then report exactly one action with the matching code, and close the connection itself
// without the notice that a lost connection would give.
TEST_F(SessionWire, RefusalWordsCloseTheConnectionWithoutANotice) {
    const struct {
        const char16_t* word;
        quint32 code;
    } cases[] = {{u"max", ChatActionEvent::LIVELOGIN_MAX},
                 {u"exist", ChatActionEvent::LIVELOGIN_EXIST},
                 {u"serviceoff", ChatActionEvent::LIVELOGIN_SERVICEOFF}};
    for (const auto& tc : cases) {
        const QString word = QString::fromUtf16(tc.word);
        SCOPED_TRACE(word.toStdString());
        rec.clear();
        // The handler refers to word, which lives for one pass of the loop. That is long enough
        // because the connection is made and answered before the pass ends, and the next pass
        // installs a new handler.
        server.onConnect = [&](net::ServerConnection* c) {
            c->accept();
            server.answerLogin(c, word);
        };
        chat->setMyInfoPass(800, QStringLiteral("secret"));
        chat->ChatPassLogin(server.roomUrl(), 800);
        ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, tc.code); }));
        EXPECT_EQ(rec.actions.size(), 1);
        EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
        EXPECT_FALSE(chat->hasRoomConnection());
        // The server may delete its connection object once it is closed, so a QPointer is held and
        // a null pointer counts as closed too.
        QPointer<net::ServerConnection> c = server.latest();
        EXPECT_TRUE(waitUntil([&] { return !c || !c->isOpen(); }));
        spin(50);
        EXPECT_TRUE(rec.notices.isEmpty());
    }
}

// The words that refuse a sign-in have no effect once one has succeeded, and a repeated success
// reports nothing either. Nothing observable marks that they were handled, so a notice is sent
// after them on the same connection; calls arrive in order, and its arrival proves the four
// answers have been read.
TEST_F(SessionWire, RefusalWordsWhileSignedInAreIgnored) {
    ASSERT_TRUE(signIn());
    rec.clear();
    for (const QString& word : {QStringLiteral("max"), QStringLiteral("exist"), QStringLiteral("serviceoff"),
                               QStringLiteral("success")})
        server.answerLogin(server.latest(), word);
    server.latest()->call(QStringLiteral("commandNotifyMsg"),
                          {amf0::Value::strictArray({str(QStringLiteral("marker"))})});
    ASSERT_TRUE(waitUntil([&] { return rec.notices.contains(QStringLiteral("marker")); }));
    EXPECT_TRUE(rec.actions.isEmpty());
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    EXPECT_TRUE(chat->hasRoomConnection());
    EXPECT_TRUE(server.latest() && server.latest()->isOpen());
}

// A word the client does not know counts neither as a success nor as a refusal: the connection
// stays open and the status stays OUT. No event can be waited for here, so the test waits a fixed
// time and then checks that nothing was reported.
TEST_F(SessionWire, UnknownSignInWordChangesNothing) {
    server.onConnect = [&](net::ServerConnection* c) {
        c->accept();
        server.answerLogin(c, QStringLiteral("later"));
    };
    chat->setMyInfoPass(800, QStringLiteral("secret"));
    chat->ChatPassLogin(server.roomUrl(), 800);
    ASSERT_TRUE(waitUntil([&] { return server.latest() != nullptr; }));
    spin(200);
    EXPECT_TRUE(rec.actions.isEmpty());
    EXPECT_TRUE(rec.notices.isEmpty());
    EXPECT_TRUE(chat->hasRoomConnection());
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
}

// The element's text is read as a number, and a value other than zero asks for an update: 1, 2 and
// 7 give true. A missing element, 0, and a text that is no number, such as yes, give false.
TEST_F(SessionWire, UpdateRequestIsReadAsAnUnsignedNumber) {
    const struct {
        QString request;  // null: element absent
        bool update;
    } cases[] = {{QStringLiteral("1"), true},  {QString(), false},
                 {QStringLiteral("2"), true},  {QStringLiteral("0"), false},
                 {QStringLiteral("7"), true},  {QStringLiteral("yes"), false}};
    for (const auto& tc : cases) {
        // A null QString would give an empty trace text, so the case without the element is named
        // explicitly.
        SCOPED_TRACE(tc.request.isNull() ? std::string("absent") : tc.request.toStdString());
        rec.clear();
        server.roomXml = roomXml(tc.request);
        // Each case follows one with the other outcome, so a stale field cannot pass.
        ASSERT_TRUE(signIn());
        EXPECT_EQ(chat->getRoomInfo()->bUpdate(), tc.update);
        chat->ChatLogout();
    }
}

// The first sign-in uses the full room information, so the texts are filled before the second one
// arrives with almost everything left out. The empty results then prove that old values are
// overwritten and not merely that they were never set. The unknown element Other is skipped
// without failing the sign-in.
TEST_F(SessionWire, MissingRoomElementsGiveEmptyTexts) {
    server.roomXml = roomXml();
    ASSERT_TRUE(signIn());
    chat->ChatLogout();
    rec.clear();
    server.roomXml = QStringLiteral("<Room><ServerVer><Ver>9</Ver></ServerVer><Other/></Room>");
    ASSERT_TRUE(signIn());
    auto* room = chat->getRoomInfo();
    EXPECT_EQ(room->serverVer(), QStringLiteral("9"));
    EXPECT_EQ(room->shareUrl(), QString());
    EXPECT_EQ(room->downloadUrl(), QString());
    EXPECT_FALSE(room->bUpdate());
}

TEST_F(SessionWire, RoomInformationThatIsNotXmlFailsTheSignIn) {
    // The four texts break the format in different ways: an element left open, plain words,
    // nothing at all, and two root elements. The last one shows that a well-formed beginning is
    // not enough, because the whole text has to be one document.
    const QString bad[] = {QStringLiteral("<Room><ShareUrl><Url>x</Url></ShareUrl>"),
                           QStringLiteral("not xml at all"), QString(),
                           QStringLiteral("<Room></Room><Second/>")};
    for (const QString& xml : bad) {
        SCOPED_TRACE(xml.toStdString());
        rec.clear();
        server.roomXml = xml;
        chat->setMyInfoPass(800, QStringLiteral("secret"));
        chat->ChatPassLogin(server.roomUrl(), 800);
        // The rest of the answer is the one that normally signs in, so the failure comes from the
        // room text alone. The client reports it once and drops the connection, with no notice of
        // a lost connection on top.
        ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_FAILED); }));
        EXPECT_EQ(rec.actions.size(), 1);
        EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
        EXPECT_FALSE(chat->hasRoomConnection());
        QPointer<net::ServerConnection> c = server.latest();
        EXPECT_TRUE(waitUntil([&] { return !c || !c->isOpen(); }));
        EXPECT_TRUE(rec.notices.isEmpty());
    }
    // The next attempt starts afresh.
    rec.clear();
    server.roomXml = roomXml();
    EXPECT_TRUE(signIn());
}

// The sign-in answer holds the word, the ID, the sign-in time, the room information and the
// session key, in that order. Here the ID is a text, the time a number and the key an object. The
// word and the room information are sound, so the sign-in succeeds and only the mistyped values
// fall back: an invalid date and an empty key.
TEST_F(SessionWire, WrongTypesInTheSignInAnswerReadAsDefaults) {
    server.onConnect = [&](net::ServerConnection* c) {
        c->accept();
        c->call(QStringLiteral("showLoginLiveMsg"),
                {str(QStringLiteral("success")), str(QStringLiteral("800")), num(5),
                 str(roomXml()), obj({{"a", num(1)}})});
    };
    chat->setMyInfoPass(800, QStringLiteral("secret"));
    chat->ChatPassLogin(server.roomUrl(), 800);
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS); }));
    EXPECT_EQ(chat->getMyInfo()->userid(), 800u);  // a decimal text is its number
    EXPECT_EQ(chat->getMyInfo()->session(), QString());
    EXPECT_FALSE(chat->loginDate().isValid());
}

// Texts are converted as whole decimal numbers and then brought into 32 unsigned bits. Spaces
// around the digits are accepted and fractions are cut off. 4294967297 is 2^32 + 1 and wraps to 1,
// while -1 wraps to 4294967295. A text with a stray letter, such as 80x, gives 0 and not 80.
TEST_F(SessionWire, DecimalTextsReadAsNumbersInEveryIdField) {
    const struct {
        QString text;
        quint32 id;
    } ids[] = {{QStringLiteral("801"), 801},        {QStringLiteral(" 802 "), 802},
               {QStringLiteral("4294967297"), 1},   {QStringLiteral("-1"), 4294967295u},
               {QStringLiteral("803.9"), 803},      {QStringLiteral("80x"), 0},
               {QString(), 0}};
    for (const auto& tc : ids) {
        SCOPED_TRACE(tc.text.toStdString());
        rec.clear();
        // This answer carries no session key, which does not prevent the success.
        server.onConnect = [&](net::ServerConnection* c) {
            c->accept();
            c->call(QStringLiteral("showLoginLiveMsg"), {str(QStringLiteral("success")), str(tc.text),
                                                        date(server.loginTime), str(roomXml())});
        };
        chat->setMyInfoPass(800, QStringLiteral("secret"));
        chat->ChatPassLogin(server.roomUrl(), 800);
        ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS); }));
        // The sign-in was made as 800, so each value here shows that the ID in the server's answer
        // replaces the one the client started with.
        EXPECT_EQ(chat->getMyInfo()->userid(), tc.id);
        chat->ChatLogout();
    }

    // The room's values too: user records, chat messages and the callbacks' numbers.
    server.onConnect = nullptr;
    ASSERT_TRUE(signIn());
    server.host(QStringLiteral("userlist"))
        ->setSlot(QStringLiteral("700"), obj({{"userid", str(QStringLiteral("700"))},
                                              {"username", str(QStringLiteral("Li"))},
                                              {"money", str(QStringLiteral("55"))}}));
    ASSERT_TRUE(waitUntil([&] { return chat->getUserInfo(700) != nullptr; }));
    EXPECT_EQ(chat->getUserInfo(700)->money(), 55u);
    rec.clear();
    net::ServerConnection* c = server.latest();
    // The line is dated one second after the sign-in, so its time alone would let it be shown. It
    // can only be held back because the text 800 is recognised as the user's own ID.
    amf0::Value own = chatObject(800, server.loginTime.addSecs(1), QStringLiteral("mine"));
    own.set("_userid", str(QStringLiteral("800")));
    server.host(QStringLiteral("talk"))->setSlot(QStringLiteral("msgList"), own);
    amf0::Value other = chatObject(900, server.loginTime.addSecs(2), QStringLiteral("hi"));
    other.set("_userid", str(QStringLiteral("900")));
    other.set("_accecpUserid", str(QStringLiteral("800")));
    c->call(QStringLiteral("privateMsgShow"), {other});
    c->call(QStringLiteral("applyLiveError"), {str(QStringLiteral("3"))});
    c->call(QStringLiteral("modifyCallBack"), {str(QStringLiteral("100")), str(QStringLiteral("ok"))});
    // User 700 was listed above, which is needed for the leave to be reported at all. It is sent
    // last, so the event waited for below also shows that the earlier calls on this connection
    // have been handled.
    c->call(QStringLiteral("commandUserLeaveRoom"), {str(QStringLiteral("700"))});
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(ChatActionEvent::ACTION_USERSTATUS, ChatActionEvent::USERSTATUS_LEAVE); }));
    // The own line (its ID as text) is not shown again; the private one carries numbers.
    const auto shown = rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]._msg_Object->userid(), 900u);
    EXPECT_EQ(shown[0]._msg_Object->accecpUserid(), 800u);
    const auto refusal = rec.records<core::ErrorInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR);
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_EQ(refusal[0]->errorCode(), 3u);
    EXPECT_EQ(refusal[0]->errorDescribe(), ChatActionEvent::VIDEOLIVESTATUS_ERROR_OTHERUSERPLAY);
    ASSERT_EQ(rec.modifies.size(), 1);
    EXPECT_EQ(rec.modifies[0]._tag, 100u);
}

// ---- Connection status ----------------------------------------------------------------

// A room connection lost while signed in: the notice, then the session comes back by
// itself with the session key, the five objects are opened afresh and the online list is
// rebuilt; the user stays signed in throughout.
TEST_F(SessionWire, LostRoomConnectionSendsTheNoticeAndRejoinsWithTheSessionKey) {
    // Short delays keep the wait for the next attempt brief. They are set before the sign-in, so
    // they are in force when the connection is lost.
    chat->setRejoinDelays(30, 120);
    ASSERT_TRUE(signIn());
    server.host(QStringLiteral("userlist"))->setSlot(QStringLiteral("801"), userSlot(801, escaped(QStringLiteral("b")), 5));
    ASSERT_TRUE(waitUntil([&] { return chat->getOnlineList()->count() == 1; }));
    // connectArgs keeps the arguments of past connections too, so index 0 stays the first sign-in
    // and index 1 will be the rejoin.
    ASSERT_EQ(server.connectArgs.size(), 1);
    rec.clear();
    server.used.clear();
    // The next answer will carry a new key. It is set before the close so that the rejoin cannot
    // be answered with the old one, and used is cleared so that it counts the objects of the
    // rejoin alone.
    server.sessionKey = QStringLiteral("key-2");
    server.latest()->close();
    ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); }));
    EXPECT_EQ(rec.notices, QStringList{CommandNotifyEvent::ROOM_CONNECTION_LOST});
    // The loss is reported in three ways, as a notice, a LOST action and a line in the chat, yet
    // the status stays IN although no connection is open. Code that needs a live connection must
    // therefore not rely on the status alone.
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    EXPECT_TRUE(chat->isRejoining());
    EXPECT_TRUE(rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_LOST));
    EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_NOTICE).size(), 1);

    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_REJOINED) && chat->isRoomSynchronised(); }));
    ASSERT_EQ(server.connectArgs.size(), 2);
    // The rejoin has the form of a session key sign-in: ID, key, false. It has to present key-1,
    // because key-2 reaches the client only with the answer to this very connection.
    EXPECT_EQ(server.connectArgs[1], (amf0::Array{num(800), str(QStringLiteral("key-1")), amf0::Value::boolean(false)}));
    EXPECT_EQ(server.apps[1], QStringLiteral("MobileLiveRoom/800"));
    EXPECT_EQ(server.used.size(), 5);
    EXPECT_FALSE(rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS));  // no screen moves on
    EXPECT_EQ(chat->getMyInfo()->session(), QStringLiteral("key-2"));  // the new key is kept
    EXPECT_FALSE(chat->isRejoining());
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    // One chat line was added for the loss and a second one for the return.
    EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_NOTICE).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return chat->getOnlineList()->count() == 1; }));
}

// The rejoin is refused, answered with a refusal word, or the server is away for a while.
TEST_F(SessionWire, RejoinOutcomes) {
    // The answer function replaces the server's handler after the loss, so it meets every attempt
    // to rejoin. endsSession says whether the client must give up after the first such answer or
    // keep trying.
    struct Case {
        const char* name;
        std::function<void(net::ServerConnection*)> answer;
        bool endsSession;
    };
    // A rejected key, a full room and a stopped service end the session. The word exist is treated
    // differently here than in a sign-in of the user's own: there it refuses, here the client
    // tries again, since the server may still be holding the connection that was just lost. A
    // connection closed before its answer is retried as well.
    const QList<Case> cases = {
        {"key refused", [](net::ServerConnection* c) { c->reject(); }, true},
        {"room full", [this](net::ServerConnection* c) { c->accept(); server.answerLogin(c, QStringLiteral("max")); }, true},
        {"service off", [this](net::ServerConnection* c) { c->accept(); server.answerLogin(c, QStringLiteral("serviceoff")); }, true},
        {"old connection not yet gone", [this](net::ServerConnection* c) { c->accept(); server.answerLogin(c, QStringLiteral("exist")); }, false},
        {"closed before the answer", [](net::ServerConnection* c) { c->accept(); c->close(); }, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        chat->ChatLogout();
        // The previous case may have left its own answer installed, and the sign-in that starts
        // this case needs the normal one.
        server.onConnect = nullptr;
        chat->setRejoinDelays(20, 40);
        ASSERT_TRUE(signIn());
        // The count of connections runs on through the cases, so attempts are measured from here:
        // before + 1 is the first attempt to rejoin.
        const int before = int(server.connectArgs.size());
        rec.clear();
        server.onConnect = tc.answer;
        server.latest()->close();
        ASSERT_TRUE(waitUntil([&] { return int(server.connectArgs.size()) >= before + 1; }));
        if (tc.endsSession) {
            ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_CLOSED); }));
            EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
            EXPECT_FALSE(chat->hasRoomConnection());
            EXPECT_FALSE(chat->isRejoining());
            EXPECT_EQ(chat->sessionEndNotice(), ChatActionEvent::LIVELOGIN_CLOSED_DESC);
            // The wait is several times longer than the delays of 20 and 40 set above, so a
            // further attempt would fall within it and be counted.
            spin(150);
            EXPECT_EQ(int(server.connectArgs.size()), before + 1);  // no more attempts
        } else {
            // Tried again and again, then taken back once the server answers normally.
            ASSERT_TRUE(waitUntil([&] { return int(server.connectArgs.size()) >= before + 3; }));
            // By now at least three attempts have been made. The session must still count as
            // signed in, without a closing action.
            EXPECT_FALSE(rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_CLOSED));
            EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
            // From here on the server answers by itself again, so a following attempt is accepted
            // and the session comes back without a new sign-in by the user.
            server.onConnect = nullptr;
            ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_REJOINED); }));
            EXPECT_TRUE(chat->sessionEndNotice().isEmpty());
        }
    }
    // A sign-in of the user's own clears the notice of the ended session.
    chat->ChatLogout();
    server.onConnect = nullptr;
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(chat->sessionEndNotice().isEmpty());
}

// The user's logout during the wait ends the attempts.
TEST_F(SessionWire, LogoutDuringTheWaitEndsTheRejoin) {
    // The delay leaves time to sign out while the attempt is still pending. The pause of 250
    // afterwards covers it three times over, so an attempt that had not been cancelled would
    // appear as a second connection.
    chat->setRejoinDelays(80, 80);
    ASSERT_TRUE(signIn());
    server.latest()->close();
    ASSERT_TRUE(waitUntil([&] { return chat->isRejoining(); }));
    chat->ChatLogout();
    spin(250);
    EXPECT_EQ(server.connectArgs.size(), 1);
    EXPECT_FALSE(chat->isRejoining());
}

TEST_F(SessionWire, RefusedOrImpossibleConnectionsSendTheNotice) {
    // A rejection's own words reach the user; without any, the connection counts as lost.
    struct Case {
        // An info without a value stands for a rejection that carries nothing at all, which is
        // different from one whose description is blank or not a text. All three lead to the
        // notice of a lost connection.
        const char* name;
        std::optional<amf0::Value> info;
        QString notice;
    };
    const Case cases[] = {
        {"no reason given", std::nullopt, CommandNotifyEvent::ROOM_CONNECTION_LOST},
        {"the server's words", amf0::Value::object({{"description", amf0::Value::string("用户ID或密码错误")}}),
         QStringLiteral("用户ID或密码错误")},
        {"blank words", amf0::Value::object({{"description", amf0::Value::string("  ")}}),
         CommandNotifyEvent::ROOM_CONNECTION_LOST},
        {"words of the wrong type", amf0::Value::object({{"description", amf0::Value::number(7)}}),
         CommandNotifyEvent::ROOM_CONNECTION_LOST},
    };
    for (const Case& c : cases) {
        rec.clear();
        server.onConnect = [&c](net::ServerConnection* conn) {
            if (c.info) conn->reject(*c.info);
            else conn->reject();
        };
        chat->setMyInfoPass(800, QStringLiteral("secret"));
        chat->ChatPassLogin(server.roomUrl(), 800);
        ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); })) << c.name;
        // A rejection is followed by the closing of the connection, and this pause gives the
        // closing time to be reported. The comparison below then demands a single notice, so the
        // two events must not each produce one.
        spin(50);
        EXPECT_EQ(rec.notices, QStringList{c.notice}) << c.name;
        EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT")) << c.name;
        // A rejected connection is reported as a notice only. The sign-in actions are kept for
        // answers that arrive on an accepted connection.
        EXPECT_TRUE(rec.actions.isEmpty()) << c.name;
        chat->ChatLogout();
    }

    rec.clear();
    // Nothing listens on this port, so the attempt fails before any exchange with a room server.
    // The user sees the same notice as for a rejection without words, and again just once.
    chat->ChatPassLogin(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(closedPort()), 800);
    ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); }));
    spin(100);
    EXPECT_EQ(rec.notices, QStringList{CommandNotifyEvent::ROOM_CONNECTION_LOST});
}

TEST_F(SessionWire, LogoutClosesQuietly) {
    ASSERT_TRUE(signIn());
    QPointer<net::ServerConnection> c = server.latest();
    rec.clear();
    chat->ChatLogout();
    // The status and the connection are checked right after the call, without waiting: signing out
    // takes effect at once on the client's side. The server's end closes a little later, and that
    // must raise neither a notice nor an action.
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
    EXPECT_FALSE(chat->hasRoomConnection());
    EXPECT_TRUE(waitUntil([&] { return !c || !c->isOpen(); }));
    spin(50);
    EXPECT_TRUE(rec.notices.isEmpty());
    EXPECT_TRUE(rec.actions.isEmpty());
}

// ---- Online list ----------------------------------------------------------------------

TEST_F(SessionWire, OnlineListFollowsTheUserlistInSortOrder) {
    ASSERT_TRUE(signIn());
    session::OnlineListModel* list = chat->getOnlineList();
    ASSERT_NE(list, nullptr);
    net::SharedObjectHost* users = server.host(QStringLiteral("userlist"));
    // Three users share this name, so that differences in how they are shown can only come from
    // their IDs.
    const QString zhang = QStringLiteral("张三");

    users->setSlot(QStringLiteral("800"), userSlot(800, escaped(zhang), 50, 2, 7));
    users->setSlot(QStringLiteral("700"), userSlot(700, escaped(QStringLiteral("Li")), 50));
    users->setSlot(QStringLiteral("900"), userSlot(900, escaped(QStringLiteral("Rich")), 100));
    users->setSlot(QStringLiteral("1000000000"), userSlot(1000000000, escaped(zhang), 1));
    users->setSlot(QStringLiteral("999999999"), userSlot(999999999, escaped(zhang), 0));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 5; }));

    auto order = [&] {
        QList<quint32> ids;
        for (int i = 0; i < list->count(); ++i)
            ids.append(list->at(i)->userid());
        return ids;
    };
    // Money descending; 700 and 800 have equal money and go by ascending ID.
    EXPECT_EQ(order(), (QList<quint32>{900, 700, 800, 1000000000, 999999999}));
    // Both slots carry the same name. The user with ID 1000000000 is listed under a fixed text
    // instead, while 999999999, one lower, keeps the name that was sent.
    EXPECT_EQ(chat->getUserInfo(1000000000)->username(), QStringLiteral("游客"));
    EXPECT_EQ(chat->getUserInfo(999999999)->username(), zhang);
    EXPECT_EQ(list->at(0)->rank(), 0u);

    // The own record takes name, money and VIP level, in place.
    core::UserInfo* me = chat->getMyInfo();
    EXPECT_EQ(me->username(), zhang);
    EXPECT_EQ(me->money(), 50u);
    EXPECT_EQ(me->vip(), 2u);
    EXPECT_EQ(chat->getUserInfo(800)->userImage(), 7u);

    // A second change for 700 leaves one entry with the later values, in its new place.
    users->setSlot(QStringLiteral("700"), userSlot(700, escaped(QStringLiteral("Li2")), 10));
    // The change replaces an existing entry, so the count stays at five and cannot be waited for;
    // the new money value is the sign that it has arrived. With 10, user 700 now stands behind 800
    // with 50 and before 1000000000 with 1.
    ASSERT_TRUE(waitUntil([&] { return chat->getUserInfo(700)->money() == 10; }));
    EXPECT_EQ(order(), (QList<quint32>{900, 800, 700, 1000000000, 999999999}));
    EXPECT_EQ(chat->getUserInfo(700)->username(), QStringLiteral("Li2"));

    // A removed slot takes its user away; a user who is not listed changes nothing.
    users->removeSlot(QStringLiteral("999999999"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 4; }));
    EXPECT_EQ(chat->getUserInfo(999999999), nullptr);

    // The model shows the entries by the field names.
    const QHash<int, QByteArray> roles = list->roleNames();
    // The roles are compared by name and looked up by name below, so the numbers behind them may
    // change without harm. The names are what a view binds to and have to stay.
    EXPECT_EQ(QSet<QByteArray>(roles.cbegin(), roles.cend()),
              (QSet<QByteArray>{"rank", "userid", "money", "data"}));
    const QModelIndex first = list->index(0);
    EXPECT_EQ(list->data(first, roles.key("userid")).toUInt(), 900u);
    EXPECT_EQ(list->data(first, roles.key("money")).toUInt(), 100u);
    EXPECT_EQ(list->data(first, roles.key("data")).value<core::UserInfo*>()->username(),
              QStringLiteral("Rich"));
    EXPECT_EQ(list->property("count").toInt(), 4);

    // A new sign-in starts from an empty list.
    chat->ChatLogout();
    // Signing out leaves the entries in the list; it is the start of the next sign-in that empties
    // it. The count is checked at once, before the server can have answered, and through the
    // pointer taken earlier, so the same model is expected to be reused.
    chat->ChatPassLogin(server.url(QStringLiteral("MobileLiveRoom")), 801);
    EXPECT_EQ(list->count(), 0);
}

TEST_F(SessionWire, UserlistSlotsOfTheWrongShapeReadAsDefaults) {
    ASSERT_TRUE(signIn());
    session::OnlineListModel* list = chat->getOnlineList();
    net::SharedObjectHost* users = server.host(QStringLiteral("userlist"));
    // The ID is readable, so this is still a user, and each unusable field falls back by itself: a
    // number as the name gives an empty text, and the word nine and an object as numbers give 0.
    users->setSlot(QStringLiteral("5"),
                   obj({{"userid", num(5)}, {"username", num(3)}, {"money", str(QStringLiteral("nine"))},
                        {"vip", obj({})}}));
    // A slot that holds no user record at all is no user (not a user 0).
    users->setSlot(QStringLiteral("junk"), amf0::Value::strictArray({num(1)}));
    // This valid slot is set last, and its arrival shows that the two before it have been handled.
    // The count of 2 then stands for users 5 and 6, with nothing added for the junk slot.
    users->setSlot(QStringLiteral("6"), userSlot(6, escaped(QStringLiteral("six")), 1));
    ASSERT_TRUE(waitUntil([&] { return chat->getUserInfo(6) != nullptr; }));
    EXPECT_EQ(list->count(), 2);
    auto five = chat->getUserInfo(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->username(), QString());
    EXPECT_EQ(five->money(), 0u);
    EXPECT_EQ(five->vip(), 0u);
    EXPECT_EQ(chat->getUserInfo(0), nullptr);
}

// ---- Chat -----------------------------------------------------------------------------

TEST_F(SessionWire, ChatShowsOnlyWhatWasWrittenAfterTheSignIn) {
    // The sign-in time sent by the server is the border between old and new lines, so all times in
    // this test are counted from it and not from the local clock.
    const QDateTime t = server.loginTime;
    // What the talk object holds at the sign-in is not news.
    server.host(QStringLiteral("talk"))
        ->setSlot(QStringLiteral("msgList"), chatObject(900, t.addSecs(-60), QStringLiteral("old")));
    ASSERT_TRUE(signIn());
    // The first synchronisation reports that the chat is connected, but the line written a minute
    // before the sign-in, which arrives with it, is not shown.
    EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_CONNECTED).size(), 1);
    EXPECT_TRUE(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).isEmpty());

    // The comparison is strict: a line written exactly at the sign-in time is dropped, and one a
    // millisecond later is shown. The same border holds for the talk object and for private
    // messages, which reach the client by different ways.
    const struct {
        const char* via;
        qint64 offsetMs;
        bool shown;
    } cases[] = {{"talk", 0, false}, {"talk", 1, true},
                 {"private", 0, false}, {"private", 1, true}};
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.via) + " +" + std::to_string(tc.offsetMs) + "ms");
        rec.clear();
        const QString text = QStringLiteral("m%1").arg(++n);
        const amf0::Value message = chatObject(900, t.addMSecs(tc.offsetMs), text, 800,
                                               std::string(tc.via) == "private");
        if (std::string(tc.via) == "talk")
            server.host(QStringLiteral("talk"))->setSlot(QStringLiteral("msgList"), message);
        else
            server.latest()->call(QStringLiteral("privateMsgShow"), {message});
        // A marker message after each case shows that the case has been handled.
        const QString marker = QStringLiteral("marker%1").arg(n);
        // The marker is dated an hour after the sign-in and comes from another user, so it is sure
        // to be shown. It is also the last line in each case.
        server.latest()->call(QStringLiteral("privateMsgShow"),
                              {chatObject(901, t.addSecs(3600), marker)});
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG);
            return !shown.isEmpty() && shown.last()._msg_Object->msg() == marker;
        }));
        const auto shown = rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG);
        // A shown case leaves two lines, its own and the marker; a dropped one leaves just the
        // marker.
        ASSERT_EQ(shown.size(), tc.shown ? 2 : 1);
        if (tc.shown) {
            const core::ChatMessage* m = shown.first()._msg_Object.data();
            EXPECT_EQ(m->msg(), text);
            EXPECT_EQ(m->userid(), 900u);
            EXPECT_EQ(m->nickname(), QStringLiteral("n900"));
            EXPECT_EQ(m->accecpUserid(), 800u);
            EXPECT_EQ(m->fontColor(), 0xff0000u);
            EXPECT_EQ(m->fontWeight(), QStringLiteral("bold"));
            EXPECT_EQ(m->fontSize(), 12u);
            // The cases that are shown are the two with an offset of 1 ms, hence the fixed value.
            // It also proves that the milliseconds survive the transfer.
            EXPECT_EQ(m->time(), t.addMSecs(1));
        }
    }
}

TEST_F(SessionWire, OwnMessageIsEchoedSentAndNotShownAgain) {
    ASSERT_TRUE(signIn());
    rec.clear();
    auto msg = core::makeRecord<core::ChatMessage>();
    msg->setUserid(800);
    msg->setNickname(QStringLiteral("me"));
    msg->setMsg(QStringLiteral("hello [img:3]"));
    msg->setFontColor(0x123456);
    // Five seconds after the sign-in is late enough to be shown, so when the line comes back from
    // the server it is the sender's ID that keeps it out, not its time.
    msg->setTime(server.loginTime.addSecs(5));
    chat->sendChatMessage(msg);

    ASSERT_EQ(rec.chats.size(), 1);  // the echo comes at once, before the server sees it
    EXPECT_EQ(rec.chats[0]._msg_Type, RoomChatMsgEvent::ROOM_CHAT_ECHO);
    // The echo hands on the very record that was passed in, not a copy with the same contents.
    EXPECT_EQ(rec.chats[0]._msg_Object.data(), msg.data());

    ASSERT_TRUE(waitUntil([&] { return !server.callsNamed(QStringLiteral("sendMsg")).isEmpty(); }));
    const auto call = server.callsNamed(QStringLiteral("sendMsg")).first();
    ASSERT_EQ(call.args.size(), 1u);
    const amf0::Value& sent = call.args[0];
    ASSERT_TRUE(sent.isObjectLike());
    // A sent line has twelve properties even though the test filled in only some of them; the
    // receiver, for example, goes out as 0 when nobody was chosen.
    EXPECT_EQ(sent.properties().size(), 12u);
    EXPECT_EQ(textOf(*sent.get("_msg")), QStringLiteral("hello [img:3]"));
    EXPECT_EQ(sent.get("_userid")->toNumber(), 800);
    EXPECT_EQ(sent.get("_fontColor")->toNumber(), 0x123456);
    EXPECT_EQ(sent.get("_accecpUserid")->toNumber(), 0);
    EXPECT_TRUE(sent.get("_time")->isDate());

    // The server puts it into the talk object; it must not appear a second time.
    server.host(QStringLiteral("talk"))->setSlot(QStringLiteral("msgList"), sent);
    // The returned line leaves no trace if it is handled rightly, so a line from another user
    // follows it. When that one is the only line shown, the own line has been dropped and is not
    // merely late.
    server.latest()->call(QStringLiteral("privateMsgShow"),
                          {chatObject(901, server.loginTime.addSecs(3600), QStringLiteral("marker"))});
    ASSERT_TRUE(waitUntil([&] { return !rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).isEmpty(); }));
    spin(50);
    const auto shown = rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]._msg_Object->msg(), QStringLiteral("marker"));
}

TEST_F(SessionWire, MessageToOneselfIsRefusedAndNotSent) {
    ASSERT_TRUE(signIn());
    rec.clear();
    auto msg = core::makeRecord<core::ChatMessage>();
    msg->setUserid(800);
    msg->setAccecpUserid(800);
    msg->setIsprivatetalk(true);
    chat->sendChatMessage(msg);
    // The refusal comes during the call itself, with the same record, so the interface can tell
    // which message was meant.
    ASSERT_EQ(rec.chats.size(), 1);
    EXPECT_EQ(rec.chats[0]._msg_Type, RoomChatMsgEvent::ROOM_CHAT_OWNERERROR);
    EXPECT_EQ(rec.chats[0]._msg_Object.data(), msg.data());
    // A remote call after it proves the server would have seen a sendMsg by now.
    chat->setCover(QStringLiteral("after.jpg"));
    ASSERT_TRUE(waitUntil([&] { return !server.callsNamed(QStringLiteral("setCover")).isEmpty(); }));
    EXPECT_TRUE(server.callsNamed(QStringLiteral("sendMsg")).isEmpty());
}

TEST_F(SessionWire, RoomOperationsBeforeSignInAreRefused) {
    rec.clear();
    ASSERT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
    EXPECT_EQ(chat->getOnlineList(), nullptr);
    EXPECT_EQ(chat->getRoomInfo(), nullptr);
    EXPECT_EQ(chat->getUserInfo(800), nullptr);
    chat->applyLive(800, 1);
    chat->stopLive(800, 1);
    auto msg = core::makeRecord<core::ChatMessage>();
    chat->sendChatMessage(msg);
    // The six notes are the three getters for the list, the room and a user, which also return
    // null, and the three operations applyLive, stopLive and sendChatMessage. A getter called
    // before the sign-in is thus not silent, which matters to code that asks for these objects
    // early.
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::NOT_SIGNED_IN), 6);
    EXPECT_EQ(rec.notes.size(), 6);
    EXPECT_TRUE(rec.chats.isEmpty());
    // Without a room connection these do nothing at all.
    chat->setRoomTitle(QStringLiteral("t"), QStringLiteral("d"));
    chat->setCover(QStringLiteral("c"));
    chat->setUserInfo(chat->getMyInfo());
    auto where = core::makeRecord<core::GeoLocationInfo>();
    chat->setUserGPS(where.data());
    // The count is still six, so the four calls above left no note. The own record and the
    // registration record exist even without a sign-in and can be filled in beforehand.
    EXPECT_EQ(rec.notes.size(), 6);
    EXPECT_NE(chat->getMyInfo(), nullptr);
    EXPECT_NE(chat->getRegUserInfo(), nullptr);
}

// ---- Video slots, title, location ------------------------------------------------------

TEST_F(SessionWire, VideoSlotChangesReportTheLiveVideoRecord) {
    ASSERT_TRUE(signIn());
    const QDateTime t = server.loginTime;
    net::SharedObjectHost* video = server.host(QStringLiteral("videolist"));
    rec.clear();

    // A slot whose userid is not 0 has been taken, and the event names that user. The slot's name,
    // here the text 1, becomes the video ID.
    video->setSlot(QStringLiteral("1"), obj({{"userid", num(800)}, {"opuserid", num(800)},
                                             {"olduser", num(0)}, {"date", date(t.addSecs(2))}}));
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO); }));
    auto on = rec.records<core::LiveVideoInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO).first();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->userID(), 800u);
    EXPECT_EQ(on->opUserID(), 800u);
    EXPECT_EQ(on->videoID(), 1u);
    EXPECT_FALSE(on->old());
    EXPECT_EQ(on->videoDate(), t.addSecs(2));

    // Freed exactly at the sign-in time: not old. A millisecond earlier: old.
    const struct {
        const char* slot;
        qint64 offsetMs;
        bool old;
    } cases[] = {{"1", 0, false}, {"2", -1, true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.slot);
        rec.clear();
        // A userid of 0 says the slot was freed. The user reported then comes from olduser, and
        // opuserid tells who did it, so 800 was stopped by 42 here.
        video->setSlot(QString::fromLatin1(tc.slot),
                       obj({{"userid", num(0)}, {"opuserid", num(42)}, {"olduser", num(800)},
                            {"date", date(t.addMSecs(tc.offsetMs))}}));
        ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kVideo, ChatActionEvent::VIDEOSTATUS_STOPVIDEO); }));
        auto off = rec.records<core::LiveVideoInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_STOPVIDEO).first();
        ASSERT_TRUE(off);
        EXPECT_EQ(off->userID(), 800u);
        EXPECT_EQ(off->opUserID(), 42u);
        EXPECT_EQ(off->videoID(), QString::fromLatin1(tc.slot).toUInt());
        // The date is compared with the sign-in time to tell a stop that happened before the user
        // came in: 0 ms gives false and -1 ms gives true.
        EXPECT_EQ(off->old(), tc.old);
        // For a freed slot the date serves the comparison alone and is not passed on, so receivers
        // must be ready for an invalid date.
        EXPECT_FALSE(off->videoDate().isValid());
        EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_GIVE_UP_MIC), 1);
    }
}

TEST_F(SessionWire, TitleAndLocationChangesUpdateTheRoomInPlace) {
    ASSERT_TRUE(signIn());
    // The pointer is taken before the change and read after it, so the room record must be updated
    // and not replaced.
    core::RoomTitleInfo* room = chat->getRoomInfo();
    rec.clear();
    server.host(QStringLiteral("title"))
        ->setSlot(QStringLiteral("info"), obj({{"title", str(QStringLiteral("我的直播"))},
                                               {"describe", str(QStringLiteral("desc"))}}));
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(ChatActionEvent::ACTION_TITLEUPDATE, 0); }));
    EXPECT_EQ(room->title(), QStringLiteral("我的直播"));
    EXPECT_EQ(room->desribe(), QStringLiteral("desc"));
    auto sent = rec.records<core::RoomTitleInfo>(ChatActionEvent::ACTION_TITLEUPDATE, 0).first();
    ASSERT_TRUE(sent);
    // The event carries a record of its own, holding what the title object sent. Its share address
    // is empty although the room's was filled at the sign-in, so a receiver that needs the whole
    // room has to ask getRoomInfo().
    EXPECT_NE(sent.data(), room);
    EXPECT_EQ(sent->title(), QStringLiteral("我的直播"));
    EXPECT_EQ(sent->shareUrl(), QString());

    server.host(QStringLiteral("gps"))
        ->setSlot(QStringLiteral("900"), obj({{"userid", num(900)}, {"_latitude", num(31.2)},
                                              {"_longitude", num(121.5)}, {"_verticalAccuracy", num(3)},
                                              {"_horizontalAccuracy", num(4)}, {"_speed", num(1.5)},
                                              {"_timeStamp", num(1700000000)}}));
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(ChatActionEvent::ACTION_GPSUPDATE, 0); }));
    auto where = rec.records<core::GeoLocationInfo>(ChatActionEvent::ACTION_GPSUPDATE, 0).first();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->userid(), 900u);
    EXPECT_DOUBLE_EQ(where->latitude(), 31.2);
    EXPECT_DOUBLE_EQ(where->longitude(), 121.5);
    EXPECT_DOUBLE_EQ(where->verticalAccuracy(), 3);
    EXPECT_DOUBLE_EQ(where->horizontalAccuracy(), 4);
    EXPECT_DOUBLE_EQ(where->speed(), 1.5);
    EXPECT_DOUBLE_EQ(where->timeStamp(), 1700000000);
    // The server's record says nothing about these two flags, and they read as false.
    EXPECT_FALSE(where->bSupport());
    EXPECT_FALSE(where->bSwitch());
}

// ---- Server callbacks -----------------------------------------------------------------

TEST_F(SessionWire, ServerCallbacksBecomeNotifications) {
    ASSERT_TRUE(signIn());
    server.host(QStringLiteral("userlist"))
        ->setSlot(QStringLiteral("700"), userSlot(700, escaped(QStringLiteral("Li")), 5));
    ASSERT_TRUE(waitUntil([&] { return chat->getOnlineList()->count() == 1; }));
    rec.clear();
    net::ServerConnection* c = server.latest();

    // The texts in the list are joined without a separator, which gives 欢迎ab. The date that
    // follows as a second argument does not enter the notice.
    c->call(QStringLiteral("commandNotifyMsg"),
            {amf0::Value::strictArray({str(QStringLiteral("欢迎")), str(QStringLiteral("a")),
                                       str(QStringLiteral("b"))}),
             date(server.loginTime)});
    // An object is not a list, even with a key named 0. The call still produces a notice, but an
    // empty one.
    c->call(QStringLiteral("commandNotifyMsg"), {obj({{"0", str(QStringLiteral("x"))}})});
    c->call(QStringLiteral("modifyCallBack"), {num(100), str(QStringLiteral("%B0%A1"))});
    c->call(QStringLiteral("commandUserLeaveRoom"), {num(4242)});  // not listed: nothing
    c->call(QStringLiteral("commandUserLeaveRoom"), {num(700)});
    c->call(QStringLiteral("nobodyKnowsMe"), {num(1)});
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(ChatActionEvent::ACTION_USERSTATUS, 22); }));

    EXPECT_EQ(rec.notices, (QStringList{QStringLiteral("欢迎ab"), QString()}));
    ASSERT_EQ(rec.modifies.size(), 1);
    EXPECT_EQ(rec.modifies[0]._tag, 100u);
    // The text is passed on as it came, still escaped, unlike the names in the userlist.
    EXPECT_EQ(rec.modifies[0]._flag, QStringLiteral("%B0%A1"));
    ASSERT_EQ(rec.actions.size(), 1);
    auto left = rec.records<core::UserInfo>(ChatActionEvent::ACTION_USERSTATUS, 22).first();
    // The event carries the record of the listed user, so the name is known although the server
    // sent just the ID. That is also why a leave of an unlisted user reports nothing.
    EXPECT_EQ(left->userid(), 700u);
    EXPECT_EQ(left->username(), QStringLiteral("Li"));
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_LEAVE_ROOM), 1);
    // The entry leaves only through the userlist object.
    EXPECT_EQ(chat->getOnlineList()->count(), 1);
}

TEST_F(SessionWire, CallbacksWithMissingOrMistypedArgumentsReadAsDefaults) {
    ASSERT_TRUE(signIn());
    const QString names[] = {QStringLiteral("showLoginLiveMsg"), QStringLiteral("showRegMsg"),
                             QStringLiteral("commandNotifyMsg"), QStringLiteral("modifyCallBack"),
                             QStringLiteral("privateMsgShow"), QStringLiteral("commandUserLeaveRoom"),
                             QStringLiteral("applyLiveError")};
    // Each of the seven callbacks is called with each of the five shapes, 35 calls in all: no
    // arguments, a null, an object, a nested list with numbers outside the 32-bit range, and
    // arguments that resemble a sign-in answer. The last shape checks that a success word is
    // harmless when it comes out of turn or reaches another callback.
    const amf0::Array shapes[] = {
        {},
        {amf0::Value::null()},
        {obj({{"userid", str(QStringLiteral("x"))}})},
        {amf0::Value::strictArray({amf0::Value::strictArray({})}), num(-1), num(1e300)},
        {str(QStringLiteral("success")), str(QStringLiteral("800")), str(QStringLiteral("now")),
         num(7), amf0::Value::boolean(true)},
    };
    rec.clear();
    for (const QString& name : names)
        for (const amf0::Array& args : shapes)
            server.latest()->call(name, args);
    server.latest()->call(QStringLiteral("commandNotifyMsg"),
                          {amf0::Value::strictArray({str(QStringLiteral("marker"))})});
    ASSERT_TRUE(waitUntil([&] { return rec.notices.contains(QStringLiteral("marker")); }));

    // Still signed in, on the same connection, with the own record untouched.
    EXPECT_EQ(chat->roomStatus(), QStringLiteral("IN"));
    EXPECT_TRUE(chat->hasRoomConnection());
    EXPECT_EQ(chat->getMyInfo()->userid(), 800u);
    EXPECT_EQ(rec.countAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS), 0);
    // Every callback that reports something did so once per call, with defaults: five
    // notices (and the marker), five profile answers, five refusals, five messages; the
    // others (sign-in and registration answers out of turn, a user 0 leaving) nothing.
    EXPECT_EQ(rec.notices.size(), 6);
    EXPECT_EQ(rec.modifies.size(), 5);
    EXPECT_EQ(rec.countAction(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR), 5);
    EXPECT_EQ(rec.actions.size(), 5);
    EXPECT_EQ(rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG).size(), 5);
    // Refusal codes of the wrong type read as 0; a message object of the wrong shape is an
    // empty message written now, so it is shown.
    for (const auto& e : rec.records<core::ErrorInfo>(kVideo, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR))
        EXPECT_EQ(e->errorCode(), 0u);
    for (const auto& m : rec.chatsOfType(RoomChatMsgEvent::ROOM_CHAT_MSG))
        EXPECT_EQ(m._msg_Object->msg(), QString());
    // None of the five shapes starts with something readable as a number, so the tag is 0 each
    // time.
    for (const auto& m : rec.modifies)
        EXPECT_EQ(m._tag, 0u);
}

TEST_F(SessionWire, LiveRefusalCodesCarryTheirMessage) {
    ASSERT_TRUE(signIn());
    // Codes 1 to 5 have a message of their own, 9 stands for a code without one, and the text 3
    // must be treated just like the number.
    const struct {
        amf0::Value code;
        quint32 expected;
        QString message;  // null: none
    } cases[] = {
        {num(1), 1, ChatActionEvent::VIDEOLIVESTATUS_ERROR_VIDEOID},
        {num(2), 2, ChatActionEvent::VIDEOLIVESTATUS_ERROR_HASPLAY},
        {num(3), 3, ChatActionEvent::VIDEOLIVESTATUS_ERROR_OTHERUSERPLAY},
        {num(4), 4, ChatActionEvent::VIDEOLIVESTATUS_ERROR_OUTROOM},
        {num(5), 5, ChatActionEvent::VIDEOLIVESTATUS_ERROR_RANK},
        {num(9), 9, QString()},
        {str(QStringLiteral("3")), 3, ChatActionEvent::VIDEOLIVESTATUS_ERROR_OTHERUSERPLAY},
    };
    rec.clear();
    // Through the room connection and, for the last ones, through the videolist object.
    int i = 0;
    for (const auto& tc : cases) {
        // The counter sends the codes 1 to 4 through the room connection and the remaining three,
        // 5, 9 and the text, through the videolist object. Both ways have to end in the same
        // handler.
        if (i++ < 4)
            server.latest()->call(QStringLiteral("applyLiveError"), {tc.code});
        else
            server.host(QStringLiteral("videolist"))->sendMessage(QStringLiteral("applyLiveError"), {tc.code});
    }
    const quint32 kError = ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR;
    ASSERT_TRUE(waitUntil([&] { return rec.countAction(kVideo, kError) == int(std::size(cases)); }));
    const auto errors = rec.records<core::ErrorInfo>(kVideo, kError);
    // The records are compared by position, so the reports must come in the order of sending,
    // across the two ways as well.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(errors[k]);
        EXPECT_EQ(errors[k]->errorCode(), cases[k].expected);
        EXPECT_EQ(errors[k]->errorDescribe(), cases[k].message);
        // A null and an empty QString compare as equal, so the comparison above cannot tell them
        // apart. This one makes sure that an unknown code has no message at all.
        EXPECT_EQ(errors[k]->errorDescribe().isNull(), cases[k].message.isNull());
    }
}

TEST_F(SessionWire, UserlistMessagesReachTheSessionClient) {
    ASSERT_TRUE(signIn());
    rec.clear();
    // A message sent on the userlist object is handled like a call on the room connection itself,
    // so the callback has to be reachable from both.
    server.host(QStringLiteral("userlist"))
        ->sendMessage(QStringLiteral("commandNotifyMsg"),
                      {amf0::Value::strictArray({str(QStringLiteral("hi"))})});
    ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); }));
    EXPECT_EQ(rec.notices.first(), QStringLiteral("hi"));
}

// ---- Remote calls ---------------------------------------------------------------------

TEST_F(SessionWire, RemoteCallsCarryTheirArgumentsInOrder) {
    ASSERT_TRUE(signIn());
    chat->applyLive(800, 1);
    chat->stopLive(800, 1);
    chat->setRoomTitle(QStringLiteral("标题"), QStringLiteral("说明"));
    chat->setCover(QStringLiteral("cover_1.jpg"));
    auto profile = core::makeRecord<core::UserInfo>();
    profile->setUserid(800);
    profile->setUsername(QStringLiteral("新名字"));
    profile->setPassword(QStringLiteral("typed secret"));
    profile->setCity(QStringLiteral("Hangzhou"));
    chat->setUserInfo(profile.data());
    auto where = core::makeRecord<core::GeoLocationInfo>(true, false, 30.25, 120.5);
    where->setUserid(800);
    chat->setUserGPS(where.data());
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() >= 6; }));

    QStringList methods;
    for (const auto& call : server.calls)
        methods.append(call.method);
    // Methods are compared by their names on the wire. The last one is spelled setUserGps there,
    // while the client's own method is setUserGPS.
    EXPECT_EQ(methods, (QStringList{QStringLiteral("applyLive"), QStringLiteral("stopLive"),
                                    QStringLiteral("setRoomTitle"), QStringLiteral("setCover"),
                                    QStringLiteral("setUserInfo"), QStringLiteral("setUserGps")}));
    EXPECT_EQ(server.calls[0].args, (amf0::Array{num(800), num(1)}));
    EXPECT_EQ(server.calls[1].args, (amf0::Array{num(800), num(1)}));
    EXPECT_EQ(server.calls[2].args, (amf0::Array{str(QStringLiteral("标题")), str(QStringLiteral("说明"))}));
    EXPECT_EQ(server.calls[3].args, (amf0::Array{str(QStringLiteral("cover_1.jpg"))}));
    ASSERT_EQ(server.calls[4].args.size(), 1u);
    const amf0::Value& user = server.calls[4].args[0];
    // The record goes out with all its twenty properties, though the test set four. The password
    // property is among them, but it is left empty.
    EXPECT_EQ(user.properties().size(), 20u);
    EXPECT_EQ(textOf(*user.get("_username")), QStringLiteral("新名字"));
    EXPECT_EQ(textOf(*user.get("_city")), QStringLiteral("Hangzhou"));
    EXPECT_EQ(user.get("_userid")->toNumber(), 800);
    EXPECT_EQ(textOf(*user.get("_password")), QString());  // never sent in clear
    const amf0::Value& gps = server.calls[5].args[0];
    EXPECT_EQ(gps.get("_latitude")->toNumber(), 30.25);
    EXPECT_EQ(gps.get("_longitude")->toNumber(), 120.5);
    // The first value given to the record is the support flag, followed by the switch, the
    // latitude and the longitude.
    EXPECT_EQ(gps.get("_bSupport")->toBoolean(), true);
    EXPECT_EQ(gps.get("_userid")->toNumber(), 800);
}

// ---- Registration ---------------------------------------------------------------------

TEST_F(SessionWire, RegistrationAnswersAndFailures) {
    // The four behaviours cover each stage at which a registration can end: answered, rejected,
    // accepted but closed without an answer, and no server at all. Everything except the word
    // success has to end as the same failure.
    enum class Server { Answer, Reject, DropBeforeAnswer, Absent };
    const struct {
        const char* name;
        Server behaviour;
        QString word;
        quint32 code;
    } cases[] = {
        {"success", Server::Answer, QStringLiteral("success"), ChatActionEvent::REG_SUCCESS},
        {"failure", Server::Answer, QStringLiteral("failure"), ChatActionEvent::REG_FAILURE},
        {"unknown word", Server::Answer, QStringLiteral("perhaps"), ChatActionEvent::REG_FAILURE},
        {"rejected", Server::Reject, QString(), ChatActionEvent::REG_FAILURE},
        {"lost before the answer", Server::DropBeforeAnswer, QString(), ChatActionEvent::REG_FAILURE},
        {"nothing listening", Server::Absent, QString(), ChatActionEvent::REG_FAILURE},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        rec.clear();
        // The server's records are emptied so that index 0 and a size of 1 refer to this case's
        // connection.
        server.connections.clear();
        server.apps.clear();
        server.connectArgs.clear();
        server.onConnect = [&](net::ServerConnection* c) {
            if (tc.behaviour == Server::Reject) {
                c->reject();
                return;
            }
            c->accept();
            if (tc.behaviour == Server::DropBeforeAnswer)
                c->close();
            else
                c->call(QStringLiteral("showRegMsg"), {str(tc.word), num(123456)});
        };
        // The ID is put back to 0 because the first case leaves 123456 in this record, and a later
        // failure could otherwise not be told from a success. The server sends the number with the
        // failure words too, and the client must not take it.
        chat->getRegUserInfo()->setUserid(0);
        const QString url = tc.behaviour == Server::Absent
                                ? QStringLiteral("rtmp://127.0.0.1:%1/MobileRegApp").arg(closedPort())
                                : server.regUrl();
        chat->setRegNewUser(url, QStringLiteral("pick me"));
        chat->regNewUser();
        chat->regNewUser();  // one registration at a time
        ASSERT_TRUE(waitUntil([&] { return !rec.actions.isEmpty(); }));
        spin(50);
        // A failure can show itself more than once, for example through the answer and then
        // through the closing. The pause before this check lets a second report come in, and just
        // one is allowed.
        ASSERT_EQ(rec.actions.size(), 1);
        EXPECT_EQ(rec.actions[0].kind, kReg);
        EXPECT_EQ(rec.actions[0].code, tc.code);
        EXPECT_FALSE(chat->hasRegConnection());
        EXPECT_TRUE(rec.notices.isEmpty());  // registration status is never shown
        EXPECT_EQ(chat->getRegUserInfo()->userid(), tc.code == ChatActionEvent::REG_SUCCESS ? 123456u : 0u);
        EXPECT_EQ(chat->getRegUserInfo()->password(), QStringLiteral("pick me"));
        // Without a server listening nothing was recorded, and reading index 0 would go past the
        // end. In the other cases the password's MD5 hex digits are the one argument sent, while
        // the local record keeps the plain text.
        if (tc.behaviour != Server::Absent) {
            ASSERT_EQ(server.apps.size(), 1);
            EXPECT_EQ(server.connectArgs[0], amf0::Array{str(md5Hex(QStringLiteral("pick me")))});
            EXPECT_EQ(server.apps[0], QStringLiteral("MobileRegApp"));
        }
    }
}

TEST_F(SessionWire, RegistrationThatIsNotAnsweredTimesOutOrIsCancelled) {
    // The connections are kept so that the test can see them closed from the client's side; the
    // pointers become null if the server deletes them.
    QList<QPointer<net::ServerConnection>> silent;
    server.onConnect = [&](net::ServerConnection* c) {
        c->accept();
        silent.append(c);  // never answers
    };
    // The server accepts and then stays silent, so this limit is what ends the registration. It
    // counts as a failure and the connection is given up.
    chat->setRegistrationTimeout(300);
    chat->setRegNewUser(server.regUrl(), QStringLiteral("pw1"));
    chat->regNewUser();
    ASSERT_TRUE(waitUntil([&] { return !rec.actions.isEmpty(); }));
    EXPECT_EQ(rec.actions.size(), 1);
    EXPECT_EQ(rec.actions[0].code, ChatActionEvent::REG_FAILURE);
    EXPECT_FALSE(chat->hasRegConnection());

    // Left while it waits: dropped without a word, and its late answer reaches nobody.
    rec.clear();
    // The limit is raised far beyond the length of the test, so the cancelling below, and not the
    // timeout, ends this attempt. The address and password from before are still in place, and
    // regNewUser() can be called again without setting them.
    chat->setRegistrationTimeout(15000);
    chat->regNewUser();
    // Two entries mean the second attempt has reached the server, so what is cancelled is a
    // registration that is really waiting.
    ASSERT_TRUE(waitUntil([&] { return silent.size() == 2; }));
    chat->cancelRegistration();
    EXPECT_FALSE(chat->hasRegConnection());
    EXPECT_TRUE(waitUntil([&] { return !silent[1] || !silent[1]->isOpen(); }));
    server.onConnect = [&](net::ServerConnection* c) {
        c->accept();
        c->call(QStringLiteral("showRegMsg"), {str(QStringLiteral("success")), num(222)});
    };
    chat->setRegNewUser(server.regUrl(), QStringLiteral("pw2"));
    chat->regNewUser();
    ASSERT_TRUE(waitUntil([&] { return !rec.actions.isEmpty(); }));
    spin(50);
    // A single action means that the cancelled attempt reported nothing and did not block or
    // disturb the next one, whose ID and password are the ones found in the record.
    ASSERT_EQ(rec.actions.size(), 1);
    EXPECT_EQ(rec.actions[0].code, ChatActionEvent::REG_SUCCESS);
    EXPECT_EQ(chat->getRegUserInfo()->userid(), 222u);
    EXPECT_EQ(chat->getRegUserInfo()->password(), QStringLiteral("pw2"));
}

TEST_F(SessionWire, AnswersOutOfTurnOnEitherConnectionChangeNothing) {
    // Signed in, with a user listed; then signed out (the list keeps its entries).
    ASSERT_TRUE(signIn());
    server.host(QStringLiteral("userlist"))
        ->setSlot(QStringLiteral("700"), userSlot(700, escaped(QStringLiteral("Li")), 5));
    ASSERT_TRUE(waitUntil([&] { return chat->getOnlineList()->count() == 1; }));
    // A registration answer with no registration under way.
    chat->getRegUserInfo()->setUserid(5);
    rec.clear();
    // The answer comes over the room connection while no registration is running. The ID 5 set
    // above must survive; 123 there would mean the answer had been accepted. The notice sent after
    // it shows that it has been read.
    server.latest()->call(QStringLiteral("showRegMsg"), {str(QStringLiteral("success")), num(123)});
    server.latest()->call(QStringLiteral("commandNotifyMsg"), {amf0::Value::strictArray({str(QStringLiteral("m"))})});
    ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty(); }));
    EXPECT_TRUE(rec.actions.isEmpty());
    EXPECT_EQ(chat->getRegUserInfo()->userid(), 5u);
    chat->ChatLogout();

    // Signed out, a registration server says a listed user left: nobody is signed in.
    server.onConnect = [&](net::ServerConnection* c) {
        c->accept();
        // The leave is sent before the registration answer on the same connection, so the success
        // waited for below proves it was handled. User 700 is still in the list, and only the
        // missing sign-in can keep the event from being reported.
        c->call(QStringLiteral("commandUserLeaveRoom"), {num(700)});
        c->call(QStringLiteral("showRegMsg"), {str(QStringLiteral("success")), num(321)});
    };
    rec.clear();
    chat->setRegNewUser(server.regUrl(), QStringLiteral("pw"));
    chat->regNewUser();
    ASSERT_TRUE(waitUntil([&] { return rec.hasAction(kReg, ChatActionEvent::REG_SUCCESS); }));
    EXPECT_EQ(rec.actions.size(), 1);
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_LEAVE_ROOM), 0);
}

// ---- Local settings -------------------------------------------------------------------

TEST(SessionLocal, LiveQualityIsStoredAtOnceAndDefaultsToHigh) {
    ChatClass* chat = ChatClass::getInstance();
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Vexilon/localcookie.ini");
    // The default can be seen only while nothing has been stored, so this test needs a settings
    // folder without the file and stops if there is one.
    ASSERT_FALSE(QFile::exists(file));
    EXPECT_EQ(chat->getLiveQuality(), 3u);
    const struct {
        quint32 stored;
        quint32 read;
    } cases[] = {{2, 2}, {0, 3}, {1, 1}, {3, 3}};
    // A stored 0 is read back as 3, the same value as when nothing is stored; 1, 2 and 3 are
    // returned unchanged.
    for (const auto& tc : cases) {
        chat->setLiveQuality(tc.stored);
        EXPECT_EQ(chat->getLiveQuality(), tc.read);
        // Written through: another reader of the file sees it now.
        QSettings other(file, QSettings::IniFormat);
        // The file holds the value as it was set, so for the second case 0 is found here while the
        // getter gives 3. The default is applied when reading and is not written.
        EXPECT_EQ(other.value(QStringLiteral("quality")).toUInt(), tc.stored);
    }
}

TEST(SessionLocal, JsonUrlComesFromTheWebHost) {
    // The address ends with an open parameter, so the request text can be appended directly. Both
    // addresses are built from the configured hosts, and the test puts them together the same way
    // instead of repeating a host name.
    EXPECT_EQ(ChatClass::getInstance()->getJsonUrl(),
              QStringLiteral("http://") + QString::fromUtf8(config::kWebHost) +
                  QStringLiteral("/podcast/api/podcast/podcast_api.php?parameter="));
    EXPECT_EQ(ChatClass::roomServerAddress(),
              QStringLiteral("rtmp://") + QString::fromUtf8(config::kRoomHost) +
                  QStringLiteral("/MobileLiveRoom"));
}

}  // namespace

int main(int argc, char** argv) { return sessiontest::runTests(argc, argv); }
