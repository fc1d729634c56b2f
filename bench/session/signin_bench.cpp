// Sign-in latency of ChatClass against the development back end on loopback, each kind beside
// a floor that makes the same round trips through the same event loop:
//
//   first sign-in   a user just registered signs in with the password: the back end derives
//                   the password hash (PBKDF2-SHA256, its iteration count) for it, so the
//                   figure includes that hash; it is printed beside, timed in this process
//                   with the same parameters.
//   cached          the same user again: the back end has verified this password before
//                   and skips the hash.
//   session key     the same user with the session key of an earlier sign-in.
//
// The floor is a minimal raw client on protocol/ and a QTcpSocket, driven by the same event
// loop: TCP connect, handshake, the same connect command, the sign-in answer, the five "use"
// requests and their first synchronisations. ChatClass and floor rounds alternate in a random
// order. Times run from the call to LIVELOGIN_SUCCESS with the five shared objects
// synchronised (for the floor: the fifth synchronisation).
//
//   session_signin_bench [rounds]   (default 100; first sign-ins: as many fresh users as the
//                                    back end lets one address register at once)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/md5.h>
#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>
#include <vexilon/session/chatclass.h>

#include "devserverprocess.h"

using namespace vexilon;
using core::ChatActionEvent;

namespace {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Figures {
    double median = 0, p95 = 0, min = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        const auto i = static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1) + 0.5);
        return ms[std::min(i, ms.size() - 1)];
    };
    return {at(0.5), at(0.95), ms.front()};
}

// The floor: the round trips of a sign-in and nothing else, event-driven like the client.
class RawSignIn {
public:
    enum class Result { Pending, Done, Exist, Failed };

