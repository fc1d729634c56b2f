#pragma once
// A hand-driven RTMP server for tests: a QTcpServer on 127.0.0.1 whose behaviour per
// connection is a script. It can stop reading (to play a slow network), misbehave at any
// step, or answer like a well-behaved server using protocol/ directly.

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

#include "pathlisten.h"

namespace vexilon::nettest {

class ScriptedPeer {
public:
    struct Conn {
        QTcpSocket* socket = nullptr;
        rtmp::ServerHandshake hs;
        rtmp::ChunkSession session;
        bool open = false;     // handshake done
        bool stalled = false;  // not reading
        qint64 rate = 0;       // bytes per second read at most (0: all that comes)
        int burstMs = 0;       // reads come together once per this many ms (0: smoothly)
        qint64 budget = 0;
        QElapsedTimer paced;
        std::vector<rtmp::Message> received;

        void raw(const QByteArray& bytes) { socket->write(bytes); }
        void raw(const rtmp::Bytes& bytes) {
            socket->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
        void send(const rtmp::Message& m) {
            session.send(m);
            raw(session.takeOutput());
        }
        void command(const rtmp::Command& c, std::uint32_t streamId = 0) {
            send(rtmp::makeCommand(c, streamId));
        }
        void stall() {
            stalled = true;
            socket->setReadBufferSize(4096);
        }
        void resume() {
            stalled = false;
            socket->setReadBufferSize(0);
        }
    };

    // Called with the first client bytes before any handshake answer (C0+C1 may be partial);
    // return false to take over the connection yourself.
    std::function<bool(Conn&, const QByteArray&)> onRawInput;
    std::function<void(Conn&)> onOpen;                          // handshake done
    std::function<void(Conn&, const rtmp::Message&)> onMessage;  // each message after it

    ScriptedPeer() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto c = std::make_unique<Conn>();
                c->socket = s;
                Conn* raw = c.get();
                conns_.push_back(std::move(c));
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, raw] { pump(*raw); });
            }
        });
    }
    ~ScriptedPeer() {
        for (auto& c : conns_)
            c->socket->abort();
    }

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    // Connections with real path's segments and the given receive buffer (see pathlisten.h).
    bool listenLikeAPath(int receiveBuffer) { return nettest::listenLikeAPath(server_, receiveBuffer); }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& app = QStringLiteral("live")) const {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port()).arg(app);
    }
    Conn* last() { return conns_.empty() ? nullptr : conns_.back().get(); }
    // From now on the connection reads at most bytesPerSecond, as a slow network would
    // carry it: what the client sends beyond that backs up on its side. With burstMs the
    // same rate is read in one go every burstMs, as a radio uplink takes it.
    void throttle(Conn& c, qint64 bytesPerSecond, int burstMs = 0) {
        c.rate = bytesPerSecond;
        c.burstMs = burstMs;
        c.budget = 0;
        c.paced.start();
        c.socket->setReadBufferSize(4096);
        auto* pacer = new QTimer(c.socket);
        Conn* raw = &c;
        QObject::connect(pacer, &QTimer::timeout, c.socket, [this, raw] {
            if (raw->burstMs > 0)  // what the last burst could not find waiting is read in the next
                raw->budget = std::min(raw->budget + raw->paced.restart() * raw->rate / 1000,
                                       2 * raw->rate * raw->burstMs / 1000);
            pump(*raw);
        });
        pacer->start(burstMs > 0 ? burstMs : 5);
    }
    std::size_t count() const { return conns_.size(); }
    void pumpAgain(Conn& c) { pump(c); }

    // A well-behaved answer to connect / createStream / publish, for scripts to fall back on.
    static void answerNormally(Conn& c, const rtmp::Message& m) {
        rtmp::Command cmd;
        if (m.type != rtmp::MessageType::Command || rtmp::decodeCommand(m, cmd) != rtmp::MessageError::None)
            return;
        if (cmd.name == "connect") {
            c.command({"_result", cmd.transactionId, amf0::Value::object(),
                       {amf0::Value::object({{"level", amf0::Value::string("status")},
                                             {"code", amf0::Value::string("NetConnection.Connect.Success")}})}});
        } else if (cmd.name == "createStream") {
            c.command({"_result", cmd.transactionId, amf0::Value::null(), {amf0::Value::number(1)}});
        } else if (cmd.name == "publish") {
            c.command({"onStatus", 0, amf0::Value::null(),
                       {amf0::Value::object({{"level", amf0::Value::string("status")},
                                             {"code", amf0::Value::string("NetStream.Publish.Start")}})}},
                      m.streamId);
        }
    }

private:
    void pump(Conn& c) {
        if (c.stalled)
            return;
        qint64 want = c.socket->bytesAvailable();
        if (c.rate > 0) {
            if (c.burstMs == 0)
                c.budget = std::min(c.budget + c.paced.restart() * c.rate / 1000, std::max<qint64>(c.rate / 50, 1460));
            want = std::min(want, c.budget);
            c.budget -= want;
        }
        const QByteArray in = c.socket->read(want);
        if (in.isEmpty())
            return;
        const auto* p = reinterpret_cast<const std::uint8_t*>(in.constData());
        if (!c.open) {
            if (onRawInput && !onRawInput(c, in))
                return;
            c.raw(c.hs.feed(rtmp::ByteView(p, std::size_t(in.size()))));
            if (!c.hs.done())
                return;
            c.open = true;
            if (onOpen)
                onOpen(c);
            const rtmp::Bytes rest = c.hs.takeLeftover();
            feed(c, rest);
            return;
        }
        feed(c, rtmp::Bytes(p, p + in.size()));
    }
    void feed(Conn& c, const rtmp::Bytes& bytes) {
        if (bytes.empty())
            return;
        std::vector<rtmp::Message> out;
        c.session.feed(bytes, out);
        if (c.session.hasOutput())
            c.raw(c.session.takeOutput());
        for (const auto& m : out) {
            c.received.push_back(m);
            if (onMessage)
                onMessage(c, m);
        }
    }

    QTcpServer server_;
    std::vector<std::unique_ptr<Conn>> conns_;
};

}  // namespace vexilon::nettest
