#pragma once
// A TCP forwarder on 127.0.0.1 between the application and a server, which on command
// cuts its connections, refuses new ones, stalls them, or throttles what the application
// sends (the uplink) to a given rate. Used by the fault tests and the congestion and soak
// runs.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "../net/pathlisten.h"

namespace e2e {

class FaultProxy : public QObject {
public:
    explicit FaultProxy(QObject* parent = nullptr) : QObject(parent)
    {
        pump_.setInterval(10);
        QObject::connect(&pump_, &QTimer::timeout, this, [this] { pumpAll(); });
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~FaultProxy() override { cutAll(); }

    bool listen(quint16 targetPort)
    {
        target_ = targetPort;
        clock_.start();
        pump_.start();
        return vexilon::nettest::listenLikeAPath(server_);
    }
    quint16 port() const { return server_.serverPort(); }

    // Closes every forwarded connection at both ends, as a lost network would.
    void cutAll()
    {
        for (auto& p : pairs_) {
            if (p->client)
                p->client->abort();
            if (p->upstream)
                p->upstream->abort();
        }
        pairs_.clear();
    }
    // The connections open now stop forwarding either way, as over a path that went dead:
    // the application's end stays open and hears nothing, not even a close; the server's end
    // is closed, as a server closes a peer that fell silent. New connections are forwarded.
    void stallOpenConnections()
    {
        for (auto& p : pairs_) {
            p->stalled = true;
            if (p->client)
                p->client->setReadBufferSize(4096);
            if (p->upstream) {
                p->upstream->disconnect(this);
                p->upstream->abort();
            }
        }
    }
    // New connections are closed as soon as they arrive.
    void setRefusing(bool on) { refusing_ = on; }
    // Nothing is forwarded either way while stalled; the sockets stay open.
    void setStalled(bool on)
    {
        stalled_ = on;
        applyReadLimits();
    }
    // What the application sends is forwarded at most this fast (0: as fast as it comes).
    void setUplinkRate(qint64 bytesPerSecond)
    {
        uplinkRate_ = bytesPerSecond;
        budget_ = 0;
        applyReadLimits();
    }
    int connectionsAccepted() const { return accepted_; }
    int openConnections() const
    {
        return int(std::count_if(pairs_.begin(), pairs_.end(), [](const auto& p) { return p->client && p->upstream; }));
    }
    qint64 uplinkBytes() const { return uplinkBytes_; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        bool upstreamReady = false;
        bool stalled = false;  // by stallOpenConnections()
    };

    bool limited() const { return stalled_ || uplinkRate_ > 0; }

    // While the uplink is held back, the application's bytes must pile up on its side, not
    // in our buffers: read little, and keep the kernel's buffer small.
    void applyReadLimits()
    {
        for (auto& p : pairs_)
            if (p->client)
                p->client->setReadBufferSize(limited() || p->stalled ? 4096 : 0);
    }

    void accept()
    {
        while (QTcpSocket* c = server_.nextPendingConnection()) {
            ++accepted_;
            if (refusing_) {
                c->abort();
                c->deleteLater();
                continue;
            }
            auto p = std::make_unique<Pair>();
            p->client = c;
            c->setParent(this);
            c->setReadBufferSize(limited() ? 4096 : 0);
            auto* up = new QTcpSocket(this);
            p->upstream = up;
            Pair* raw = p.get();
            QObject::connect(up, &QTcpSocket::connected, this, [this, raw] {
                raw->upstreamReady = true;
                pumpAll();
            });
            QObject::connect(c, &QTcpSocket::readyRead, this, [this] { pumpAll(); });
            QObject::connect(up, &QTcpSocket::readyRead, this, [this] { pumpAll(); });
            auto closeBoth = [this, raw] {
                if (raw->client)
                    raw->client->disconnectFromHost();
                if (raw->upstream)
                    raw->upstream->disconnectFromHost();
                QTimer::singleShot(0, this, [this, raw] { forget(raw); });
            };
            QObject::connect(c, &QTcpSocket::disconnected, this, closeBoth);
            QObject::connect(up, &QTcpSocket::disconnected, this, closeBoth);
            QObject::connect(up, &QTcpSocket::errorOccurred, this, closeBoth);
            up->connectToHost(QHostAddress::LocalHost, target_);
            pairs_.push_back(std::move(p));
        }
    }

    void forget(Pair* raw)
    {
        pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [raw](const auto& p) { return p.get() == raw; }),
                     pairs_.end());
    }

    void pumpAll()
    {
        const qint64 now = clock_.elapsed();
        if (uplinkRate_ > 0) {
            budget_ += (now - lastPumpMs_) * uplinkRate_ / 1000;
            budget_ = std::min(budget_, std::max<qint64>(uplinkRate_ / 20, 1460));  // 50 ms burst
        }
        lastPumpMs_ = now;
        if (stalled_)
            return;
        for (auto& p : pairs_) {
            if (!p->client || !p->upstream || !p->upstreamReady || p->stalled)
                continue;
            qint64 want = p->client->bytesAvailable();
            if (uplinkRate_ > 0)
                want = std::min(want, budget_);
            if (want > 0) {
                const QByteArray up = p->client->read(want);
                p->upstream->write(up);
                uplinkBytes_ += up.size();
                if (uplinkRate_ > 0)
                    budget_ -= up.size();
            }
            if (p->upstream->bytesAvailable() > 0)
                p->client->write(p->upstream->readAll());
        }
    }

    QTcpServer server_;
    QTimer pump_;
    QElapsedTimer clock_;
    quint16 target_ = 0;
    std::vector<std::unique_ptr<Pair>> pairs_;
    bool refusing_ = false;
    bool stalled_ = false;
    qint64 uplinkRate_ = 0;
    qint64 budget_ = 0;
    qint64 lastPumpMs_ = 0;
    int accepted_ = 0;
    qint64 uplinkBytes_ = 0;
};

}  // namespace e2e
