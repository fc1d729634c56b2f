// The account store: digests are checked against salted slow hashes, and the shortcut for
// repeated sign-ins never accepts what the slow check would refuse.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/store.h>

namespace ds = vexilon::devserver;

// A store of its own in a fresh folder, opened (1000 hash rounds: fast, still salted).
class DevserverStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.open(dir.path(), &error)) << error.toStdString(); }
    QTemporaryDir dir;
    ds::Store store{1000};
    QString error;
};

TEST_F(DevserverStore, RepeatedChecksAgreeWithTheSlowCheck) {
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

// Records are kept between reads: a change made through the store shows at once, an account
// looked for before it existed is found once made, and what was kept is what is stored.
TEST_F(DevserverStore, KeptUserRecordsFollowChanges) {
    const QString digest = ds::passwordDigest(QStringLiteral("pw"));
    const auto id = store.createUser(digest, QStringLiteral("first"));
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(store.user(*id + 1).has_value());

    auto u = store.user(*id);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->nick, QStringLiteral("first"));
    u->nick = QStringLiteral("second");
    u->city = QStringLiteral("city");
    ASSERT_TRUE(store.updateProfile(*u));
    EXPECT_EQ(store.user(*id)->nick, QStringLiteral("second"));
    EXPECT_EQ(store.user(*id)->city, QStringLiteral("city"));

    const auto next = store.createUser(digest, QStringLiteral("next"));
    ASSERT_TRUE(next.has_value());
    ASSERT_EQ(*next, *id + 1);
    ASSERT_TRUE(store.user(*next).has_value());
    EXPECT_EQ(store.user(*next)->nick, QStringLiteral("next"));

    store.close();
    ASSERT_TRUE(store.open(dir.path(), &error)) << error.toStdString();
    EXPECT_EQ(store.user(*id)->nick, QStringLiteral("second"));
}
