#include "rtmplink_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace vexilon::net::detail {

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

rtmp::MessageError decodeCommandLenient(const rtmp::Message& m, rtmp::Command& out) {
    const rtmp::MessageError err = rtmp::decodeCommand(m, out);
    if (err == rtmp::MessageError::None || m.type != rtmp::MessageType::Command)
        return err;
    amf0::Array values;
    if (!amf0::decodeAll(m.payload, values) || values.empty() || !values[0].isString() ||
        (values.size() > 1 && !values[1].isNumber()))
        return err;
    out = rtmp::Command{values[0].toString(), values.size() > 1 ? values[1].toNumber() : 0,
                        values.size() > 2 ? values[2] : amf0::Value::null(), {}};
    if (values.size() > 3)
        out.args.assign(values.begin() + 3, values.end());
    return rtmp::MessageError::None;
}

amf0::Value statusInfo(const char* level, const QString& code, const QString& description) {
    return amf0::Value::object({
        {"level", amf0::Value::string(level)},
        {"code", amf0::Value::string(utf8(code))},
        {"description", amf0::Value::string(utf8(description))},
    });
}

namespace {

rtmp::Bytes toBytes(const QByteArray& a) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.constData());
    return rtmp::Bytes(p, p + a.size());
}

// Input handled per turn of the event loop: a peer that sends a flood cannot keep the
// loop (and with it the user interface) from its other work for long.
constexpr qint64 kReadSlice = 256 * 1024;

std::uint32_t epochNow() {
    return static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF);
}

}  // namespace

SharedChunks::SharedChunks(const rtmp::Message& m, std::uint32_t size) : message(m), chunkSize(size) {
    rtmp::ChunkWriter cutter;
    cutter.setChunkSize(size);
    cutter.setFullHeaders(m.csid);
    cutter.write(m, bytes);
}

WriteBatch::~WriteBatch() {
    for (RtmpLink* l : links_) {
        l->inBatch_ = false;
        l->shared_ = nullptr;
    }
    // Links find their direct entries by this batch, which is going: nothing to undo.
}

void WriteBatch::post() {
    if (!posted_) {
        posted_ = true;
        QMetaObject::invokeMethod(this, &WriteBatch::run, Qt::QueuedConnection);
    }
}

void WriteBatch::add(RtmpLink* link) {
    links_.push_back(link);
    link->inBatch_ = true;
    post();
}

const rtmp::Bytes* WriteBatch::keep(rtmp::Bytes chunks) {
    kept_.push_back(std::make_unique<rtmp::Bytes>(std::move(chunks)));
    post();
    return kept_.back().get();
}

void WriteBatch::remove(RtmpLink* link) {
    std::erase(links_, link);
    link->inBatch_ = false;
}

void WriteBatch::run() {
    posted_ = false;
    // Writing calls nothing back (a link that overflows ends from the event loop), so no
    // link goes away during the run.
    std::vector<RtmpLink*> due;
    due.swap(links_);
    std::vector<Direct> direct;
    direct.swap(direct_);
    ++turn_;  // the entries taken here are no longer their links'
    QElapsedTimer now;
    now.start();
#if defined(Q_OS_UNIX) && defined(MSG_NOSIGNAL)
    // A link with a direct entry has nothing else queued (more output takes the entry back
    // first), so these go in any order relative to the links below. What the kernel takes
    // whole needs no bookkeeping: the link counted it as written when it was queued, its
    // socket's buffer stays empty, and its stall clock runs only while bytes wait.
    for (const Direct& d : direct) {
        if (d.fd < 0)
            continue;
        const auto size = static_cast<ssize_t>(d.chunks->size());
        ssize_t n;
        do
            n = ::send(d.fd, d.chunks->data(), static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n != size)
            d.link->directRest(*d.chunks, n > 0 ? n : 0, now);
    }
#endif
    constexpr std::size_t kAhead = 2;  // each write is a system call: two ahead is plenty
    for (std::size_t i = 0; i < due.size(); ++i) {
        if (i + kAhead < due.size())
            due[i + kAhead]->prefetchForFanOut();
        RtmpLink* l = due[i];
        l->inBatch_ = false;
        l->writeOut(&now);
    }
    // Every link that held kept chunks was in this run and has let them go.
    kept_.clear();
    // Keep the lists' memory for the next turn.
    if (links_.empty()) {
        due.clear();
        links_.swap(due);
    }
    if (direct_.empty()) {
        direct.clear();
        direct_.swap(direct);
    }
}

