// Prints figures for net/: run as `bench_net [frames] [subscribers]`.
//  1. publish throughput from NetStream to our RtmpServer over loopback;
//  2. what sendVideo() costs the UI thread while the peer reads nothing (the queue must
//     stay bounded and the call cheap);
//  3. shared-object fan-out: one setSlot reaching every subscriber.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/net/sharedobject.h>

#include "nettest.h"
#include "scriptedpeer.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::waitFor;

namespace {

QByteArray videoFrame(bool key, int size) {
    QByteArray b(size, 'v');
    b[0] = char(key ? 0x17 : 0x27);
    b[1] = 1;
    return b;
}

void throughput(int frames) {
    RtmpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    std::uint64_t bytes = 0;
    int received = 0;
    QObject::connect(&server, &RtmpServer::connectRequested, [&](ServerConnection* c) {
        QObject::connect(c, &ServerConnection::publishRequested, [c](std::uint32_t id, const QString&, const QString&) {
            c->acceptPublish(id);
        });
        QObject::connect(c, &ServerConnection::mediaReceived,
                         [&](std::uint32_t, std::uint8_t, std::uint32_t, const QByteArray& body) {
                             ++received;
                             bytes += std::uint64_t(body.size());
                         });
        c->accept();
    });
    NetConnection nc;
    nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.port()));
    waitFor([&] { return nc.isConnected(); });
    NetStream ns(&nc);
    ns.setQueueLimit(64u << 20);
    ns.publish(QStringLiteral("bench"));
    waitFor([&] { return ns.isPublishing(); });
    const int size = 20 * 1024;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        // As fast as the socket takes it, without letting the queue drop anything.
        while (ns.stats().bytesQueued > (1u << 20))
            QCoreApplication::processEvents();
        ns.sendVideo(std::uint32_t(i * 33), videoFrame(i % 30 == 0, size), i % 30 == 0);
    }
    waitFor([&] { return received == frames; }, 60000);
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("publish loopback: %d frames of %d B in %.3f s: %.0f frames/s, %.1f MB/s, dropped %llu\n", frames,
                size, s, frames / s, double(bytes) / 1e6 / s,
                static_cast<unsigned long long>(ns.stats().videoFramesDropped));
}

void stalledSend(int frames) {
    nettest::ScriptedPeer peer;
    peer.listen();
    peer.onMessage = [](nettest::ScriptedPeer::Conn& c, const rtmp::Message& m) {
        nettest::ScriptedPeer::answerNormally(c, m);
        rtmp::Command cmd;
        if (rtmp::decodeCommand(m, cmd) == rtmp::MessageError::None && cmd.name == "publish")
            c.stall();
    };
    NetConnection nc;
    nc.connectTo(peer.url());
    waitFor([&] { return nc.isConnected(); });
    NetStream ns(&nc);
    ns.publish(QStringLiteral("bench"));
    waitFor([&] { return ns.isPublishing(); });
    std::vector<qint64> ns_;
    std::uint64_t maxQueued = 0;
    const QByteArray key = videoFrame(true, 60 * 1024), inter = videoFrame(false, 20 * 1024);
    QByteArray audio(300, 'a');
    audio[0] = char(0xAF);
    audio[1] = 1;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer t;
        t.start();
        ns.sendVideo(std::uint32_t(i * 33), i % 60 == 0 ? key : inter, i % 60 == 0);
        ns.sendAudio(std::uint32_t(i * 33), audio);
        ns_.push_back(t.nsecsElapsed());
        maxQueued = std::max(maxQueued, ns.stats().bytesQueued);
        if (i % 30 == 0)
            QCoreApplication::processEvents();
    }
    std::sort(ns_.begin(), ns_.end());
    const StreamStats st = ns.stats();
    std::printf("stalled peer: %d frame+audio sends, median %.1f us, p99 %.1f us, max %.1f us; "
                "dropped %llu inter frames, queue peak %.2f MiB (limit 2 MiB + what may not be dropped)\n",
                frames, double(ns_[ns_.size() / 2]) / 1e3, double(ns_[ns_.size() * 99 / 100]) / 1e3,
                double(ns_.back()) / 1e3, static_cast<unsigned long long>(st.videoFramesDropped),
                double(maxQueued) / (1 << 20));
}

void fanOut(int subscribers) {
    RtmpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &RtmpServer::connectRequested, [](ServerConnection* c) { c->accept(); });
    SharedObjectHost host(QStringLiteral("room"), QStringLiteral("userlist"));
    server.setSharedObjectResolver([&](ServerConnection*, const QString&) { return &host; });
    std::vector<std::unique_ptr<NetConnection>> ncs;
    std::vector<std::unique_ptr<SharedObject>> sos;
    int syncs = 0;
    for (int i = 0; i < subscribers; ++i) {
        ncs.push_back(std::make_unique<NetConnection>());
        ncs.back()->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/room").arg(server.port()));
    }
    waitFor([&] { return std::all_of(ncs.begin(), ncs.end(), [](const auto& n) { return n->isConnected(); }); }, 30000);
    for (auto& n : ncs) {
        sos.push_back(std::make_unique<SharedObject>(QStringLiteral("userlist")));
        QObject::connect(sos.back().get(), &SharedObject::sync, [&](const SyncList&) { ++syncs; });
        sos.back()->connectTo(n.get());
    }
    waitFor([&] { return syncs == subscribers; }, 30000);
    const int rounds = 50;
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r)
        host.setSlot(QString::number(r), amf0::Value::object({{"userid", amf0::Value::number(r)},
                                                              {"username", amf0::Value::string("%C4%E3")}}));
    waitFor([&] { return syncs == subscribers * (rounds + 1); }, 60000);
    const double s = double(t.nsecsElapsed()) / 1e9;
    std::printf("shared-object fan-out: %d changes to %d subscribers in %.3f s: %.0f deliveries/s\n", rounds,
                subscribers, s, rounds * subscribers / s);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    const int subscribers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    throughput(frames);
    stalledSend(frames);
    fanOut(subscribers);
    return 0;
}
