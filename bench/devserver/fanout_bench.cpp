// Room fan-out on the development back end: the server's CPU time per chat line, and per
// sign-in, in rooms of 1, 10, 100 and 500 members over loopback. The back end runs as its
// own process; the CPU time of its service thread is read from /proc around each measured
// phase, so the members' own work in this process does not count.
//
//   devserver_fanout_bench [lines] [sign-ins] [sizes...]     (defaults: 400 30 1 10 100 500)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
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

QHostAddress loopback(int n) { return QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + n / 250).arg(2 + n % 250)); }

vexilon::amf0::Array signInArgs(quint32 id, const QString& password) {
    return {Value::number(id), Value::string(vexilon::devserver::passwordDigest(password).toStdString()),
            Value::boolean(true), Value::boolean(true), Value::string("Android")};
}

// CPU time of the back end's service thread (the process's first thread), in seconds, at
// nanosecond resolution.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble() / 1e9;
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
    if (times) {
        waitFor([&] { return m.peer->sharedObjectMessages - before >= 2; }, 20000);
        times->objects = clock.nsecsElapsed() / 1e6;
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 400;
    const int signIns = argc > 2 ? std::atoi(argv[2]) : 30;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 10, 100, 500};
    const int largest = *std::max_element(sizes.begin(), sizes.end());

    QTemporaryDir dir;
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEXILON_DEMO_PASSWORD"), QLatin1String(kPassword));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // VEXILON_DEVSERVER runs another build of the back end (an older one, to compare).
    const QString program = qEnvironmentVariableIsSet("VEXILON_DEVSERVER") ? qEnvironmentVariable("VEXILON_DEVSERVER")
                                                                           : QStringLiteral(VEXILON_DEVSERVER_PATH);
    server.start(program,
                 {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")), QStringLiteral("--rtmp-port"),
                  QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
                  QStringLiteral("--room-capacity"), QString::number(largest + 10), QStringLiteral("--max-connections"),
                  QString::number(largest + 100)});
    quint16 port = 0;
    QByteArray out;
    waitFor([&] {
        out += server.readAllStandardOutput();
        const auto m = QRegularExpression(QStringLiteral("ready rtmp=(\\d+)")).match(QString::fromLatin1(out));
        if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
        return port != 0;
    }, 30000);
    if (!port) {
        std::fprintf(stderr, "the back end did not start\n");
        return 1;
    }
    const qint64 pid = server.processId();

    // Accounts: registered five to an address (the back end's limit per address).
    std::vector<Member> members(static_cast<size_t>(largest));
    for (int i = 0; i < largest; ++i) {
        Member& m = members[static_cast<size_t>(i)];
        m.password = QStringLiteral("member-%1").arg(i);
        RawPeer reg(loopback(1000 + i / 5));
        if (!reg.open(port)) return 1;
        reg.onCommand = [&](const vexilon::rtmp::Command& c) {
            if (c.name == "showRegMsg" && c.args.size() > 1) m.id = static_cast<quint32>(c.args[1].toNumber());
        };
        reg.connectApp(QStringLiteral("MobileRegApp"),
                       {Value::string(vexilon::devserver::passwordDigest(m.password).toStdString())});
        waitFor([&] { return m.id != 0 || reg.received("showRegMsg"); }, 20000);
        if (!m.id) {
            std::fprintf(stderr, "registration %d failed\n", i);
            return 1;
        }
    }

    // The sender: the room's owner.
    Member owner{kRoom, QLatin1String(kPassword), nullptr};
    if (!seat(owner, port, 2000)) return 1;

    std::printf("room fan-out of the development back end: CPU time of its service thread per event, over loopback\n");
    std::printf("(a chat line of 100 characters; sign-in = a member's password sign-in and its leave,\n"
                " with the password check already cached; answer and synced: the signing-in client's\n"
                " wall time to the room's answer and to its talk object and user list, medians)\n\n");
    std::printf("%8s %16s %16s %14s %20s %12s %12s\n", "members", "line alone (ms)", "in bursts (ms)",
                "alone/member", "sign-in+leave (ms)", "answer (ms)", "synced (ms)");
    int seated = 0;
    for (const int size : sizes) {
        // Members besides the owner.
        while (seated < size - 1) {
            if (!seat(members[static_cast<size_t>(seated)], port, seated)) {
                std::fprintf(stderr, "member %d not seated\n", seated);
                return 1;
            }
            ++seated;
        }
        waitFor([] { return false; }, 300);
        // Chat lines: sent in small batches; every member must have each line.
        const auto received = [&] {
            long long n = owner.peer->sharedObjectMessages;
            for (int i = 0; i < seated; ++i) n += members[static_cast<size_t>(i)].peer->sharedObjectMessages;
            return n;
        };
        const QString text(100, QChar(0x8BF4));
        // One line at a time (each waits until every member has it), then in bursts of 20
        // (members get several lines per write).
        const auto linesCost = [&](int count, int burst) {
            const long long before = received();
            const double cpu0 = cpuSeconds(pid);
            for (int i = 0; i < count; ++i) {
                owner.peer->command("sendMsg", 0,
                                    {Value::object({{"_userid", Value::number(kRoom)},
                                                    {"_msg", Value::string((QString::number(i) + text).toStdString())}})});
                if (i % burst == burst - 1)
                    waitFor([&] { return received() - before >= (long long)(i + 1) * size; }, 20000);
            }
            waitFor([&] { return received() - before >= (long long)count * size; }, 60000);
            return (cpuSeconds(pid) - cpu0) * 1000.0 / count;
        };
        const double single = linesCost(std::max(20, lines / 4), 1);
        const double perLine = linesCost(lines, 20);

        // Sign-ins into the room: a member leaves and comes back.
        Member& guest = members[static_cast<size_t>(largest - 1)];
        double signInCpu = -1;
        std::vector<double> answers, synced;
        if (size < largest || seated < largest) {
            seat(guest, port, 3000);  // the first one hashes the password; it is not timed
            guest.peer->close();
            waitFor([] { return false; }, 200);
            const double s0 = cpuSeconds(pid);
            for (int i = 0; i < signIns; ++i) {
                SignInTimes t;
                seat(guest, port, 3000 + i % 50, &t);
                answers.push_back(t.answer);
                synced.push_back(t.objects);
                guest.peer->close();
                waitFor([] { return false; }, 20);
            }
            waitFor([] { return false; }, 300);
            signInCpu = (cpuSeconds(pid) - s0) * 1000.0 / signIns;
        }
        std::printf("%8d %16.3f %16.3f %14.2f %20.3f %12.2f %12.2f\n", size, single, perLine,
                    single * 1000.0 / size, signInCpu, median(answers), median(synced));
        std::fflush(stdout);
    }
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
