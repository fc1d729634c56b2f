// Times a password sign-in of ChatClass against the development back end: from
// ChatPassLogin to LIVELOGIN_SUCCESS with all five shared objects synchronised. Beside it,
// the floor: a bare TCP connect plus RTMP handshake on the same port.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/protocol/handshake.h>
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

// One TCP connect plus the client side of the handshake; milliseconds, or < 0 on failure.
double handshakeOnce(quint16 port) {
    QTcpSocket socket;
    rtmp::ClientHandshake hs(0, 7);
    QElapsedTimer timer;
    timer.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const rtmp::Bytes c0c1 = hs.start();
    socket.write(reinterpret_cast<const char*>(c0c1.data()), static_cast<qint64>(c0c1.size()));
    while (!hs.done() && !hs.failed()) {
        if (!socket.waitForReadyRead(5000))
            return -1;
        const QByteArray in = socket.readAll();
        const rtmp::Bytes out = hs.feed(rtmp::ByteView(reinterpret_cast<const std::uint8_t*>(in.data()),
                                                       static_cast<std::size_t>(in.size())));
        if (!out.empty())
            socket.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    socket.abort();
    return hs.done() ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Settings of this run stay out of the real home.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    sessiontest::DevServerProcess server;
    if (!server.start(QStringLiteral(VEXILON_DEVSERVER_PATH))) {
        std::fprintf(stderr, "the development back end did not start:\n%s\n",
                     qPrintable(server.output()));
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

    const QString password = QStringLiteral("bench-password");
    chat->setRegNewUser(server.rtmpUrl(QStringLiteral("MobileRegApp")), password);
    chat->regNewUser();
    if (!waitUntil([&] { return !actions.isEmpty(); }) ||
        !has(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_SUCCESS)) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    const quint32 id = chat->getRegUserInfo()->userid();
    chat->setMyInfoPass(id, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
    const QString roomApp = server.rtmpUrl(QStringLiteral("MobileLiveRoom"));

    // When the sign-in answer arrived (the status turns "IN" while it is handled).
    QElapsedTimer timer;
    double answeredMs = 0;
    QObject::connect(chat, &session::ChatClass::roomStatusChanged, &app, [&] {
        if (chat->isSignedIn())
            answeredMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    });

    int retries = 0;
    std::vector<double> answered, afterAnswer;
    auto signInOnce = [&](bool withPassword) -> double {
        for (;;) {
            actions.clear();
            timer.start();
            if (withPassword)
                chat->ChatPassLogin(roomApp, id);
            else
                chat->ChatSessionLogin(roomApp, id);
            const bool done = waitUntil([&] {
                return (has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_SUCCESS) &&
                        chat->isRoomSynchronised()) ||
                       has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_EXIST);
            });
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (!done)
                return -1;
            if (has(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_EXIST)) {
                // The server has not yet seen the previous connection go: try again.
                ++retries;
                waitUntil([] { return false; }, 5);
                continue;
            }
            chat->ChatLogout();
            answered.push_back(answeredMs);
            afterAnswer.push_back(ms - answeredMs);
            return ms;
        }
    };

    for (int i = 0; i < 5; ++i) {  // warm-up
        if (signInOnce(true) < 0 || handshakeOnce(server.rtmpPort()) < 0) {
            std::fprintf(stderr, "warm-up failed\n");
            return 1;
        }
    }

    auto print = [](const char* what, const Figures& f) {
        std::printf("  %-62s median %8.3f ms  p95 %8.3f ms  min %8.3f ms\n", what, f.median, f.p95,
                    f.min);
    };
    auto runRounds = [&](bool withPassword) -> bool {
        answered.clear();
        afterAnswer.clear();
        std::vector<double> signIn, floor;
        for (int i = 0; i < rounds; ++i) {
            const double s = signInOnce(withPassword);
            const double f = handshakeOnce(server.rtmpPort());
            if (s < 0 || f < 0) {
                std::fprintf(stderr, "round %d failed\n", i);
                return false;
            }
            signIn.push_back(s);
            floor.push_back(f);
            // Let the server finish with the closed connection before the next round.
            waitUntil([] { return false; }, 2);
        }
        const Figures s = figures(signIn);
        const Figures f = figures(floor);
        std::printf("%s sign-in, %d rounds (retries after \"exist\": %d)\n",
                    withPassword ? "password (ChatPassLogin)" : "session key (ChatSessionLogin)",
                    rounds, retries);
        print("call to LIVELOGIN_SUCCESS with 5 shared objects synchronised", s);
        print("  of which: call to the sign-in answer", figures(answered));
        print("  of which: answer to the fifth first synchronisation", figures(afterAnswer));
        print("floor: TCP connect + RTMP handshake on the same port", f);
        std::printf("  median above the floor: %.3f ms (goal: within 3 ms)\n\n", s.median - f.median);
        return true;
    };

    if (!runRounds(true))
        return 1;
    // The same with the session key the server gave at the last sign-in: the server then
    // skips its deliberately slow password hash, which leaves the client's own share.
    const QString key = chat->getMyInfo()->session();
    chat->setMyInfoSession(id, key, QStringLiteral("1.1.0.0"));
    retries = 0;
    if (!runRounds(false))
        return 1;
    server.stop();
    return 0;
}