RtmpLink::RtmpLink(Role role, QObject* parent, rtmp::ChunkLimits limits)
    : QObject(parent), session_(limits), role_(role) {
    handshakeTimer_.setSingleShot(true);
    connect(&handshakeTimer_, &QTimer::timeout, this,
            [this] { end(End::Timeout, QStringLiteral("handshake timed out")); });
    watchdog_.setInterval(500);
    connect(&watchdog_, &QTimer::timeout, this, &RtmpLink::watch);
}

void RtmpLink::watch() {
    if (state_ != State::Open || !socket_)
        return;
    if (stallTimeoutMs_ > 0 && socket_->bytesToWrite() > 0 && lastWrite_.elapsed() >= stallTimeoutMs_) {
        end(End::Stalled, QStringLiteral("nothing could be sent for %1 s").arg(stallTimeoutMs_ / 1000.0));
        return;
    }
    if (silenceTimeoutMs_ <= 0)
        return;
    const qint64 silent = lastHeard_.elapsed();
    const bool answersPings = session_.lastPingResponse() != 0;
    if (answersPings && silent >= silenceTimeoutMs_) {
        end(End::Stalled, QStringLiteral("the peer stopped answering"));
        return;
    }
    if (silent >= silenceTimeoutMs_ / 2 && !probing_) {
        probing_ = true;
        ping();
    }
}

void RtmpLink::ping() {
    if (state_ != State::Open)
        return;
    // Counted from 1: an answer of 0 is none.
    unshare();
    session_.sendPingRequest(++pingsSent_);
    flush();
}

RtmpLink::~RtmpLink() {
    leaveDirect(false);
    if (inBatch_ && batch_)
        batch_->remove(this);
    onOpened = nullptr;
    onMessage = nullptr;
    onEnded = nullptr;
    onDrained = nullptr;
    onInput = nullptr;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_;
    }
}

void RtmpLink::connectToHost(const QString& host, quint16 port) {
    Q_ASSERT(role_ == Role::Client && state_ == State::Idle);
    socket_ = new QTcpSocket(this);
    attachSocket();
    connect(socket_, &QTcpSocket::connected, this, [this] {
        if (state_ != State::Connecting)
            return;
        // Set once the socket exists: before that Qt drops the option.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (sendBufferBytes_ > 0)
            socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, sendBufferBytes_);
        state_ = State::Handshaking;
        fd_ = static_cast<int>(socket_->socketDescriptor());
        clientHs_.emplace(epochNow(), QRandomGenerator::global()->generate64());
        write(clientHs_->start());
    });
    state_ = State::Connecting;
    if (handshakeTimeoutMs_ > 0)
        handshakeTimer_.start(handshakeTimeoutMs_);
    socket_->connectToHost(host, port);
}

void RtmpLink::adopt(QTcpSocket* socket) {
    Q_ASSERT(role_ == Role::Server && state_ == State::Idle);
    socket_ = socket;
    socket_->setParent(this);
    attachSocket();
    state_ = State::Handshaking;
    serverHs_.emplace(epochNow(), QRandomGenerator::global()->generate64());
    if (handshakeTimeoutMs_ > 0)
        handshakeTimer_.start(handshakeTimeoutMs_);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        QMetaObject::invokeMethod(this, [this] { onDisconnected(); }, Qt::QueuedConnection);
        return;
    }
    fd_ = static_cast<int>(socket_->socketDescriptor());
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
}

