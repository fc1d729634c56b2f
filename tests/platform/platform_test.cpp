/*
 * Checks quitting, going to the background and opening links on the Platform singleton without a
 * visible desktop, using its testing hooks in place of the real events. Each test calls app()
 * first, which creates the one GUI application on first use.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>

#include <vexilon/platform/platform.h>

using vexilon::platform::Platform;

namespace {

// QGuiApplication keeps referring to argc and argv, so they must live as long as it does.
int argc = 1;
char arg0[] = "platform_services";
char* argv[] = {arg0, nullptr};

QGuiApplication& app() {
    // Has to be set before the constructor below runs, because that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

TEST(Platform, QuitAnnouncesItselfThenRunsTheQuitAction) {
    app();
    Platform* platform = Platform::instance();
    int quits = 0;
    bool announcedFirst = false;
    QSignalSpy requested(platform, &Platform::quitRequested);
    // The spy is read inside the action, which proves the order and not just that both happened.
    platform->setQuitActionForTesting([&] { ++quits; announcedFirst = requested.count() == 1; });
    platform->quit();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(announcedFirst);
}

TEST(Platform, BeingSentToTheBackgroundIsReportedAsDeactivation) {
    app();
    Platform* platform = Platform::instance();
    QSignalSpy deactivated(platform, &Platform::deactivated);
    platform->sendToBackgroundForTesting();
    EXPECT_EQ(deactivated.count(), 1);
}

TEST(Platform, OnlyWebAddressesAreOpened) {
    app();
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "not a url", ""}) {
        EXPECT_FALSE(Platform::instance()->openUrl(QString::fromLatin1(url))) << url;
    }
}

}  // namespace
