/*
 * Checks the outcomes that a CredentialStore reports for reads, writes and removals. Three helpers
 * turn its callbacks into plain return values by running the event loop until the answer arrives,
 * so each test reads as straight-line code. The fixture sets a new random service name before each
 * test, which keeps entries of one test or an earlier run out of the next. The event loop needs
 * the QCoreApplication that main creates before the tests start.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>
#include <optional>

#include <vexilon/platform/credentialstore.h>

#include "wait.h"

using vexilon::platform::CredentialStore;
using Outcome = CredentialStore::Outcome;

namespace {

std::pair<Outcome, QString> readNow(CredentialStore& store) {
    std::optional<std::pair<Outcome, QString>> result;
    store.read([&](Outcome o, const QString& p) { result.emplace(o, p); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    // After a timeout the caller gets Failed and a null string, so its own comparison fails too
    // instead of an empty optional being read.
    return result.value_or(std::pair{Outcome::Failed, QString()});
}

Outcome writeNow(CredentialStore& store, const QString& password) {
    std::optional<Outcome> result;
    store.write(password, [&](Outcome o) { result = o; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(Outcome::Failed);
}

Outcome removeNow(CredentialStore& store) {
    std::optional<Outcome> result;
    store.remove([&](Outcome o) { result = o; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(Outcome::Failed);
}

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CredentialStore::setServiceForTesting(u"VexilonTest-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
};

TEST_F(CredentialStoreTest, NothingStoredReadsAsNotFoundAndMarksTheStoreAvailable) {
    CredentialStore store;
    // Availability is learned from a finished request: it stays Unknown until the first answer,
    // and NotFound counts as an answer too.
    EXPECT_EQ(store.availability(), CredentialStore::Availability::Unknown);
    auto [outcome, password] = readNow(store);
    EXPECT_EQ(outcome, Outcome::NotFound);
    EXPECT_TRUE(password.isEmpty());
    EXPECT_EQ(store.availability(), CredentialStore::Availability::Available);
}

TEST_F(CredentialStoreTest, WrittenPasswordsReadBackExactlyAndTheLastOneWins) {
    CredentialStore store;
    // The last password is the shortest, so a leftover tail of a longer one would show.
    for (const QString& password : {u"secret"_qs, u"密码 with spaces & ünïcode"_qs, u"x"_qs}) {
        ASSERT_EQ(writeNow(store, password), Outcome::Ok);
        // A second object sees the same one entry of the application.
        CredentialStore other;
        auto [outcome, read] = readNow(other);
        EXPECT_EQ(outcome, Outcome::Ok);
        EXPECT_EQ(read, password);
    }
}

TEST_F(CredentialStoreTest, RemovedEntryIsGone) {
    CredentialStore store;
    ASSERT_EQ(writeNow(store, u"to-forget"_qs), Outcome::Ok);
    EXPECT_EQ(removeNow(store), Outcome::Ok);
    EXPECT_EQ(readNow(store).first, Outcome::NotFound);
}

TEST_F(CredentialStoreTest, WriteOutlivesTheObjectThatStartedIt) {
    {
        CredentialStore shortLived;
        shortLived.write(u"kept"_qs);
    }
    CredentialStore store;
    std::pair<Outcome, QString> result;
    // The read may be answered before the write has landed, so NotFound is retried; each readNow
    // also runs the event loop and lets the write move on.
    ASSERT_TRUE(waitFor([&] { result = readNow(store); return result.first == Outcome::Ok; }));
    EXPECT_EQ(result.second, u"kept"_qs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
