// What a large or busy room costs the client: ChatClass signed in to a scripted room server
// that runs on a thread of its own (so its work does not count against the client's loop).
//
//   sync N     the server answers the userlist's "use" and then writes N user slots at once
//              (2,000 to a message, encoded before the clock starts): time until the online
//              list holds all N, and the longest the client's event loop went unanswered
//              (the largest gap between ticks of a 1 ms timer) meanwhile.
//   rate R     the server adds R new users a second, one message each, in bursts every 10 ms,
//              for S seconds: the longest gap of the client's loop, and how far the list was
//              behind when the server stopped.
//
// Usage: session_room_load_bench [sync sizes...] [--rate R] [--seconds S]
//        (defaults: sync 5000 20000 50000, rate 10000 for 5 s)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <time.h>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/session/chatclass.h>

#include "hostileroom.h"

using namespace vexilon;
using core::ChatActionEvent;
using sessiontest::HostileRoom;

namespace {

// The longest time between two ticks of a 1 ms timer, while it runs.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        return double(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// CPU time of the calling thread: what the client itself spent, however loaded the machine.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);

    std::vector<int> sizes;
    int rate = 10000, seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {5000, 20000, 50000};

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    auto inServer = [&](const std::function<void()>& fn) {
        QMetaObject::invokeMethod(&serverContext, fn, Qt::BlockingQueuedConnection);
    };
    HostileRoom* room = nullptr;
    inServer([&] { room = new HostileRoom; });
    if (!room->listening()) {
        std::fprintf(stderr, "the scripted room server cannot listen\n");
        return 1;
    }

    session::ChatClass* chat = session::ChatClass::getInstance();
    bool signedIn = false;
    ChatActionEvent::ChatActionDispatcher().subscribe(&app, [&](const ChatActionEvent& e) {
        if (e._actionkind == ChatActionEvent::ACTION_LIVELOGIN &&
            e._actionsubKind == ChatActionEvent::LIVELOGIN_SUCCESS)
            signedIn = true;
    });
    auto signIn = [&] {
        chat->ChatLogout();
        signedIn = false;
        chat->setMyInfoPass(800, QStringLiteral("pw"), QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
        chat->ChatPassLogin(room->roomUrl(), 800);
        return waitUntil([&] { return signedIn && chat->isRoomSynchronised(); }, 10000);
    };
    auto listCount = [&] { return chat->getOnlineList() ? chat->getOnlineList()->count() : -1; };

    LoopWatch watch;
    std::printf("userlist synchronisation (goal: 50,000 slots applied in < 100 ms)\n");
    for (int n : sizes) {
        if (!signIn()) {
            std::fprintf(stderr, "sign-in failed\n");
            return 1;
        }
        rtmp::Bytes bytes;
        inServer([&] { bytes = HostileRoom::userlistSync(*room->last(), 100000, n, 2000); });
        QElapsedTimer clock;
        watch.start();
        clock.start();
        const double cpu0 = threadCpuMs();
        inServer([&] { room->last()->raw(bytes); });
        const bool done = waitUntil([&] { return listCount() >= n; }, 120000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs() - cpu0;
        const double gap = watch.stopMs();
        if (done)
            std::printf("  sync %6d slots: applied in %9.1f ms (client thread's CPU %7.1f ms)   longest loop gap %8.1f ms\n",
                        n, ms, cpu, gap);
        else
            std::printf("  sync %6d slots: NOT applied within 120 s (%d in the list)   longest loop gap %8.1f ms\n",
                        n, listCount(), gap);
    }

    std::printf("new users at %d/s for %d s (goal: loop never blocked > 50 ms)\n", rate, seconds);
    if (!signIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    const int perTick = std::max(1, rate / 100);
    const int total = perTick * 100 * seconds;
    QTimer* ticker = nullptr;
    int sent = 0;
    inServer([&] {
        ticker = new QTimer;
        ticker->setTimerType(Qt::PreciseTimer);
        ticker->setInterval(10);
        QObject::connect(ticker, &QTimer::timeout, [&] {
            HostileRoom::Conn* c = room->last();
            for (int i = 0; i < perTick && sent < total; ++i, ++sent)
                HostileRoom::send(*c, QStringLiteral("userlist"), {HostileRoom::userChange(200000 + sent, sent % 997)});
            if (sent >= total)
                ticker->stop();
        });
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    inServer([&] { ticker->start(); });
    int behindAtEnd = -1;
    waitUntil([&] {
        bool stopped = false;
        inServer([&] { stopped = sent >= total; });
        if (stopped && behindAtEnd < 0)
            behindAtEnd = total - listCount();
        return stopped;
    }, (seconds + 60) * 1000);
    const bool caughtUp = waitUntil([&] { return listCount() >= total; }, 60000);
    const double gap = watch.stopMs();
    std::printf("  %d users sent in %.1f s; list %s (%d behind when the server stopped)   longest loop gap %.1f ms\n",
                total, double(clock.nsecsElapsed()) / 1e9, caughtUp ? "caught up" : "did NOT catch up",
                behindAtEnd, gap);

    chat->ChatLogout();
    inServer([&] {
        delete ticker;
        delete room;
    });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
