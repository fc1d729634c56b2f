/*
 * Signs in through LoginController in a process that cannot reach a credential store, then
 * searches all files under a temporary home for the password. The controller shows the first
 * notice and RememberedSignIn, a shared instance, repeats it once the sign-in is accepted. No
 * server takes part: the test calls accepted() itself in place of the room's answer. main prepares
 * the environment this depends on before any Qt application object exists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <vexilon/session/chatclass.h>
#include <vexilon/signin/logincontroller.h>
#include <vexilon/signin/rememberedsignin.h>

using vexilon::signin::LoginController;
using vexilon::signin::RememberedSignIn;

namespace {

// Points at the folder owned by main, which outlives the test run.
QTemporaryDir* home = nullptr;

// Keeps the event loop turning until the condition holds or the time is up. The condition is
// evaluated once more at the end, so one met during the last pass still counts.
template <class Done>
bool waitFor(Done done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A device without a credential store: the screen says that the password will not be
// remembered, the user ID still is (once the room has accepted it), the window repeats the
// notice then, and the password is written nowhere.
TEST(LoginWithoutCredentialStore, RefusesToRememberThePasswordAndSaysSo) {
    const QString secret = QStringLiteral("never-in-the-clear-81c2");
    LoginController login;
    ASSERT_TRUE(login.remember());
    login.initialise(false);
    ASSERT_TRUE(waitFor([&] { return !login.credentialNotice().isEmpty(); }));
    EXPECT_EQ(login.credentialNotice(), RememberedSignIn::kNoCredentialStore);

    login.setUserIdText(QStringLiteral("4242"));
    login.setPasswordText(secret);
    EXPECT_EQ(login.signIn(), LoginController::Proceed);
    EXPECT_EQ(vexilon::session::ChatClass::getInstance()->getMyInfo()->userid(), 4242u);
    // Gives a save queued too early the chance to run, so that the next check would catch it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(RememberedSignIn::rememberedUserId().isEmpty()) << "nothing before the room's answer";
    RememberedSignIn::instance()->accepted();
    EXPECT_EQ(RememberedSignIn::rememberedUserId(), QStringLiteral("4242"));
    ASSERT_TRUE(waitFor([] { return !RememberedSignIn::instance()->notice().isEmpty(); }));
    EXPECT_EQ(RememberedSignIn::instance()->notice(), RememberedSignIn::kNoCredentialStore);

    // Hidden files are included because settings may sit in dot files or dot folders.
    QDirIterator it(home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
    }
    EXPECT_GT(files, 0);  // the local settings store itself is there
}

}  // namespace

int main(int argc, char** argv) {
    // Declared before the application, so the folder is removed only after the application object
    // is gone.
    QTemporaryDir dir;
    home = &dir;
    // With no session bus at this address, a credential service that is reached over D-Bus cannot
    // answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexilon-no-bus");
    qputenv("HOME", dir.path().toUtf8());
    // QSettings follows this variable on Linux, which keeps the test away from the user's real
    // settings.
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
