/*
 * Covers the sign-in rules and the controllers behind the registration and connection screens. The
 * plain rules are checked with tables of input and result. The screen controllers are driven
 * without a server: the tests send outcomes on the static event dispatchers and read the
 * controller's state right after, without running the event loop. The controllers work with the
 * one ChatClass instance, so the fixture signs out after each test. The last test uses a local
 * listening socket, because it is about the connection itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/commandnotifyevent.h>
#include <vexilon/core/md5.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/signin/liveconnectcontroller.h>
#include <vexilon/signin/regcontroller.h>
#include <vexilon/signin/signinrules.h>

using namespace vexilon;
using core::ChatActionEvent;
using core::CommandNotifyEvent;

namespace {

// The whole text must be a decimal number, otherwise the result is 0; surrounding spaces and an
// exponent are accepted. The fraction is dropped towards zero, then the value is reduced modulo
// 2^32. So 4294967297 gives 1, 99999999999 less 23 * 4294967296 gives 1215752191, and -1 wraps to
// 4294967295.
TEST(ParseUserId, ReadsDecimalTextCutTo32Bits) {
    const struct {
        const char* text;
        quint32 id;
    } cases[] = {
        {"800", 800},
        {"abc", 0},
        {"", 0},
        {"12abc", 0},
        {"0x10", 0},
        {"12.9", 12},
        {" 42 ", 42},
        {"1e3", 1000},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"4294967297", 1},
        {"99999999999", 1215752191u},
        {"-1", 4294967295u},
        {"-0.5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signin::parseUserId(QString::fromLatin1(c.text)), c.id) << c.text;
    }
}

// The prefix is case-sensitive, and whatever does not match it is named IOS, a Linux text
// included.
TEST(PlatformName, AndroidOnlyWhenThePlatformTextBeginsWithAND) {
    const struct {
        const char* version;
        const char* name;
    } cases[] = {{"AND 13", "Android"}, {"IOS 16", "IOS"}, {"LNX 6.1", "IOS"}, {"and 13", "IOS"}};
    for (const auto& c : cases) {
        core::BenchParam::setPlatformVersionForTesting(QString::fromLatin1(c.version));
        EXPECT_EQ(signin::platformName(), QString::fromLatin1(c.name)) << c.version;
    }
    // The version text is set through a static call, so without this the last row's text would
    // stay in force for the tests that follow.
    core::BenchParam::setPlatformVersionForTesting(QString());
}

TEST(RegController, ChecksThePasswordTypedTwiceBeforeRegistering) {
    // The second row fixes the order of the checks: an empty password is reported as empty even
    // though the repeated one also differs.
    const struct {
        const char* password;
        const char* repeated;
        QString status;
    } refusals[] = {
        {"", "", signin::RegController::kEmptyPassword},
        {"", "x", signin::RegController::kEmptyPassword},
        {"abc", "abd", signin::RegController::kMismatch},
        {"abc", "", signin::RegController::kMismatch},
    };
    for (const auto& c : refusals) {
        signin::RegController reg;
        EXPECT_EQ(reg.statusText(), signin::RegController::kHint);
        EXPECT_EQ(reg.statusColor(), 0u);
        EXPECT_FALSE(reg.submit(QString::fromUtf8(c.password), QString::fromUtf8(c.repeated)));
        EXPECT_EQ(reg.statusText(), c.status) << c.password << "/" << c.repeated;
        EXPECT_EQ(reg.statusColor(), 16711680u);
        // Touching an input takes back both the message and its colour, so an old refusal does not
        // linger while the user types again.
        reg.inputTouched();
        EXPECT_EQ(reg.statusText(), signin::RegController::kHint);
        EXPECT_EQ(reg.statusColor(), 0u);
    }

    signin::RegController reg;
    // A successful submit hands the address and password to the shared session, where the
    // connection step finds them. The non-ASCII password also checks that the text arrives
    // unchanged and that its hash is the one MD5::Hash gives for the same string.
    ASSERT_TRUE(reg.submit(QStringLiteral("新密码1"), QStringLiteral("新密码1")));
    auto* chat = session::ChatClass::getInstance();
    EXPECT_EQ(chat->regApp(), reg.regApp());
    EXPECT_EQ(chat->regUserInfo()->password(), QStringLiteral("新密码1"));
    EXPECT_EQ(chat->regUserInfo()->pwdMD5(), core::MD5::Hash(QStringLiteral("新密码1")));
}

class ScreenControllers : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing listens on port 1: the connections these screens open never get an answer
        // within the test, whose outcomes are sent on the channels directly.
        signin::overrideServerAddresses(QStringLiteral("rtmp://127.0.0.1:1/MobileLiveRoom"),
                                             QStringLiteral("rtmp://127.0.0.1:1/MobileRegApp"));
    }
    // The session outlives each test, so a connection opened by one screen must be dropped before
    // the next test starts.
    void TearDown() override { session::ChatClass::getInstance()->ChatLogout(); }
    // Stands in for the server's answer to a room login. Delivery is direct: the callers check the
    // screen immediately afterwards.
    static void login(quint32 code) {
        ChatActionEvent::ChatActionDispatcher().send(ChatActionEvent(ChatActionEvent::ACTION_LIVELOGIN, code));
    }
};

TEST_F(ScreenControllers, RoomConnectionShowsEveryRefusalAndNoticeInWords) {
    const struct {
        quint32 code;
        QString text;
    } cases[] = {
        {ChatActionEvent::LIVELOGIN_REJRCTED, QStringLiteral("拒绝登录")},
        {ChatActionEvent::LIVELOGIN_FAILED, QStringLiteral("登录失败")},
        {ChatActionEvent::LIVELOGIN_CLOSED, QStringLiteral("连接被关闭,请重新登陆房间")},
        {ChatActionEvent::LIVELOGIN_MAX, QStringLiteral("房间人满,稍后登录")},
        {ChatActionEvent::LIVELOGIN_EXIST, QStringLiteral("此用户已在房间")},
        {ChatActionEvent::LIVELOGIN_SERVICEOFF, QStringLiteral("房间服务没有启动")},
    };
    for (const auto& c : cases) {
        // A new screen for each row, so the text and visibility left by the previous refusal
        // cannot satisfy the checks.
        signin::LiveConnectController screen;
        screen.start();
        EXPECT_TRUE(screen.btVisible());
        // Other kinds are not for this screen.
        ChatActionEvent::ChatActionDispatcher().send(ChatActionEvent(ChatActionEvent::ACTION_REGSTATUS, c.code));
        // The same code under the login kind hides this just below, so the screen has to look at
        // the kind before the code.
        EXPECT_TRUE(screen.btVisible());
        login(c.code);
        EXPECT_EQ(screen.notifyText(), c.text) << c.code;
        EXPECT_FALSE(screen.btVisible());
        // A later outcome replaces the message.
        CommandNotifyEvent::ChatCommandNotifyEventDispatcher().send(
            CommandNotifyEvent(CommandNotifyEvent::ROOM_CONNECTION_LOST));
        EXPECT_EQ(screen.notifyText(), QStringLiteral("房间连接被断开,请重新连接！"));
        screen.leave();
        EXPECT_FALSE(screen.isSubscribed());
        // start() opened a connection in the shared session; dropping it here lets the next row
        // begin signed out.
        session::ChatClass::getInstance()->ChatLogout();
    }
}

TEST_F(ScreenControllers, RoomConnectionSuccessLeavesNoSubscriptionBehind) {
    signin::LiveConnectController screen;
    // Attached before start(), so that no early signal could be missed by the count.
    QSignalSpy signedIn(&screen, &signin::LiveConnectController::signedIn);
    screen.start();
    login(ChatActionEvent::LIVELOGIN_SUCCESS);
    EXPECT_EQ(signedIn.count(), 1);
    // Nobody has called leave() here: success alone has to end the subscription.
    EXPECT_FALSE(screen.isSubscribed());
    const QString before = screen.notifyText();
    // Both channels are tried, login outcomes and command notices, since a subscription left on
    // either one could still change a screen the user has already passed.
    login(ChatActionEvent::LIVELOGIN_MAX);
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().send(CommandNotifyEvent(QStringLiteral("x")));
    EXPECT_EQ(screen.notifyText(), before);
    EXPECT_TRUE(screen.btVisible());
    EXPECT_EQ(signedIn.count(), 1);
}

TEST_F(ScreenControllers, RegistrationShowsTheNewIdOrTheFailure) {
    auto* chat = session::ChatClass::getInstance();
    {
        signin::RegConnectController screen;
        screen.start();
        // The event carries only a kind and a code, so the new ID has to be in the session's
        // registration data before success is announced; the message reads it from there.
        chat->regUserInfo()->setUserid(123456);
        // The mirror of the room screen's rule: a login outcome must leave the registration screen
        // as it is.
        ChatActionEvent::ChatActionDispatcher().send(ChatActionEvent(ChatActionEvent::ACTION_LIVELOGIN,
                                                                     ChatActionEvent::LIVELOGIN_MAX));
        EXPECT_TRUE(screen.btVisible());
        ChatActionEvent::ChatActionDispatcher().send(
            ChatActionEvent(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_SUCCESS));
        EXPECT_EQ(screen.notifyText(), QStringLiteral("注册成功,用户ID为(123456)"));
        EXPECT_TRUE(screen.bSuccess());
        EXPECT_FALSE(screen.btVisible());
        screen.leave();
        EXPECT_FALSE(screen.isSubscribed());
    }
    {
        // The first screen was destroyed with its block, so only this one hears the failure.
        signin::RegConnectController screen;
        screen.start();
        ChatActionEvent::ChatActionDispatcher().send(
            ChatActionEvent(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_FAILURE));
        EXPECT_EQ(screen.notifyText(), QStringLiteral("注册失败,请重新登陆"));
        EXPECT_FALSE(screen.bSuccess());
        EXPECT_FALSE(screen.btVisible());
        screen.leave();
    }
}

// The registration under way belongs to its screen: leaving the screen, by its button or
// by any other road, drops the connection, so a late answer cannot reach the next one.
TEST_F(ScreenControllers, LeavingTheRegistrationScreenDropsItsConnection) {
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto* chat = session::ChatClass::getInstance();
    // start() takes no address, so the session must know the silent server beforehand. This
    // replaces the fixture's closed port, where a refusal could end the connection and make the
    // checks below pass for the wrong reason.
    chat->setRegNewUser(QStringLiteral("rtmp://127.0.0.1:%1/MobileRegApp").arg(silent.serverPort()),
                        QStringLiteral("pw"));
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "back button" : "screen destroyed");
        {
            signin::RegConnectController screen;
            screen.start();
            // Without a connection to begin with, finding none after leaving would prove nothing.
            ASSERT_TRUE(chat->hasRegConnection());
            if (byButton) {
                screen.leave();
                EXPECT_FALSE(chat->hasRegConnection());
            }
        }
        // The screen's scope has ended here. In the second pass leave() was never called, so it is
        // the destruction of the screen that must have dropped the connection.
        EXPECT_FALSE(chat->hasRegConnection());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The controllers are tested without any window, so the core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