void RtmpLink::attachSocket() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, &RtmpLink::onReadyRead);
    // The descriptor is written to directly only while connected: Qt announces the change
    // before it closes the descriptor (closing, or an abort), which may then be reused.
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s != QAbstractSocket::ConnectedState) {
            leaveDirect();  // its chunks go through the socket, which reports what fails
            fd_ = -1;
        }
    });
    connect(socket_, &QTcpSocket::disconnected, this, &RtmpLink::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        leaveDirect();
        fd_ = -1;
        if (state_ == State::Ended)
            return;
        if (e == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
            return;
        }
        const End why = state_ == State::Open ? End::Closed : End::Refused;
        end(why, socket_->errorString());
    });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        bytesWritten_ += std::uint64_t(n);
        lastWrite_.start();
        if (state_ == State::Open && onDrained)
            if (auto cb = onDrained)
                cb();
    });
}

QHostAddress RtmpLink::peerAddress() const {
    return socket_ ? socket_->peerAddress() : QHostAddress();
}

qint64 RtmpLink::bytesToWrite() const {
    return socket_ ? socket_->bytesToWrite() + queuedBytes() : 0;
}

qint64 RtmpLink::kernelHeldBytes() const {
#if defined(Q_OS_LINUX)
    int held = 0;
    if (fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &held) == 0)
        return held;
#endif
    return -1;
}

void RtmpLink::write(const rtmp::Bytes& bytes) {
    if (bytes.empty() || !socket_)
        return;
    if (socket_->bytesToWrite() == 0)
        lastWrite_.start();  // the wait for the network begins now
    socket_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    socketHeld_ = socket_->bytesToWrite();
    checkUnsent(socketHeld_);
}

void RtmpLink::checkBatchedUnsent() {
    // What the socket held at our last write can only have shrunk since: the exact figure
    // is asked for only when that bound goes past the limit.
    const qint64 pending = queuedBytes();
    if (maxUnsent_ > 0 && pending + socketHeld_ > maxUnsent_) {
        socketHeld_ = socket_->bytesToWrite();
        checkUnsent(pending + socketHeld_);
    }
}

void RtmpLink::checkUnsent(qint64 unsent) {
    if (maxUnsent_ > 0 && !stalled_ && state_ == State::Open && unsent > maxUnsent_) {
        // Ended from the event loop: the writer may be deep inside its own call. Nothing
        // more is sent meanwhile.
        stalled_ = true;
        QMetaObject::invokeMethod(this, [this] {
            end(End::Stalled, QStringLiteral("the peer stopped reading"));
        }, Qt::QueuedConnection);
    }
}

void RtmpLink::flush() {
    if (!session_.hasOutput())
        return;
    if (!batch_)
        write(session_.takeOutput());
    else if (!inBatch_)
        batch_->add(this);
}

void RtmpLink::leaveDirect(bool keep) {
    WriteBatch::Direct* d = direct();
    if (!d)
        return;
    directTurn_ = ~std::uint64_t(0);
    d->fd = -1;
    bytesWritten_ -= d->chunks->size();  // counted when queued; counted again when written
    if (!keep)
        return;
    shared_ = d->chunks;
    if (!inBatch_)
        batch_->add(this);
}

void RtmpLink::directRest(const rtmp::Bytes& chunks, qint64 written, const QElapsedTimer& now) {
    const auto size = static_cast<qint64>(chunks.size());
    bytesWritten_ -= std::uint64_t(size - written);
    if (!socket_ || state_ == State::Ended)
        return;
    // Nothing waited in the socket's buffer: the wait for the network begins now.
    lastWrite_ = now;
    socket_->write(reinterpret_cast<const char*>(chunks.data()) + written, size - written);
    socketHeld_ = socket_->bytesToWrite();
    checkUnsent(socketHeld_);
}

void RtmpLink::unshare() {
    leaveDirect();
    if (!shared_)
        return;
    // The session's output is empty while a fan-out's chunks wait: they come first.
    session_.appendOutput(*shared_);
    shared_ = nullptr;
}

