/*
 * Checks KeepAwake against the session bus, first with no screen saver on it and then with a small
 * fake one registered from this same process. The fake records each application that asks, and a
 * signal spy counts activeChanged, so together they show how many requests went out and how many
 * state changes followed. Replies arrive through the event loop, so the tests wait before they
 * look at the result.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>

#include <vexilon/platform/keepawake.h>

#include "wait.h"

using vexilon::platform::KeepAwake;

namespace {

// The desktop's screen saver as the session bus offers it: takes inhibitions, hands out cookies.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList applications;
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        applications << application;
        return reason.isEmpty() ? 0u : 4711u;
    }
};

TEST(KeepAwake, WithoutAScreenSaverOnTheBusNothingIsHeld) {
    auto keep = KeepAwake::create();
    keep->acquire();
    QSignalSpy changed(keep.get(), &KeepAwake::activeChanged);
    // The bus answers that nobody owns the name; the request is then over.
    waitFor([] { return false; }, 500);
    EXPECT_FALSE(keep->isActive());
    EXPECT_EQ(changed.count(), 0);
}

TEST(KeepAwake, TheScreenSaverGrantsOneInhibitionForTheRun) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ScreenSaver saver;
    // The object goes on the bus before the name, so whoever sees the name finds the object
    // already there.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    auto keep = KeepAwake::create();
    EXPECT_EQ(keep->backend(), QStringLiteral("freedesktop-screensaver"));
    QSignalSpy changed(keep.get(), &KeepAwake::activeChanged);
    keep->acquire();
    keep->acquire();  // asked again while the first request runs
    ASSERT_TRUE(waitFor([&] { return keep->isActive(); }));
    keep->acquire();  // and once granted
    // A condition that is never true makes this a fixed pause, in which a second Inhibit call or
    // signal would arrive and be counted below.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(saver.applications, QStringList{QStringLiteral("Vexilon")});
    EXPECT_EQ(changed.count(), 1);

    // The connection outlives this test while saver does not, so both registrations are taken back
    // here.
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "keepawake_test.moc"
