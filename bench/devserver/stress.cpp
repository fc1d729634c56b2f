// Attacks a running development back end from this machine for a while and prints what it
// cost the server: the amplification through chat (silent members that never read while
// chat lines and oversized ones are sent), idle connections to every service, and large
// HTTP bodies and URLs. Meanwhile a normal client signs in again and again; its times are
// printed with the server's peak resident memory.
//
//   devserver_stress [seconds]      (starts its own back end on free ports)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <vexilon/devserver/seeder.h>
#include <vexilon/net/netconnection.h>

#include "rawpeer.h"

using vexilon::amf0::Value;
using devtest::RawPeer;
using devtest::waitFor;

namespace {

constexpr char kPassword[] = "stress-demo-pw";

QHostAddress loopback(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }

vexilon::amf0::Array signInArgs(quint32 id, const QString& password) {
    return {Value::number(id), Value::string(vexilon::devserver::passwordDigest(password).toStdString()),
            Value::boolean(true), Value::boolean(true), Value::string("Android")};
}

qint64 statusKb(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> parts = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (parts.value(11).toDouble() + parts.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Registers one account from the given address; 0 on failure.
quint32 registerFrom(quint16 port, const QHostAddress& from, const QString& password) {
    RawPeer p(from);
    if (!p.open(port)) return 0;
    p.connectApp(QStringLiteral("MobileRegApp"), {Value::string(vexilon::devserver::passwordDigest(password).toStdString())});
    quint32 id = 0;
    p.onCommand = [&](const vexilon::rtmp::Command& c) {
        if (c.name == "showRegMsg" && c.args.size() > 1 && c.args[0].toString() == "success")
            id = static_cast<quint32>(c.args[1].toNumber());
    };
    waitFor([&] { return id != 0 || p.received("showRegMsg"); }, 10000);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    QTemporaryDir dir;
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEXILON_DEMO_PASSWORD"), QLatin1String(kPassword));
    server.setProcessEnvironment(env);
    server.start(QStringLiteral(VEXILON_DEVSERVER_PATH),
                 {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")), QStringLiteral("--rtmp-port"),
                  QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0")});
    quint16 rtmpPort = 0, httpPort = 0;
    QByteArray out;
    waitFor([&] {
        out += server.readAllStandardOutput();
        const auto m = QRegularExpression(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)")).match(QString::fromLatin1(out));
        if (m.hasMatch()) {
            rtmpPort = quint16(m.captured(1).toUInt());
            httpPort = quint16(m.captured(2).toUInt());
        }
        return rtmpPort != 0;
    }, 30000);
    if (!rtmpPort) {
        std::fprintf(stderr, "the back end did not start\n");
        return 1;
    }
    const qint64 pid = server.processId();
    const qint64 rssAtStart = statusKb(pid, "VmRSS:");
    const double cpuAtStart = cpuSeconds(pid);

    // Accounts for the silent members and the normal client (five per address and minute).
    std::vector<quint32> members;
    for (int i = 0; i < 40; ++i)
        if (const quint32 id = registerFrom(rtmpPort, loopback(50 + i / 5), QStringLiteral("m-%1").arg(i))) members.push_back(id);
    const quint32 normalId = registerFrom(rtmpPort, loopback(1), QStringLiteral("normal-pw"));
    const quint32 room = 10000;
    std::printf("back end pid %lld, %zu silent members registered, normal user %u\n", pid, members.size(), normalId);

    // The chat sender: the room's owner.
    vexilon::net::NetConnection sender;
    bool senderIn = false;
    sender.setClient([&](const QString& m, const vexilon::amf0::Array& a) {
        if (m == QLatin1String("showLoginLiveMsg") && !a.empty() && a[0].toString() == "success") senderIn = true;
        return Value::undefined();
    });
    sender.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(rtmpPort).arg(room),
                     signInArgs(room, QLatin1String(kPassword)));
    waitFor([&] { return senderIn; }, 10000);

    std::vector<std::unique_ptr<RawPeer>> silent;
    const auto seatSilentMembers = [&] {
        silent.clear();
        for (size_t i = 0; i < members.size(); ++i) {
            auto p = std::make_unique<RawPeer>(loopback(2));
            if (!p->open(rtmpPort)) continue;
            p->connectApp(QStringLiteral("MobileLiveRoom/%1").arg(room), signInArgs(members[i], QStringLiteral("m-%1").arg(i)));
            p->useObject("talk");
            silent.push_back(std::move(p));
        }
        QTimer::singleShot(1000, [&] {
            for (auto& p : silent) p->stopReading();
        });
    };

    struct Flood {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        int opened = 0;
    } idleRtmp, idleHttp, bodies;
    const auto keepIdle = [&](Flood& f, quint16 port, int count, int firstAddress) {
        f.sockets.erase(std::remove_if(f.sockets.begin(), f.sockets.end(),
                                       [](auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                        f.sockets.end());
        while (int(f.sockets.size()) < count) {
            auto s = std::make_unique<QTcpSocket>();
            s->bind(loopback(firstAddress + f.opened % 16));
            s->connectToHost(QHostAddress::LocalHost, port);
            ++f.opened;
            f.sockets.push_back(std::move(s));
        }
    };
    const QByteArray filler(1 << 20, 'a');
    const auto bigRequest = [&](bool byUrl) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(loopback(200 + bodies.opened % 8));
        s->connectToHost(QHostAddress::LocalHost, httpPort);
        QTcpSocket* raw = s.get();
        QObject::connect(raw, &QTcpSocket::connected, raw, [raw, byUrl, &filler] {
            raw->write(byUrl ? QByteArray("GET /podcast/api/podcast/podcast_api.php?parameter=")
                             : QByteArray("POST /Mobile/upload.php?parameter=10000 HTTP/1.1\r\nHost: x\r\n"
                                          "Content-Length: 268435456\r\n\r\n"));
            for (int i = 0; i < 64; ++i) raw->write(filler);  // 64 MiB offered
        });
        ++bodies.opened;
        bodies.sockets.push_back(std::move(s));
        if (bodies.sockets.size() > 16) bodies.sockets.erase(bodies.sockets.begin());
    };

    // The normal client: a fresh sign-in every two seconds, timed to its answer.
    std::vector<double> signIns;
    int signInFailures = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    qint64 peakRss = rssAtStart;
    long long lines = 0, oversized = 0;
    const QString body(495, QChar(0x8BF4));
    QTimer attack, sample, rejoin;
    QObject::connect(&attack, &QTimer::timeout, [&] {
        for (int i = 0; i < 40; ++i, ++lines)
            sender.call(QStringLiteral("sendMsg"),
                        {Value::object({{"_userid", Value::number(room)},
                                        {"_msg", Value::string((QString::number(lines) + body).toStdString())},
                                        {"_fontWeight", Value::string("bold")}})});
        if (lines % 400 == 0) {
            ++oversized;
            sender.call(QStringLiteral("sendMsg"), {Value::object({{"_userid", Value::number(room)},
                                                                   {"_msg", Value::string("x")},
                                                                   {"_fontWeight", Value::string(std::string(3 << 20, 'w'))}})});
        }
        keepIdle(idleRtmp, rtmpPort, 600, 100);
        keepIdle(idleHttp, httpPort, 600, 120);
        bigRequest(lines % 80 == 0);
    });
    QObject::connect(&sample, &QTimer::timeout, [&] { peakRss = std::max(peakRss, statusKb(pid, "VmRSS:")); });
    QObject::connect(&rejoin, &QTimer::timeout, seatSilentMembers);
    seatSilentMembers();
    attack.start(20);
    sample.start(100);
    rejoin.start(5000);
    QTimer normal;
    QObject::connect(&normal, &QTimer::timeout, [&] {
        auto nc = std::make_shared<vexilon::net::NetConnection>();
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        auto done = std::make_shared<bool>(false);
        nc->setClient([&, nc, timer, done](const QString& m, const vexilon::amf0::Array& a) {
            if (m == QLatin1String("showLoginLiveMsg") && !*done) {
                *done = true;
                if (!a.empty() && a[0].toString() == "success") signIns.push_back(timer->nsecsElapsed() / 1e6);
                else ++signInFailures;
                QTimer::singleShot(0, [nc] { nc->close(); });
            }
            return Value::undefined();
        });
        QObject::connect(nc.get(), &vexilon::net::NetConnection::netStatus, [&, nc, done](const QString& code, const Value&) {
            if (code != QLatin1String(vexilon::net::kConnectSuccess) && !*done) {
                *done = true;
                ++signInFailures;
            }
        });
        nc->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(rtmpPort).arg(normalId),
                      signInArgs(normalId, QStringLiteral("normal-pw")));
    });
    normal.start(2000);
    // And a web API request every two seconds, timed to its answer.
    std::vector<double> apiTimes;
    int apiFailures = 0;
    QTimer webApi;
    QObject::connect(&webApi, &QTimer::timeout, [&] {
        auto s = std::make_shared<QTcpSocket>();
        auto timer = std::make_shared<QElapsedTimer>();
        auto answer = std::make_shared<QByteArray>();
        timer->start();
        QObject::connect(s.get(), &QTcpSocket::connected, [s] {
            s->write("GET /podcast/api/podcast/podcast_api.php?parameter={%22Tag%22:%22ChannelInfo%22} HTTP/1.1\r\n"
                     "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
        });
        QObject::connect(s.get(), &QTcpSocket::readyRead, [&, s, timer, answer] {
            *answer += s->readAll();
            if (answer->contains("\"Flag\":100")) {
                apiTimes.push_back(timer->nsecsElapsed() / 1e6);
                QObject::disconnect(s.get(), nullptr, nullptr, nullptr);
                QTimer::singleShot(0, [s] { s->abort(); });
            }
        });
        QObject::connect(s.get(), &QTcpSocket::disconnected, [&, s, answer] {
            if (!answer->contains("\"Flag\":100")) ++apiFailures;
            QObject::disconnect(s.get(), nullptr, nullptr, nullptr);
        });
        s->connectToHost(QHostAddress::LocalHost, httpPort);
    });
    webApi.start(2000);
    waitFor([&] { return false; }, seconds * 1000);
    attack.stop();
    normal.stop();
    webApi.stop();
    waitFor([&] { return false; }, 2000);

    const qint64 hwm = statusKb(pid, "VmHWM:");
    const double cpu = cpuSeconds(pid) - cpuAtStart;
    std::sort(signIns.begin(), signIns.end());
    std::printf("\nattack of %d s against the back end (all from 127.0.0.x to 127.0.0.1):\n", seconds);
    std::printf("  chat lines sent            %lld (plus %lld with a 3 MiB text field)\n", lines, oversized);
    std::printf("  silent members seated      %zu at a time, seated again every 5 s\n", members.size());
    std::printf("  idle connections opened    RTMP %d, HTTP %d (600 each held open at a time)\n", idleRtmp.opened,
                idleHttp.opened);
    std::printf("  oversized HTTP requests    %d (256 MiB bodies and 64 MiB URLs)\n", bodies.opened);
    std::printf("server:\n");
    std::printf("  resident memory            %.1f MB at start, peak %.1f MB sampled, %.1f MB high-water mark\n",
                rssAtStart / 1024.0, peakRss / 1024.0, hwm / 1024.0);
    std::printf("  CPU time during the attack %.1f s in %d s\n", cpu, seconds);
    std::printf("normal client (a fresh room sign-in every 2 s):\n");
    if (signIns.empty()) {
        std::printf("  no sign-in succeeded (%d failed)\n", signInFailures);
    } else {
        std::printf("  %zu signed in, %d failed; median %.1f ms, slowest %.1f ms\n", signIns.size(), signInFailures,
                    signIns[signIns.size() / 2], signIns.back());
    }
    std::sort(apiTimes.begin(), apiTimes.end());
    std::printf("normal web API request (every 2 s):\n");
    if (apiTimes.empty())
        std::printf("  no request answered (%d failed)\n", apiFailures);
    else
        std::printf("  %zu answered, %d failed; median %.1f ms, slowest %.1f ms\n", apiTimes.size(), apiFailures,
                    apiTimes[apiTimes.size() / 2], apiTimes.back());
    std::printf("goals: peak memory < 200 MB: %s; every sign-in within 1 s: %s\n",
                hwm / 1024.0 < 200 ? "met" : "NOT met",
                !signIns.empty() && signInFailures == 0 && signIns.back() < 1000 ? "met" : "NOT met");
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
