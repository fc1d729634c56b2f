#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include <vexilon/platform/credentialstore.h>

#include "wait.h"

using vexilon::platform::CredentialStore;
using Outcome = CredentialStore::Outcome;

namespace {

QTemporaryDir* home = nullptr;

TEST(CredentialStoreUnavailable, WriteIsRefusedAndNothingIsWrittenInTheClear) {
    const QString secret = u"clear-text-canary-5f3a"_qs;
    CredentialStore store;
    std::optional<Outcome> written;
    store.write(secret, [&](Outcome o) { written = o; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    EXPECT_EQ(*written, Outcome::Unavailable);
    EXPECT_EQ(store.availability(), CredentialStore::Availability::Unavailable);

    std::optional<Outcome> read;
    QString password = u"untouched"_qs;
    store.read([&](Outcome o, const QString& p) { read = o; password = p; });
    ASSERT_TRUE(waitFor([&] { return read.has_value(); }));
    EXPECT_EQ(*read, Outcome::Unavailable);
    EXPECT_TRUE(password.isEmpty());

    // No settings file or other fallback anywhere below the home folder holds the password.
    QDirIterator it(home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A machine without a session bus, hence without a Secret Service; a fresh home folder
    // so that any fallback file would land where the test looks.
    QTemporaryDir dir;
    home = &dir;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexilon-no-bus");
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + u"/config"_qs).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + u"/data"_qs).toUtf8());
    qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
