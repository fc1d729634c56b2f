/*
 * Presses keys on HardwareKeyHandler and watches what comes out: events on the hot key and quit
 * dispatchers, the handler's own signals, and calls of the platform's quit action. The fixture
 * replaces that action with a counter, so a quit is counted and the test process goes on.
 * Dispatchers and platform are shared by the whole process, so listening starts in SetUp and ends
 * in TearDown. A handler has to be made active before it takes keys; Back then opens the
 * confirmation, which another hot key or a QuitAnswer closes.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>

#include <vexilon/controls/hardwarekeyhandler.h>
#include <vexilon/controls/quitanswer.h>
#include <vexilon/core/hotkeysevent.h>
#include <vexilon/core/quitevent.h>
#include <vexilon/platform/platform.h>

using vexilon::controls::HardwareKeyHandler;
using vexilon::core::HotKeysEvent;
using vexilon::core::QuitEvent;

namespace {

class KeyHandling : public ::testing::Test {
protected:
    void SetUp() override {
        // The action captures this fixture, so each test has to install its own.
        vexilon::platform::Platform::instance()->setQuitActionForTesting([this] { ++quits; });
        HotKeysEvent::hotKeysDispatcher().subscribe(&probe, [this](const HotKeysEvent& e) { sent.push_back(e._hotKey); });
        QuitEvent::backDispatcher().subscribe(&probe, [this](const QuitEvent&) { ++quitEvents; });
    }
    void TearDown() override {
        // The handlers are lambdas whose handles are not kept; they are removed through the probe
        // they were subscribed with.
        HotKeysEvent::hotKeysDispatcher().unsubscribeAll(&probe);
        QuitEvent::backDispatcher().unsubscribeAll(&probe);
    }
    QObject probe;
    std::vector<quint32> sent;
    int quits = 0;
    int quitEvents = 0;
};

TEST_F(KeyHandling, BackMenuAndSearchAreTakenAndSentOtherKeysAreLeftAlone) {
    HardwareKeyHandler keys;
    keys.setActive(true);
    const struct {
        int key;
        bool taken;
        quint32 hotKey;
    } cases[] = {
        {Qt::Key_Back, true, HotKeysEvent::MENU_BACK},
        {Qt::Key_Menu, true, HotKeysEvent::MENU_MENU},
        {Qt::Key_Search, true, HotKeysEvent::MENU_SEARCH},
        {Qt::Key_Escape, true, HotKeysEvent::MENU_BACK},
        {Qt::Key_A, false, 0},
        {Qt::Key_Return, false, 0},
    };
    for (const auto& c : cases) {
        // Also discards whatever the closing press at the end of the previous round sent.
        sent.clear();
        EXPECT_EQ(keys.keyPressed(c.key), c.taken) << c.key;
        if (c.taken) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], c.hotKey);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // A confirmation left open would make the next row's key close it, and the rows would no
        // longer be independent.
        if (keys.isPopupOpen()) keys.keyPressed(Qt::Key_Back);  // close what Back opened
    }
}

TEST_F(KeyHandling, BackOpensTheConfirmationAndAnyHotKeyClosesItWithoutAnAnswer) {
    HardwareKeyHandler keys;
    QSignalSpy open(&keys, &HardwareKeyHandler::openQuitConfirmation);
    QSignalSpy close(&keys, &HardwareKeyHandler::closePopup);
    keys.setActive(true);

    keys.keyPressed(Qt::Key_Menu);
    keys.keyPressed(Qt::Key_Search);
    EXPECT_EQ(open.count(), 0);

    for (int key : {Qt::Key_Back, Qt::Key_Menu, Qt::Key_Search}) {
        // Three rounds, each opened by Back and closed by a different key. Back itself must only
        // close in the second press: if it also opened again, the count of openings would exceed
        // three.
        keys.keyPressed(Qt::Key_Back);
        EXPECT_TRUE(keys.isPopupOpen());
        keys.keyPressed(key);
        EXPECT_FALSE(keys.isPopupOpen());
    }
    EXPECT_EQ(open.count(), 3);
    EXPECT_EQ(close.count(), 3);
    EXPECT_EQ(quitEvents, 0);
    EXPECT_EQ(quits, 0);
}

TEST_F(KeyHandling, TheAnswerQuitsOrGivesTheFocusBack) {
    HardwareKeyHandler keys;
    QSignalSpy focus(&keys, &HardwareKeyHandler::takeFocus);
    QSignalSpy quitting(&keys, &HardwareKeyHandler::quitting);
    keys.setActive(true);

    keys.keyPressed(Qt::Key_Back);
    // A refusal closes the confirmation and asks for the focus once, without reaching the quit
    // action.
    vexilon::controls::QuitAnswer().send(false);
    EXPECT_FALSE(keys.isPopupOpen());
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(quits, 0);

    keys.keyPressed(Qt::Key_Back);
    vexilon::controls::QuitAnswer().send(true);
    EXPECT_EQ(quitting.count(), 1);
    EXPECT_EQ(quits, 1);
    // Quitting ends the key handling.
    EXPECT_FALSE(keys.isActive());
    // False tells the caller that the key was not taken.
    EXPECT_FALSE(keys.keyPressed(Qt::Key_Back));
}

TEST_F(KeyHandling, BeingSentToTheBackgroundQuitsAtOnce) {
    HardwareKeyHandler keys;
    keys.setActive(true);
    vexilon::platform::Platform::instance()->sendToBackgroundForTesting();
    EXPECT_EQ(quits, 1);
    // This way out skips the confirmation and sends no QuitEvent.
    EXPECT_EQ(quitEvents, 0);
}

TEST_F(KeyHandling, AnInactiveHandlerTakesNothingAndHearsNothing) {
    HardwareKeyHandler keys;
    QSignalSpy open(&keys, &HardwareKeyHandler::openQuitConfirmation);
    EXPECT_FALSE(keys.keyPressed(Qt::Key_Back));
    EXPECT_TRUE(sent.empty());

    keys.setActive(true);
    // The handler stays alive below, so the silence must come from deactivation and not from its
    // destruction. Each of the three sources, hot keys, quit events and the platform, is triggered
    // once.
    keys.setActive(false);  // the screen was left
    HotKeysEvent::hotKeysDispatcher().send(HotKeysEvent(HotKeysEvent::MENU_BACK));
    QuitEvent::backDispatcher().send(QuitEvent(true));
    vexilon::platform::Platform::instance()->sendToBackgroundForTesting();
    EXPECT_EQ(open.count(), 0);
    EXPECT_EQ(quits, 0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
