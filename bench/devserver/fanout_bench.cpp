// Room fan-out on the development back end: the server's CPU time per chat line, per sign-in
// and per leave, in rooms of 1, 10, 100 and 500 members over loopback. The back end runs as
// its own process; the CPU time of all its threads is read from /proc around each measured
// phase, so the members' own work in this process does not count. Beside it, the floor: the
// same bytes written with one send() per member to as many loopback TCP connections, timed
// on the sending thread, once in back-to-back rounds and once with the sender asleep for 5 ms
// before each round, as the back end sits idle before a sign-in. With VEXILON_DEVSERVER_BEFORE
// set, a second back end (another build) is measured in the same run; the phases of the back
// ends and of the floor take turns in a random order.
//
//   devserver_fanout_bench [lines] [sign-ins] [sizes...]     (defaults: 400 30 1 10 100 500)
//
// VEXILON_FANOUT_SERVER_CPUS (a list such as "4" or "4,6-7") pins the back ends and the
// floor's sending thread to those cores; the members stay on this process's own cores
// (scripts/fanout-devserver.sh runs it so, in a network namespace of its own).
// VEXILON_FANOUT_PHASES (some of "lines,bursts,sign-ins"; default all) runs only those
// phases, to profile one of them: the back ends' PIDs and the start of the measured turns of
// each room size are reported on stderr ("measuring N members").
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <vexilon/devserver/seeder.h>

#include "rawpeer.h"

using vexilon::amf0::Value;
using devtest::RawPeer;
using devtest::waitFor;

namespace {

constexpr char kPassword[] = "fanout-demo-pw";
constexpr quint32 kRoom = 10000;
constexpr int kRounds = 4;  // each phase is cut into this many turns, interleaved

QHostAddress loopback(int n) { return QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + n / 250).arg(2 + n % 250)); }

vexilon::amf0::Array signInArgs(quint32 id, const QString& password) {
    return {Value::number(id), Value::string(vexilon::devserver::passwordDigest(password).toStdString()),
            Value::boolean(true), Value::boolean(true), Value::string("Android")};
}

// CPU time of every thread of the process, in seconds, at nanosecond resolution.
double cpuSeconds(qint64 pid) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly)) total += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// Cores for the back ends and the floor's sender, from VEXILON_FANOUT_SERVER_CPUS.
struct ServerCores {
    cpu_set_t set{};
    bool pinned = false;
};

ServerCores serverCores() {
    ServerCores cores;
    CPU_ZERO(&cores.set);
    const QString list = qEnvironmentVariable("VEXILON_FANOUT_SERVER_CPUS");
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool okFirst = false, okLast = false;
        const int first = ends.value(0).toInt(&okFirst), last = ends.value(ends.size() - 1).toInt(&okLast);
        if (!okFirst || !okLast || ends.size() > 2 || first < 0 || last < first || last >= CPU_SETSIZE) {
            std::fprintf(stderr, "VEXILON_FANOUT_SERVER_CPUS: not a list of cores: %s\n", qPrintable(list));
            std::exit(1);
        }
        for (int c = first; c <= last; ++c) CPU_SET(c, &cores.set);
        cores.pinned = true;
    }
    return cores;
}

const ServerCores kServerCores = serverCores();

struct Phases {
    bool lines = true, bursts = true, signIns = true;
};

Phases phases() {
    Phases p;
    const QString list = qEnvironmentVariable("VEXILON_FANOUT_PHASES");
    if (list.isEmpty()) return p;
    p = {false, false, false};
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (name == QLatin1String("lines")) p.lines = true;
        else if (name == QLatin1String("bursts")) p.bursts = true;
        else if (name == QLatin1String("sign-ins")) p.signIns = true;
        else {
            std::fprintf(stderr, "VEXILON_FANOUT_PHASES: unknown phase %s (lines, bursts, sign-ins)\n", qPrintable(name));
            std::exit(1);
        }
    }
    return p;
}