    RawSignIn(quint16 port, const QString& app, const amf0::Array& connectArgs) : app_(app), args_(connectArgs) {
        QObject::connect(&socket_, &QTcpSocket::connected, [this] {
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            write(hs_.start());
        });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { onRead(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
            if (result == Result::Pending)
                result = Result::Failed;
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    ~RawSignIn() { socket_.abort(); }

    Result result = Result::Pending;
    QString sessionKey;  // from the sign-in answer

private:
    void write(const rtmp::Bytes& b) {
        if (!b.empty())
            socket_.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    }
    void onRead() {
        const QByteArray in = socket_.readAll();
        rtmp::ByteView view(reinterpret_cast<const std::uint8_t*>(in.constData()), std::size_t(in.size()));
        if (!hs_.done()) {
            write(hs_.feed(view));
            if (hs_.failed()) {
                result = Result::Failed;
                return;
            }
            if (!hs_.done())
                return;
            session_.setChunkSize(4096);
            const std::string url = "rtmp://127.0.0.1/" + app_.toStdString();
            session_.send(rtmp::makeCommand(
                {"connect", 1,
                 amf0::Value::object({{"app", amf0::Value::string(app_.toStdString())},
                                      {"tcUrl", amf0::Value::string(url)},
                                      {"objectEncoding", amf0::Value::number(0)}}),
                 args_}));
            write(session_.takeOutput());
            const rtmp::Bytes rest = hs_.takeLeftover();
            feed(rest);
            return;
        }
        feed(rtmp::Bytes(view.begin(), view.end()));
    }
    void feed(const rtmp::Bytes& bytes) {
        if (bytes.empty())
            return;
        std::vector<rtmp::Message> out;
        if (!session_.feed(bytes, out))
            result = Result::Failed;
        for (const auto& m : out) {
            if (m.type == rtmp::MessageType::Command) {
                rtmp::Command c;
                if (rtmp::decodeCommand(m, c) != rtmp::MessageError::None || c.name != "showLoginLiveMsg")
                    continue;
                const std::string word = c.args.empty() ? std::string() : c.args[0].toString();
                if (word != "success") {
                    result = word == "exist" ? Result::Exist : Result::Failed;
                    return;
                }
                if (c.args.size() > 4)
                    sessionKey = QString::fromStdString(c.args[4].toString());
                for (const char* name : {"userlist", "talk", "videolist", "title", "gps"})
                    session_.send(rtmp::makeSharedObject({name, 0, 0, {rtmp::SharedObjectEvent::use()}}));
            } else if (m.type == rtmp::MessageType::SharedObject) {
                rtmp::SharedObjectMessage so;
                if (rtmp::decodeSharedObject(m, so) == rtmp::MessageError::None)
                    synced_.insert(so.name);
                if (synced_.size() == 5)
                    result = Result::Done;
            }
        }
        if (session_.hasOutput())
            write(session_.takeOutput());
    }

    QTcpSocket socket_;
    QString app_;
    amf0::Array args_;
    rtmp::ClientHandshake hs_{0, QRandomGenerator::global()->generate64()};
    rtmp::ChunkSession session_;
    QSet<std::string> synced_;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 100;
    constexpr int kIterations = 20000;  // the back end's PBKDF2 iteration count (its default)

    sessiontest::DevServerProcess server;
    if (!server.start(QStringLiteral(VEXILON_DEVSERVER_PATH))) {
        std::fprintf(stderr, "the development back end did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    session::ChatClass* chat = session::ChatClass::getInstance();
    QList<std::pair<QString, quint32>> actions;
    ChatActionEvent::ChatActionDispatcher().subscribe(&app, [&](const ChatActionEvent& e) {
        actions.append({e._actionkind, e._actionsubKind});
    });
    auto has = [&](const QString& kind, quint32 code) {
        return std::any_of(actions.cbegin(), actions.cend(),
                           [&](const auto& a) { return a.first == kind && a.second == code; });
    };
    const QString roomApp = server.rtmpUrl(QStringLiteral("MobileLiveRoom"));

    // Fresh users, as many as one address may register at once.
    const QString password = QStringLiteral("bench-password");
    std::vector<quint32> fresh;
    for (int i = 0; i < 5; ++i) {
        actions.clear();
        chat->setRegNewUser(server.rtmpUrl(QStringLiteral("MobileRegApp")), password);
        chat->regNewUser();
        if (!waitUntil([&] { return !actions.isEmpty(); }) ||
            !has(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_SUCCESS))
            break;
        fresh.push_back(chat->getRegUserInfo()->userid());
    }
    if (fresh.size() < 2) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }

    // One ChatClass sign-in; ms, or < 0 on failure. Retries while the back end still sees
    // the previous connection of the user ("exist").
    // Every sign-in is given a new session key, which the next session-key sign-in uses.
    QString currentKey;
    auto chatSignIn = [&](quint32 id, bool withPassword) -> double {
        for (int attempt = 0; attempt < 50; ++attempt) {
            actions.clear();
            QElapsedTimer t;
            t.start();
            if (withPassword) {
                chat->ChatPassLogin(roomApp, id);
            } else {
                chat->setMyInfoSession(id, currentKey, QStringLiteral("1.1.0.0"));
                chat->ChatSessionLogin(roomApp, id);
            }
            const bool done = waitUntil([&] {
                return (has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_SUCCESS) &&
                        chat->isRoomSynchronised()) ||
                       has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_EXIST);
            });
            const double ms = msSince(t);
            if (has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_SUCCESS))
                currentKey = chat->getMyInfo()->session();
            const bool exist = has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_EXIST);
            chat->ChatLogout();
            if (!done)
                return -1;
            if (!exist)
                return ms;
            waitUntil([] { return false; }, 5);
        }
        return -1;
    };
    auto rawSignIn = [&](amf0::Array args) -> double {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (args.size() == 3)  // the session-key form
                args[1] = amf0::Value::string(currentKey.toStdString());
            QElapsedTimer t;
            t.start();
            RawSignIn raw(server.rtmpPort(), QStringLiteral("MobileLiveRoom/%1").arg(args[0].toNumber()), args);
            waitUntil([&] { return raw.result != RawSignIn::Result::Pending; });
            const double ms = msSince(t);
            if (raw.result == RawSignIn::Result::Done) {
                currentKey = raw.sessionKey;
                return ms;
            }
            if (raw.result != RawSignIn::Result::Exist)
                return -1;
            waitUntil([] { return false; }, 5);
        }
        return -1;
    };
    // Lets the back end see the last connection go before the next round.
    auto settle = [] { waitUntil([] { return false; }, 2); };

    // The back end's hash, here with its parameters.
    std::vector<double> hashMs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, core::MD5::Hash(password).toLatin1(), QByteArray(16, 's'), kIterations, 32);
        hashMs.push_back(msSince(t));
        if (key.isEmpty())
            return 1;
    }

    auto print = [](const char* what, const Figures& f) {
        std::printf("  %-44s median %8.3f ms  p95 %8.3f ms  min %8.3f ms\n", what, f.median, f.p95, f.min);
    };

    // First sign-ins: every fresh user once (the hash is part of them).
    std::vector<double> first;
    for (quint32 id : fresh) {
        chat->setMyInfoPass(id, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
        const double ms = chatSignIn(id, true);
        if (ms < 0) {
            std::fprintf(stderr, "first sign-in failed\n");
            return 1;
        }
        first.push_back(ms);
        settle();
    }
    const Figures hash = figures(hashMs);
    const Figures firstF = figures(first);
    std::printf("first sign-in of a fresh user, %zu users (the back end derives the password hash)\n", first.size());
    print("ChatClass: call to synchronised room", firstF);
    print("the back end's hash (PBKDF2-SHA256, 20000 rounds)", hash);
    std::printf("  median above the hash: %.3f ms (goal: within 3 ms)\n\n", firstF.median - hash.median);

    // Cached and session-key sign-ins of one user, ChatClass and floor in a random order.
    const quint32 id = fresh.front();
    chat->setMyInfoPass(id, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
    const amf0::Array passArgs{amf0::Value::number(id), amf0::Value::string(core::MD5::Hash(password).toStdString()),
                               amf0::Value::boolean(true), amf0::Value::boolean(true),
                               amf0::Value::string("Android")};
    std::mt19937 rng(7);
    auto runPair = [&](const char* title, bool withPassword, const amf0::Array& rawArgs) -> bool {
        for (int i = 0; i < 5; ++i) {  // warm-up of both
            if (chatSignIn(id, withPassword) < 0 || rawSignIn(rawArgs) < 0)
                return false;
            settle();
        }
        std::vector<double> ours, floor;
        for (int i = 0; i < rounds; ++i) {
            const bool oursFirst = rng() % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool runOurs = (k == 0) == oursFirst;
                const double ms = runOurs ? chatSignIn(id, withPassword) : rawSignIn(rawArgs);
                if (ms < 0)
                    return false;
                (runOurs ? ours : floor).push_back(ms);
                settle();
            }
        }
        const Figures o = figures(ours), f = figures(floor);
        std::printf("%s, %d rounds each\n", title, rounds);
        print("ChatClass: call to synchronised room", o);
        print("floor: raw client, the same round trips", f);
        std::printf("  median above the floor: %.3f ms (goal: within 3 ms)\n\n", o.median - f.median);
        return true;
    };
    if (!runPair("cached password sign-in (the back end has verified it before)", true, passArgs)) {
        std::fprintf(stderr, "cached sign-in failed\n");
        return 1;
    }
    // The session key the back end gave at the last sign-in (each side then takes the new one).
    const amf0::Array keyArgs{amf0::Value::number(id), amf0::Value::string(std::string()),
                              amf0::Value::boolean(false)};
    if (!runPair("session-key sign-in", false, keyArgs)) {
        std::fprintf(stderr, "session-key sign-in failed\n");
        return 1;
    }
    server.stop();
    return 0;
}