void RtmpLink::writeOut(const QElapsedTimer* now) {
    leaveDirect();
    if (!socket_ || (!shared_ && !session_.hasOutput()))
        return;
    const rtmp::Bytes& out = shared_ ? *shared_ : session_.output();
    const char* data = reinterpret_cast<const char*>(out.data());
    const qint64 size = static_cast<qint64>(out.size());
    qint64 done = 0;
#if defined(Q_OS_UNIX) && defined(MSG_NOSIGNAL)
    // Nothing of ours waits in the socket's buffer: the kernel takes what it can now,
    // without a copy into that buffer and without a turn of its write notifier. Errors are
    // left to the socket, which meets them again on the rest and reports them.
    // The socket's buffer only grows by our writes, so a zero at the last one still holds.
    if (socketHeld_ > 0)
        socketHeld_ = socket_->bytesToWrite();
    if (socketHeld_ == 0 && fd_ >= 0) {
        ssize_t n;
        do
            n = ::send(fd_, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            done = n;
            bytesWritten_ += std::uint64_t(n);
            if (now)
                lastWrite_ = *now;
            else
                lastWrite_.start();
        }
    }
#endif
    if (done < size) {
        if (socket_->bytesToWrite() == 0 && done == 0)
            lastWrite_.start();  // the wait for the network begins now
        socket_->write(data + done, size - done);  // what the kernel did not take now
        socketHeld_ = socket_->bytesToWrite();
    } else {
        socketHeld_ = 0;
    }
    shared_ = nullptr;
    session_.clearOutput();
    checkUnsent(socketHeld_);
}

void RtmpLink::pushOut() {
    if (batch_)
        writeOut();
    else
        flush();
    if (socket_)
        socket_->flush();
}

bool RtmpLink::send(SharedChunks& c) {
    if (state_ != State::Open || stalled_)
        return false;
    WriteBatch* batch = batch_.data();
    if (!batch || shared_ || direct() || session_.hasOutput() || (c.bytes.empty() && !c.kept) ||
        session_.ownChunkSize() != c.chunkSize || session_.fullHeaders() != c.message.csid ||
        (c.keeper && c.keeper != batch))
        return send(c.message);
    if (!c.kept) {
        c.keeper = batch;
        c.kept = batch->keep(std::move(c.bytes));
    }
    const auto size = static_cast<qint64>(c.kept->size());
    session_.countSent(std::size_t(size));
#if defined(Q_OS_UNIX) && defined(MSG_NOSIGNAL)
    if (socketHeld_ == 0 && fd_ >= 0 && (maxUnsent_ <= 0 || size <= maxUnsent_)) {
        directTurn_ = batch->turn_;
        directIndex_ = static_cast<std::uint32_t>(batch->direct_.size());
        batch->direct_.push_back({fd_, this, c.kept});
        batch->post();
        bytesWritten_ += std::uint64_t(size);  // what the kernel does not take is taken back
        return true;
    }
#endif
    shared_ = c.kept;
    checkBatchedUnsent();
    if (!inBatch_)
        batch->add(this);
    return true;
}

bool RtmpLink::send(const rtmp::Message& m) {
    if (state_ != State::Open || stalled_)
        return false;
    unshare();
    const bool ok = session_.send(m);
    if (batch_)
        checkBatchedUnsent();
    flush();
    return ok;
}

bool RtmpLink::send(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId,
                    std::uint32_t ts, const rtmp::Bytes& payload) {
    if (state_ != State::Open || stalled_)
        return false;
    unshare();
    const bool ok = session_.send(csid, type, streamId, ts, payload);
    if (batch_)
        checkBatchedUnsent();
    flush();
    return ok;
}

void RtmpLink::onReadyRead() {
    if (!readScheduled_)
        readSome();
}

void RtmpLink::readSome() {
    readScheduled_ = false;
    if (!socket_ || state_ == State::Ended)
        return;
    const rtmp::Bytes in = toBytes(socket_->read(kReadSlice));
    bytesRead_ += in.size();
    if (!in.empty()) {
        lastHeard_.start();
        probing_ = false;
    }
    QPointer<RtmpLink> self(this);
    if (!in.empty()) {
        if (state_ == State::Handshaking)
            handshakeBytes(in);
        else if (state_ == State::Open)
            chunkBytes(in);
    }
    if (!self || !socket_ || state_ == State::Ended)
        return;
    if (socket_->bytesAvailable() > 0) {
        readScheduled_ = true;
        QMetaObject::invokeMethod(this, &RtmpLink::readSome, Qt::QueuedConnection);
    } else if (peerGone_) {
        onDisconnected();
    }
}

