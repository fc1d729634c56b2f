// The back end's epoll event dispatcher, installed for this whole process as the back end
// installs it: timers (order, repetition, removal from inside an event), sockets (a TCP
// exchange, a notifier that an earlier handler of the same turn deleted), events posted
// from another thread, and the loop's exit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <vexilon/devserver/epolldispatcher.h>

#include "testutil.h"

using devtest::waitFor;
using vexilon::devserver::EpollDispatcher;

namespace {

TEST(EpollDispatcher, IsTheLoopsDispatcher) {
    EXPECT_NE(dynamic_cast<EpollDispatcher*>(QCoreApplication::eventDispatcher()), nullptr);
}

TEST(EpollDispatcher, TimersFireInOrderRepeatAndStop) {
    struct Case {
        int intervalMs;
        bool singleShot;
    };
    const std::vector<Case> cases = {{30, true}, {0, true}, {10, false}, {50, true}, {20, false}};
    std::vector<int> fired;  // case index per activation
    std::vector<std::unique_ptr<QTimer>> timers;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> firstAt(cases.size(), -1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto t = std::make_unique<QTimer>();
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(cases[i].intervalMs);
        t->setSingleShot(cases[i].singleShot);
        QObject::connect(t.get(), &QTimer::timeout, [&, i] {
            fired.push_back(int(i));
            if (firstAt[i] < 0) firstAt[i] = clock.elapsed();
        });
        t->start();
        timers.push_back(std::move(t));
    }
    waitFor([] { return false; }, 120);
    const auto count = [&](int i) { return std::count(fired.begin(), fired.end(), i); };
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(3), 1);
    EXPECT_GE(count(2), 5);   // every 10 ms for 120 ms, on a loaded machine
    EXPECT_LE(count(2), 15);  // never faster than asked (120 ms and the wait's last turn)
    EXPECT_GE(count(4), 3);
    // None before its time; the zero-interval one first of all.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_GE(firstAt[i], cases[i].intervalMs) << i;
    EXPECT_EQ(fired.front(), 1);
    const auto firstOf = [&](int i) { return std::find(fired.begin(), fired.end(), i) - fired.begin(); };
    EXPECT_LT(firstOf(0), firstOf(3));
    timers[2]->stop();
    timers[4].reset();  // destroyed while running
    const auto before = fired.size();
    waitFor([] { return false; }, 60);
    EXPECT_EQ(fired.size(), before);
}

TEST(EpollDispatcher, ATimerStoppedOrRestartedFromInsideItsEvent) {
    QTimer self, other;
    int selfFired = 0, otherFired = 0;
    self.setInterval(5);
    other.setInterval(5);
    QObject::connect(&self, &QTimer::timeout, [&] {
        ++selfFired;
        other.stop();  // due in the same turn: it must not fire after this
        if (selfFired == 3) self.stop();
        else self.start(5);
    });
    QObject::connect(&other, &QTimer::timeout, [&] { ++otherFired; });
    self.start();
    other.start();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(selfFired, 3);
    EXPECT_LE(otherFired, 1);  // at most once, if it came first in the very first turn
    EXPECT_FALSE(self.isActive());
    EXPECT_EQ(self.remainingTime(), -1);
    self.start(10000);
    EXPECT_GT(self.remainingTime(), 9000);
    EXPECT_LE(self.remainingTime(), 10000);
}

TEST(EpollDispatcher, TcpBothWaysAndClose) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // More than the kernel takes at once, so the socket's buffer and write notifier are used.
    const QByteArray big(8 << 20, 'v');
    QByteArray got;
    QObject::connect(peer.get(), &QTcpSocket::readyRead, [&] { got += peer->readAll(); });
    client.write(big);
    ASSERT_TRUE(waitFor([&] { return got.size() == big.size(); }, 10000)) << got.size();
    EXPECT_EQ(got, big);
    peer->write("answer");
    ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() == 6; }));
    EXPECT_EQ(client.readAll(), QByteArray("answer"));
    bool disconnected = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&] { disconnected = true; });
    peer->close();
    EXPECT_TRUE(waitFor([&] { return disconnected; }));
}

TEST(EpollDispatcher, ANotifierDeletedByAnEarlierHandlerIsNotActivated) {
    int a[2], b[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    auto first = std::make_unique<QSocketNotifier>(a[0], QSocketNotifier::Read);
    auto second = std::make_unique<QSocketNotifier>(b[0], QSocketNotifier::Read);
    int activations = 0;
    // Whichever comes first deletes the other.
    char c;
    QObject::connect(first.get(), &QSocketNotifier::activated, [&] {
        ++activations;
        [[maybe_unused]] const auto n = ::read(a[0], &c, 1);
        second.reset();
    });
    QObject::connect(second.get(), &QSocketNotifier::activated, [&] {
        ++activations;
        [[maybe_unused]] const auto n = ::read(b[0], &c, 1);
        first.reset();
    });
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    waitFor([] { return false; }, 30);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(!first || !second);
    first.reset();
    second.reset();
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

TEST(EpollDispatcher, EventsPostedFromAnotherThreadWakeTheLoop) {
    QEventLoop loop;
    bool reached = false;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QThread> poster(QThread::create([&] {
        QThread::msleep(50);
        QMetaObject::invokeMethod(&loop, [&] {
            reached = true;
            loop.quit();
        }, Qt::QueuedConnection);
    }));
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(5000);
    poster->start();
    loop.exec();  // waits with no timer due for 5 s: only the wake-up ends it early
    poster->wait();
    EXPECT_TRUE(reached);
    EXPECT_LT(clock.elapsed(), 2000);
}

}  // namespace

int main(int argc, char** argv) {
    auto* dispatcher = new EpollDispatcher;
    if (!dispatcher->isValid()) return 1;
    QCoreApplication::setEventDispatcher(dispatcher);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