const Phases kPhases = phases();

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Member {
    quint32 id = 0;
    QString password;
    std::unique_ptr<RawPeer> peer;
};

// Wall times of one sign-in as its client sees them, in ms from the TCP connect.
struct SignInTimes {
    double answer = 0;   // the room's "success"
    double objects = 0;  // the talk object and the whole user list synchronised
};

// Signs a member in (from its own address) and subscribes it to the talk object and the
// user list.
bool seat(Member& m, quint16 port, int index, SignInTimes* times = nullptr) {
    QElapsedTimer clock;
    clock.start();
    m.peer = std::make_unique<RawPeer>(loopback(index));
    m.peer->keepMessages = false;
    bool answered = false, success = false;
    m.peer->onCommand = [&](const vexilon::rtmp::Command& c) {
        if (c.name == "showLoginLiveMsg") {
            answered = true;
            success = !c.args.empty() && c.args[0].toString() == "success";
        } else if (c.name == "_error") {
            answered = true;
        }
    };
    if (!m.peer->open(port)) return false;
    m.peer->connectApp(QStringLiteral("MobileLiveRoom/%1").arg(kRoom), signInArgs(m.id, m.password));
    waitFor([&] { return answered; }, 20000);
    m.peer->onCommand = nullptr;
    if (!success) return false;
    if (times) times->answer = clock.nsecsElapsed() / 1e6;
    const long long before = m.peer->sharedObjectMessages;
    m.peer->useObject("talk");
    m.peer->useObject("userlist");
    waitFor([&] { return m.peer->sharedObjectMessages - before >= 2; }, 20000);
    if (times) times->objects = clock.nsecsElapsed() / 1e6;
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");  // a phase not run
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One back end process, its members and what was measured on it for the current room size.
struct Backend {
    QString label;
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    qint64 pid = 0;
    std::vector<Member> members;
    Member owner;
    int seated = 0;
    // Sums over the turns of one room size.
    double aloneCpu = 0, burstCpu = 0, signInCpu = 0, leaveCpu = 0;
    int aloneLines = 0, burstLines = 0, signIns = 0;
    std::vector<double> answers, synced;

    bool start(const QString& program, int largest) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXILON_DEMO_PASSWORD"), QLatin1String(kPassword));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // In the child before exec, so that every thread of the back end inherits it.
        process.setChildProcessModifier([] {
            if (kServerCores.pinned) sched_setaffinity(0, sizeof kServerCores.set, &kServerCores.set);
        });
        process.start(program, {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                                QStringLiteral("--rtmp-port"), QStringLiteral("0"), QStringLiteral("--http-port"),
                                QStringLiteral("0"), QStringLiteral("--room-capacity"), QString::number(largest + 10),
                                QStringLiteral("--max-connections"), QString::number(largest + 100)});
        QByteArray out;
        waitFor([&] {
            out += process.readAllStandardOutput();
            const auto m = QRegularExpression(QStringLiteral("ready rtmp=(\\d+)")).match(QString::fromLatin1(out));
            if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
            return port != 0;
        }, 30000);
        pid = process.processId();
        std::fprintf(stderr, "%s: pid %lld\n", qPrintable(label), pid);
        return port != 0;
    }
    void stop() {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Accounts, registered five to an address (the back end's limit per address), and the
    // room's owner seated.
    bool prepare(int largest) {
        members.resize(static_cast<size_t>(largest));
        for (int i = 0; i < largest; ++i) {
            Member& m = members[static_cast<size_t>(i)];
            m.password = QStringLiteral("member-%1").arg(i);
            RawPeer reg(loopback(1000 + i / 5));
            if (!reg.open(port)) return false;
            reg.onCommand = [&](const vexilon::rtmp::Command& c) {
                if (c.name == "showRegMsg" && c.args.size() > 1) m.id = static_cast<quint32>(c.args[1].toNumber());
            };
            reg.connectApp(QStringLiteral("MobileRegApp"),
                           {Value::string(vexilon::devserver::passwordDigest(m.password).toStdString())});
            waitFor([&] { return m.id != 0 || reg.received("showRegMsg"); }, 20000);
            if (!m.id) return false;
        }
        owner = Member{kRoom, QLatin1String(kPassword), nullptr};
        if (!seat(owner, port, 2000)) return false;
        // The guest's first sign-in hashes its password; the timed ones find it checked.
        Member& guest = members.back();
        if (!seat(guest, port, 3000)) return false;
        guest.peer->close();
        return waitFor([&] { return false; }, 200) || true;
    }
    // Members seated until `count` of them are in the room with the owner.
    bool seatUpTo(int count) {
        for (; seated < count; ++seated)
            if (!seat(members[static_cast<size_t>(seated)], port, seated)) return false;
        return true;
    }
    void resetFigures() {
        aloneCpu = burstCpu = signInCpu = leaveCpu = 0;
        aloneLines = burstLines = signIns = 0;
        answers.clear();
        synced.clear();
    }
    long long received() const {
        long long n = owner.peer->sharedObjectMessages;
        for (int i = 0; i < seated; ++i) n += members[static_cast<size_t>(i)].peer->sharedObjectMessages;
        return n;
    }
    // Chat lines from the owner; every member must have each line. Returns the CPU seconds.
    double lines(int count, int burst) {
        const int size = seated + 1;
        const QString text(100, QChar(0x8BF4));
        const long long before = received();
        const double cpu0 = cpuSeconds(pid);
        for (int i = 0; i < count; ++i) {
            owner.peer->command("sendMsg", 0,
                                {Value::object({{"_userid", Value::number(kRoom)},
                                                {"_msg", Value::string((QString::number(i % 10) + text).toStdString())}})});
            if (i % burst == burst - 1)
                waitFor([&] { return received() - before >= (long long)(i + 1) * size; }, 20000);
        }
        waitFor([&] { return received() - before >= (long long)count * size; }, 60000);
        return cpuSeconds(pid) - cpu0;
    }
    void linesAlone(int count) {
        aloneCpu += lines(count, 1);
        aloneLines += count;
    }
    void linesInBursts(int count) {
        burstCpu += lines(count, 20);
        burstLines += count;
    }
    // A member signs in (until the newcomer is synchronised and the whole room has heard of
    // it) and leaves again (until the whole room has heard).
    void signInAndLeave(int count, int largest) {
        Member& guest = members[static_cast<size_t>(largest - 1)];
        const int room = seated + 1;
        for (int i = 0; i < count; ++i) {
            SignInTimes t;
            long long before = received();
            const double cpu0 = cpuSeconds(pid);
            if (!seat(guest, port, 3000 + signIns % 50, &t)) {
                std::fprintf(stderr, "%s: sign-in %d failed\n", qPrintable(label), signIns);
                continue;
            }
            waitFor([&] { return received() - before >= room; }, 20000);
            const double cpu1 = cpuSeconds(pid);
            before = received();
            guest.peer->close();
            waitFor([&] { return received() - before >= room; }, 20000);
            const double cpu2 = cpuSeconds(pid);
            signInCpu += cpu1 - cpu0;
            leaveCpu += cpu2 - cpu1;
            answers.push_back(t.answer);
            synced.push_back(t.objects);
            ++signIns;
            waitFor([] { return false; }, 5);
        }
    }
};

// The floor of a fan-out: one send() of the same bytes per member over loopback TCP (with
// TCP_NODELAY, as the back end's sockets), each round waiting until every reader has it.
class SendFloor {
public:
    bool open(int connections) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1024) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        for (int i = 0; i < connections; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
            const int s = ::accept(listener_, nullptr, nullptr);
            if (s < 0) return false;
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            readers_.push_back({c, POLLIN, 0});
            writers_.push_back(s);
        }
        reader_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            while (!stop_) {
                if (::poll(readers_.data(), readers_.size(), 50) <= 0) continue;
                for (const pollfd& p : readers_)
                    if (p.revents & POLLIN) {
                        const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
                        if (n > 0) got_ += n;
                    }
            }
        });
        return true;
    }
    ~SendFloor() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        for (const pollfd& p : readers_) ::close(p.fd);
        for (int s : writers_) ::close(s);
        if (listener_ >= 0) ::close(listener_);
    }
    // CPU seconds of the sending thread for `rounds` rounds to the first `members` connections.
    // With a pause the sender sleeps that long after each round, as the sign-ins are spaced:
    // a server's first sends after a rest meet colder sockets than a tight loop's.
    double run(int rounds, int members, std::size_t bytes, std::chrono::milliseconds pause = {}) {
        const std::vector<char> message(bytes, 'x');
        double cpu = 0;
        std::thread sender([&] {
            if (kServerCores.pinned) pthread_setaffinity_np(pthread_self(), sizeof kServerCores.set, &kServerCores.set);
            for (int r = 0; r < rounds; ++r) {
                const long long target = got_ + static_cast<long long>(members) * static_cast<long long>(bytes);
                const double cpu0 = threadCpuSeconds();
                for (int i = 0; i < members; ++i)
                    ::send(writers_[static_cast<size_t>(i)], message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                cpu += threadCpuSeconds() - cpu0;
                while (got_ < target) std::this_thread::yield();
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
        });
        sender.join();
        return cpu;
    }

private:
    int listener_ = -1;
    std::vector<pollfd> readers_;
    std::vector<int> writers_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> got_{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 400;
    const int signIns = argc > 2 ? std::atoi(argv[2]) : 30;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 10, 100, 500};
    const int largest = *std::max_element(sizes.begin(), sizes.end());

    // VEXILON_DEVSERVER runs another build of the back end; VEXILON_DEVSERVER_BEFORE adds one
    // (an older build, to compare) measured in the same run.
    std::vector<std::unique_ptr<Backend>> backends;
    const auto add = [&](const QString& label, const QString& program) {
        auto b = std::make_unique<Backend>();
        b->label = label;
        if (!b->start(program, largest)) {
            std::fprintf(stderr, "the back end %s did not start\n", qPrintable(program));
            std::exit(1);
        }
        backends.push_back(std::move(b));
    };
    if (qEnvironmentVariableIsSet("VEXILON_DEVSERVER_BEFORE"))
        add(QStringLiteral("before"), qEnvironmentVariable("VEXILON_DEVSERVER_BEFORE"));
    add(backends.empty() ? QStringLiteral("back end") : QStringLiteral("after"),
        qEnvironmentVariableIsSet("VEXILON_DEVSERVER") ? qEnvironmentVariable("VEXILON_DEVSERVER")
                                                       : QStringLiteral(VEXILON_DEVSERVER_PATH));
    for (auto& b : backends)
        if (!b->prepare(largest)) {
            std::fprintf(stderr, "%s: registration or the owner's sign-in failed\n", qPrintable(b->label));
            return 1;
        }
    SendFloor floor;
    if (!floor.open(largest)) {
        std::fprintf(stderr, "the send() floor's loopback connections could not be made\n");
        return 1;
    }

    std::printf("room fan-out of the development back end: CPU time of the back end process per event,\n"
                "over loopback (a chat line of 100 characters; sign-in: a member's password sign-in,\n"
                "check already cached, until it has its talk object and user list and the room has heard\n"
                "of it; leave: until the room has heard; answer and synced: the newcomer's wall time to\n"
                "the room's answer and to its objects, medians). send() floor: the same bytes per line\n"
                "with one send() per member over loopback TCP, CPU of the sending thread; paced floor:\n"
                "the same with the sender asleep for 5 ms before each round, as before a sign-in.\n\n");
    {
        QFile rps(QStringLiteral("/sys/class/net/lo/queues/rx-0/rps_cpus"));
        const QByteArray mask = rps.open(QIODevice::ReadOnly) ? rps.readAll().trimmed() : QByteArray("unknown");
        std::printf("loopback receive steering (rps_cpus of lo): %s; back end and floor sender on cores: %s\n\n",
                    mask.constData(),
                    kServerCores.pinned ? qPrintable(qEnvironmentVariable("VEXILON_FANOUT_SERVER_CPUS")) : "any");
    }
    std::printf("%8s %-13s %12s %10s %12s %12s %10s %10s %10s\n", "members", "", "line (ms)", "us/member",
                "bursts (ms)", "sign-in (ms)", "leave (ms)", "answer", "synced");
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    for (const int size : sizes) {
        // One member to each back end in turn: measured A against A, the back end whose
        // connections were all opened first came out slower.
        for (int count = 1; count < size; ++count)
            for (auto& b : backends)
                if (!b->seatUpTo(count)) {
                    std::fprintf(stderr, "%s: members not seated\n", qPrintable(b->label));
                    return 1;
                }
        for (auto& b : backends) b->resetFigures();
        waitFor([] { return false; }, 300);
        // A few lines first (not counted): they also tell how long a line is on the wire.
        std::size_t lineBytes = 0;
        for (auto& b : backends) {
            const long long bytes0 = b->owner.peer->bytesReceived;
            b->lines(4, 1);
            lineBytes = std::size_t((b->owner.peer->bytesReceived - bytes0) / 4);
        }
        // Each turn runs a part of every phase on every back end (and the floor's lines), in
        // a random order.
        std::fprintf(stderr, "measuring %d members\n", size);
        double floorCpu = 0, pacedFloorCpu = 0;
        int floorLines = 0, pacedFloorLines = 0;
        const int alone = std::max(20, lines / 4) / kRounds + 1, bursts = std::max(20, lines / kRounds);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<int> order(backends.size() + 1);
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
            std::shuffle(order.begin(), order.end(), rng);
            for (const int who : order) {
                if (who == int(backends.size())) {
                    if (!kPhases.lines) continue;
                    // The floor's message is as long as a line a member gets from the back end.
                    floorCpu += floor.run(alone, size, lineBytes);
                    floorLines += alone;
                    pacedFloorCpu += floor.run(alone, size, lineBytes, std::chrono::milliseconds(5));
                    pacedFloorLines += alone;
                    continue;
                }
                Backend& b = *backends[size_t(who)];
                if (kPhases.lines) b.linesAlone(alone);
                if (kPhases.bursts) b.linesInBursts(bursts);
                if (kPhases.signIns) b.signInAndLeave(std::max(1, signIns / kRounds), largest);
            }
        }
        for (const auto& b : backends) {
            const double line = b->aloneCpu * 1000.0 / b->aloneLines;
            std::printf("%8d %-13s %12.3f %10.2f %12.3f %12.3f %10.3f %10.2f %10.2f\n", size, qPrintable(b->label),
                        line, line * 1000.0 / size, b->burstCpu * 1000.0 / b->burstLines,
                        b->signInCpu * 1000.0 / b->signIns, b->leaveCpu * 1000.0 / b->signIns, median(b->answers),
                        median(b->synced));
        }
        const double floorLine = floorCpu * 1000.0 / floorLines;  // nan when the lines were not run
        std::printf("%8d %-13s %12.3f %10.2f\n", size, "send() floor", floorLine, floorLine * 1000.0 / size);
        const double pacedLine = pacedFloorCpu * 1000.0 / pacedFloorLines;
        std::printf("%8d %-13s %12.3f %10.2f\n", size, "paced floor", pacedLine, pacedLine * 1000.0 / size);
        std::fflush(stdout);
    }
    for (auto& b : backends) b->stop();
    return 0;
}
