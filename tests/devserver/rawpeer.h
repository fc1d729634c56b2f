#pragma once
// A hand-driven RTMP peer for the hostile tests: it does the handshake and then exactly what
// the test writes, and it can stop reading (its socket's buffer is kept tiny), so that what
// the server sends piles up on the server's side.

#include <QTcpSocket>
#include <functional>
#include <vector>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

#include "testutil.h"

namespace devtest {

class RawPeer {
public:
    explicit RawPeer(const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) : from_(from) {}
    // TCP connect and, unless handshake is false, the RTMP handshake.
    bool open(quint16 port, bool handshake = true) {
        if (from_ != QHostAddress(QHostAddress::LocalHost)) socket_.bind(from_);
        bool failed = false;
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, [&failed](auto) { failed = true; });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        waitFor([&] { return failed || socket_.state() == QAbstractSocket::ConnectedState; }, 3000);
        QObject::disconnect(&socket_, &QTcpSocket::errorOccurred, nullptr, nullptr);
        if (socket_.state() != QAbstractSocket::ConnectedState) return false;
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            if (reading_) pump();
        });
        if (!handshake) return true;
        write(hs_.start());
        return waitFor([&] { return hs_.done() || !connected(); }, 3000) && hs_.done();
    }
    void send(const vexilon::rtmp::Message& m) {
        session_.send(m);
        write(session_.takeOutput());
    }
    void command(const std::string& name, double txn, vexilon::amf0::Array args,
                 vexilon::amf0::Value cmdObject = vexilon::amf0::Value::null()) {
        send(vexilon::rtmp::makeCommand({name, txn, std::move(cmdObject), std::move(args)}, 0, 3));
    }
    void connectApp(const QString& app, vexilon::amf0::Array args) {
        command("connect", 1, std::move(args),
                vexilon::amf0::Value::object({{"app", vexilon::amf0::Value::string(app.toStdString())}}));
    }
    void useObject(const char* name) {
        send(vexilon::rtmp::makeSharedObject({name, 0, 0, {vexilon::rtmp::SharedObjectEvent::use()}}, 0, 3));
    }
    void writeRaw(const QByteArray& bytes) { socket_.write(bytes); }
    // The first `bytes` bytes of m's chunks: a message that never completes.
    void sendPartial(const vexilon::rtmp::Message& m, std::size_t bytes) {
        session_.send(m);
        vexilon::rtmp::Bytes out = session_.takeOutput();
        out.resize(std::min(out.size(), bytes));
        write(out);
    }
    void setChunkSize(std::uint32_t size) {
        session_.setChunkSize(size);
        write(session_.takeOutput());
    }
    // From now on nothing is read: the kernel's buffers fill and then the server's queue.
    void stopReading() {
        reading_ = false;
        socket_.setReadBufferSize(1);
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Whether a command with this name (and, when given, this first argument) arrived.
    bool received(const char* name, const char* firstArg = nullptr) const {
        for (const auto& m : received_) {
            vexilon::rtmp::Command c;
            if (vexilon::rtmp::decodeCommand(m, c) != vexilon::rtmp::MessageError::None || c.name != name) continue;
            if (!firstArg || (!c.args.empty() && c.args[0].toString() == firstArg)) return true;
        }
        return false;
    }
    void close() { socket_.abort(); }
    std::function<void(const vexilon::rtmp::Command&)> onCommand;  // each command as it arrives

private:
    void write(const vexilon::rtmp::Bytes& b) {
        if (!b.empty()) socket_.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    }
    void pump() {
        const QByteArray in = socket_.readAll();
        bytesReceived += in.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(in.constData());
        vexilon::rtmp::Bytes bytes(p, p + in.size());
        if (!hs_.done()) {
            write(hs_.feed(bytes));
            if (!hs_.done()) return;
            bytes = hs_.takeLeftover();
        }
        const std::size_t before = received_.size();
        session_.feed(bytes, received_);
        write(session_.takeOutput());
        for (std::size_t i = before; i < received_.size(); ++i) {
            sharedObjectMessages += received_[i].type == 19;
            vexilon::rtmp::Command c;
            if (onCommand && vexilon::rtmp::decodeCommand(received_[i], c) == vexilon::rtmp::MessageError::None)
                onCommand(c);
        }
        if (!keepMessages) received_.clear();
    }

public:
    // A peer that only counts (and answers pings) keeps nothing of what it receives.
    bool keepMessages = true;
    long long sharedObjectMessages = 0;
    long long bytesReceived = 0;

private:

    QHostAddress from_;
    QTcpSocket socket_;
    bool reading_ = true;
    vexilon::rtmp::ClientHandshake hs_;
    vexilon::rtmp::ChunkSession session_;
    std::vector<vexilon::rtmp::Message> received_;
};

}  // namespace devtest