void RtmpLink::handshakeBytes(const rtmp::Bytes& in) {
    rtmp::Bytes answer;
    bool done = false;
    bool failed = false;
    rtmp::Bytes leftover;
    if (clientHs_) {
        answer = clientHs_->feed(in);
        done = clientHs_->done();
        failed = clientHs_->failed();
        if (done)
            leftover = clientHs_->takeLeftover();
    } else if (serverHs_) {
        answer = serverHs_->feed(in);
        done = serverHs_->done();
        failed = serverHs_->failed();
        if (done)
            leftover = serverHs_->takeLeftover();
    }
    write(answer);
    if (failed) {
        end(End::Refused, QStringLiteral("handshake failed"));
        return;
    }
    if (!done)
        return;
    clientHs_.reset();
    serverHs_.reset();
    handshakeTimer_.stop();
    state_ = State::Open;
    lastWrite_.start();
    lastHeard_.start();
    if (stallTimeoutMs_ > 0 || silenceTimeoutMs_ > 0)
        watchdog_.start();
    QPointer<RtmpLink> self(this);
    if (auto cb = onOpened)
        cb();
    if (!self || state_ != State::Open)
        return;
    if (!leftover.empty())
        chunkBytes(leftover);
}

void RtmpLink::chunkBytes(const rtmp::Bytes& in) {
    incoming_.clear();
    unshare();  // answers to the peer's control messages go after what is queued
    const bool ok = session_.feed(in, incoming_);
    flush();
    QPointer<RtmpLink> guard(this);
    if (auto cb = onInput)
        cb();
    if (!guard || state_ != State::Open)
        return;
    // Messages completed before a violation are still delivered, in order.
    std::vector<rtmp::Message> batch;
    batch.swap(incoming_);
    QPointer<RtmpLink> self(this);
    for (auto& m : batch) {
        if (auto cb = onMessage)  // a copy: the owner may delete this link from inside
            cb(m);
        if (!self || state_ != State::Open)
            return;
    }
    if (!ok)
        end(End::ProtocolError,
            QStringLiteral("chunk stream error: %1").arg(QString::fromLatin1(rtmp::toString(session_.error()))));
}

void RtmpLink::onDisconnected() {
    if (state_ == State::Ended)
        return;
    // What the peer sent before it closed is still handled (its last answer, say).
    peerGone_ = true;
    if (readScheduled_ || (socket_ && socket_->bytesAvailable() > 0 && state_ != State::Idle)) {
        if (!readScheduled_) {
            readScheduled_ = true;
            QMetaObject::invokeMethod(this, &RtmpLink::readSome, Qt::QueuedConnection);
        }
        return;
    }
    end(state_ == State::Open ? End::Closed : End::Refused, QStringLiteral("connection closed by peer"));
}

void RtmpLink::fail(End why, const QString& reason) {
    end(why, reason);
}

void RtmpLink::end(End why, const QString& reason) {
    if (state_ == State::Ended)
        return;
    state_ = State::Ended;
    handshakeTimer_.stop();
    watchdog_.stop();
    session_.clearOutput();
    shared_ = nullptr;
    leaveDirect(false);
    fd_ = -1;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    auto cb = std::move(onEnded);
    onEnded = nullptr;
    if (cb)
        cb(why, reason);
}

void RtmpLink::close() {
    if (state_ == State::Ended)
        return;
    state_ = State::Ended;
    handshakeTimer_.stop();
    watchdog_.stop();
    onEnded = nullptr;
    if (!socket_)
        return;
    if (batch_)
        writeOut();
    else
        flush();
    fd_ = -1;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    // The socket outlives the link until what is buffered has been written (bounded by a
    // grace period), so a closing answer such as a rejection still reaches the peer.
    s->setParent(QCoreApplication::instance());
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::errorOccurred, s, &QObject::deleteLater);
    // A child timer, so that nothing is left behind when the socket goes first.
    auto* grace = new QTimer(s);
    grace->setSingleShot(true);
    connect(grace, &QTimer::timeout, s, [s] {
        s->abort();
        s->deleteLater();
    });
    grace->start(5000);
    s->disconnectFromHost();
    if (s->state() == QAbstractSocket::UnconnectedState)
        s->deleteLater();
}

}  // namespace vexilon::net::detail
