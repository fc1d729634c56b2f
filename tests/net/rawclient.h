/*
 * Once the handshake is done, outgoing messages pass through the chunk session to the socket, and
 * arriving bytes take the reverse path into one list that tests inspect. Everything runs on the Qt
 * event loop, so a test must call open() first and keep the loop turning, for instance with
 * waitFor(), to see replies.
 */
#pragma once
// A hand-driven RTMP client for server-side tests: handshake, then exactly the commands a
// test writes, in the order it writes them.

#include <QTcpSocket>
#include <vector>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

#include "nettest.h"

namespace vexilon::nettest {

class RawClient {
public:
    // Blocks while running the event loop; the connect and the handshake each get waitFor's
    // default 5000 ms, and false means either ran out.
    bool open(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!waitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }))
            return false;
        write(hs_.start());
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            if (reading_)
                pump();
        });
        return waitFor([&] { return hs_.done(); });
    }
    void send(const rtmp::Message& m) {
        session_.send(m);
        write(session_.takeOutput());
    }
    void command(const std::string& name, double txn, amf0::Array args, std::uint32_t streamId = 0,
                 amf0::Value cmdObject = amf0::Value::null()) {
        send(rtmp::makeCommand({name, txn, std::move(cmdObject), std::move(args)}, streamId, 5));
    }
    // Commands received so far, by name.
    std::vector<rtmp::Command> commands() const {
        std::vector<rtmp::Command> out;
        for (const auto& m : received_) {
            rtmp::Command c;
            if (rtmp::decodeCommand(m, c) == rtmp::MessageError::None)
                out.push_back(c);
        }
        return out;
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    quint16 localPort() const { return socket_.localPort(); }
    const std::vector<rtmp::Message>& messages() const { return received_; }
    // Stops reading: the kernel's buffers fill, then the server's own queue for us.
    void pause() {
        reading_ = false;
        // Qt's own buffer is unlimited by default and would keep draining the kernel's; capped at
        // one byte, it stops.
        socket_.setReadBufferSize(1);
    }
    void resume() {
        reading_ = true;
        socket_.setReadBufferSize(0);
        // Bytes already buffered may bring no further readyRead, so they are read here.
        pump();
    }

private:
    void write(const rtmp::Bytes& b) {
        if (!b.empty())
            socket_.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    }
    void pump() {
        const QByteArray in = socket_.readAll();
        const auto* p = reinterpret_cast<const std::uint8_t*>(in.constData());
        rtmp::Bytes bytes(p, p + in.size());
        if (!hs_.done()) {
            write(hs_.feed(bytes));
            if (!hs_.done())
                return;
            // One read can hold the handshake's end and the first chunks; only the remainder
            // belongs to the session.
            bytes = hs_.takeLeftover();
        }
        session_.feed(bytes, received_);
        write(session_.takeOutput());
    }

    QTcpSocket socket_;
    bool reading_ = true;
    rtmp::ClientHandshake hs_;
    rtmp::ChunkSession session_;
    std::vector<rtmp::Message> received_;
};

}  // namespace vexilon::nettest
