// The account store: digests are checked against salted slow hashes, and the shortcut for
// repeated sign-ins never accepts what the slow check would refuse.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/store.h>

namespace ds = vexilon::devserver;

TEST(DevserverStore, RepeatedChecksAgreeWithTheSlowCheck) {
    QTemporaryDir dir;
    ds::Store store(1000);
    QString error;
    ASSERT_TRUE(store.open(dir.path(), &error)) << error.toStdString();
    const QString right = ds::passwordDigest(QStringLiteral("right"));
    const QString wrong = ds::passwordDigest(QStringLiteral("wrong"));
    const auto id = store.createUser(right, QStringLiteral("nick"));
    ASSERT_TRUE(id.has_value());

    EXPECT_FALSE(store.checkPasswordDigest(*id, wrong));
    EXPECT_TRUE(store.checkPasswordDigest(*id, right));
    EXPECT_TRUE(store.checkPasswordDigest(*id, right));  // now from the shortcut
    EXPECT_FALSE(store.checkPasswordDigest(*id, wrong));
    EXPECT_FALSE(store.checkPasswordDigest(*id + 1, right));

    // A new password voids what was learned about the old one.
    const QString next = ds::passwordDigest(QStringLiteral("next"));
    ASSERT_TRUE(store.setPasswordDigest(*id, next));
    EXPECT_FALSE(store.checkPasswordDigest(*id, right));
    EXPECT_TRUE(store.checkPasswordDigest(*id, next));
}
