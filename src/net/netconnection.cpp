/*
 * Runs the client side of an RTMP connection and turns what happens on its link into netStatus
 * reports. NetConnection is the public face; ConnectionCore holds the state that streams and
 * shared objects also reach. connectTo builds a link and hands it callbacks, the opened link sends
 * the connect command, and handleMessage then routes replies, server calls and shared object data.
 * An attempt is reported once as Success, Rejected or Failed, and commands made through call are
 * refused until Success. Every way out passes through teardown, which runs before the final status
 * is emitted, so a slot may call connectTo again at once.
 */
#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>

#include "connectioncore_p.h"

namespace vexilon::net {

using detail::RtmpLink;
using detail::statusInfo;
using detail::utf8;

namespace {
// RTMP starts with chunks of 128 bytes; larger ones cost fewer headers. A 40960-byte payload needs
// 10 chunks at this size instead of 320.
constexpr std::uint32_t kOwnChunkSize = 4096;
}

// ---- ConnectionCore ------------------------------------------------------------------

bool ConnectionCore::sendCommand(const rtmp::Command& c, std::uint32_t streamId, std::uint32_t csid) {
    if (!link || !link->isOpen())
        return false;
    return link->send(rtmp::makeCommand(c, streamId, csid));
}

// Returns -1 when nothing was sent, 0 when sent without a handler, else the transaction number
// under which the reply will be looked up. On a new connection the first call with a handler gets
// 2 and the next 3, while calls without one use 0 and take no number.
double ConnectionCore::call(const QString& method, const amf0::Array& args, ResultHandler handler) {
    if (!connected)
        return -1;
    double txn = 0;
    if (handler) {
        txn = nextTxn;
        nextTxn += 1;
    }
    rtmp::Command c{utf8(method), txn, amf0::Value::null(), args};
    if (!sendCommand(c))
        return -1;
    // Registered only after a successful send, so a failed call leaves no entry waiting. Its
    // handler is then dropped without being called.
    if (handler)
        pending.emplace(txn, std::move(handler));
    return txn;
}

void ConnectionCore::handleMessage(rtmp::Message& m) {
    switch (m.type) {
    case rtmp::MessageType::Command: {
        rtmp::Command c;
        const auto err = detail::decodeCommandLenient(m, c);
        if (err != rtmp::MessageError::None) {
            // A command that cannot be decoded ends the whole link as a protocol error; it is not
            // skipped.
            link->fail(RtmpLink::End::ProtocolError,
                       QStringLiteral("undecodable command: %1").arg(QString::fromLatin1(rtmp::toString(err))));
            return;
        }
        handleCommand(m, c);
        return;
    }
    case rtmp::MessageType::SharedObject: {
        if (!connected)
            return;
        rtmp::SharedObjectMessage so;
        const auto err = rtmp::decodeSharedObject(m, so);
        if (err != rtmp::MessageError::None) {
            link->fail(RtmpLink::End::ProtocolError, QStringLiteral("undecodable shared object message"));
            return;
        }
        const QString name = QString::fromStdString(so.name);
        // Copy: a handler may close or delete shared objects while we walk the list.
        std::vector<QPointer<SharedObject>> targets;
        for (SharedObject* o : sharedObjects)
            if (o->name() == name)
                targets.emplace_back(o);
        // A handler may delete the connection and this core with it, so the guard is tested before
        // sharedObjects is touched again.
        QPointer<NetConnection> guard(owner);
        for (auto& t : targets) {
            if (!guard)
                return;
            // The pointer is null if an earlier handler deleted the object; the search also leaves
            // out one that was merely detached from this connection.
            if (t && std::find(sharedObjects.begin(), sharedObjects.end(), t.data()) != sharedObjects.end())
                t->handleMessage(&so, targets.size() == 1);
        }
        return;
    }
    default:
        // Media and data from the server (we only publish), user control events and AMF3
        // kinds, which a connection with object encoding 0 does not expect, are ignored.
        return;
    }
}

void ConnectionCore::handleCommand(const rtmp::Message& m, rtmp::Command& c) {
    QPointer<NetConnection> guard(owner);
    if (c.name == "_result" || c.name == "_error") {
        const bool ok = c.name == "_result";
        const amf0::Value info = c.args.empty() ? amf0::Value() : c.args.front();
        // Only the first answer to connect is taken here. A repeated one falls through to pending,
        // whose numbers start at 2, and finds nothing.
        if (!connected && !reported && c.transactionId == connectTxn) {
            reported = true;
            connectTimer->stop();
            if (ok) {
                // Set before the signal, so that a slot may already use call or publish a stream.
                connected = true;
                // Whether the server answers pings decides whether its silence may be
                // taken for a lost connection.
                if (silenceTimeoutMs > 0)
                    link->ping();
                emit owner->netStatus(QString::fromLatin1(kConnectSuccess),
                                      info.isObjectLike() ? info : statusInfo("status", QString::fromLatin1(kConnectSuccess), {}));
            } else {
                const amf0::Value shown = info.isObjectLike()
                                              ? info
                                              : statusInfo("error", QString::fromLatin1(kConnectRejected), {});
                // The link is dropped before the signal: a slot that calls connectTo would
                // otherwise have its new link torn down on return.
                teardown();
                emit owner->netStatus(QString::fromLatin1(kConnectRejected), shown);
            }
            return;
        }
        auto it = pending.find(c.transactionId);
        if (it == pending.end())
            return;
        // The handler is moved out and its entry erased before it runs, because it may make new
        // calls or close the connection, which clears pending.
        ResultHandler h = std::move(it->second);
        pending.erase(it);
        if (h)
            h(ok, info);
        return;
    }
    if (!connected)
        return;
    if (c.name == "onStatus") {
        const amf0::Value info = c.args.empty() ? amf0::Value() : c.args.front();
        // A status with a stream number goes to the endpoint registered under it; for an unknown
        // number it is dropped. Number 0 concerns the connection itself.
        if (m.streamId != 0) {
            auto it = streams.find(m.streamId);
            if (it != streams.end())
                it->second->onStreamStatus(info);
            return;
        }
        // A server about to close says why (AppShutdown, IdleTimeOut, Closed): that info
        // object goes with our Closed report.
        const amf0::Value* code = info.get("code");
        const std::string text = code ? code->toString() : std::string();
        // The prefix must stand at the very start. NetConnection.Connect.IdleTimeOut, for example,
        // is stored and the link left up, so the reason is at hand when the link ends.
        if (text.rfind("NetConnection.Connect.", 0) == 0)
            closingInfo = info;
        if (text == kConnectClosed)
            link->fail(RtmpLink::End::Closed, QStringLiteral("closed by server"));
        return;
    }
    if (c.name == "close") {
        link->fail(RtmpLink::End::Closed, QStringLiteral("closed by server"));
        return;
    }
    amf0::Value answer;
    if (client)
        answer = client(QString::fromStdString(c.name), c.args);
    // The client handler may have deleted or closed the connection. The guard comes first, since
    // connected belongs to a core that may be gone. After a reconnect inside the handler connected
    // is still false, so the new link gets no stray reply.
    if (!guard || !connected)
        return;
    // Transaction 0 means the caller wants no answer. Otherwise a reply goes out even with no
    // client set, carrying null for an undefined result.
    if (c.transactionId != 0) {
        rtmp::Command reply{"_result", c.transactionId, amf0::Value::null(),
                            {answer.isUndefined() ? amf0::Value::null() : answer}};
        sendCommand(reply);
    }
}

// Reports Closed if the connection had been up, Failed if the attempt had no outcome yet, and
// otherwise nothing. The flags and closingInfo are copied first because teardown resets connected
// and closingInfo.
void ConnectionCore::linkEnded(RtmpLink::End why, const QString& reason) {
    const bool wasConnected = connected;
    const bool wasReported = reported;
    amf0::Value info = closingInfo.isObjectLike() ? closingInfo
                                                  : statusInfo("status", QString::fromLatin1(kConnectClosed), reason);
    teardown();
    if (wasConnected) {
        emit owner->netStatus(QString::fromLatin1(kConnectClosed), info);
    } else if (!wasReported) {
        // Set before the signal: a slot may call connectTo, which clears it for the new attempt.
        reported = true;
        Q_UNUSED(why);
        emit owner->netStatus(QString::fromLatin1(kConnectFailed),
                              statusInfo("error", QString::fromLatin1(kConnectFailed), reason));
    }
}

void ConnectionCore::teardown() {
    // Makes work queued for the previous attempt stale; see the comparison in connectTo.
    ++generation;
    closingInfo = amf0::Value();
    if (connectTimer)
        connectTimer->stop();
    connected = false;
    // Handlers still waiting for a reply are discarded without being called.
    pending.clear();
    if (link) {
        // The callbacks go before close, so that closing the link cannot come back through
        // linkEnded and report a status.
        link->onOpened = nullptr;
        link->onMessage = nullptr;
        link->onEnded = nullptr;
        link->onDrained = nullptr;
        link->close();
        link->deleteLater();
        link = nullptr;
    }
    // Walks a copy and checks each entry against the live list, since a callback may remove
    // streams from it. notifyDrained does the same.
    const auto endpoints = allStreams;
    for (StreamEndpoint* s : endpoints)
        if (std::find(allStreams.begin(), allStreams.end(), s) != allStreams.end())
            s->onConnectionEnded();
    streams.clear();
    // Shared objects end with their connection; a new connection needs new subscriptions.
    detachSharedObjects();
}

void ConnectionCore::notifyDrained() {
    const auto endpoints = allStreams;
    for (StreamEndpoint* s : endpoints)
        if (std::find(allStreams.begin(), allStreams.end(), s) != allStreams.end())
            s->onDrained();
}

// Cuts the tie from both sides: each object forgets its connection and the list forgets the
// objects. None is deleted here.
void ConnectionCore::detachSharedObjects() {
    for (SharedObject* o : sharedObjects) {
        o->nc_.clear();
        o->subscribed_ = false;
    }
    sharedObjects.clear();
}

// ---- NetConnection -------------------------------------------------------------------

NetConnection::NetConnection(QObject* parent)
    : QObject(parent), core_(std::make_unique<ConnectionCore>(this)) {
    core_->connectTimer = new QTimer(this);
    core_->connectTimer->setSingleShot(true);
    connect(core_->connectTimer, &QTimer::timeout, this, [this] {
        ConnectionCore& c = *core_;
        if (c.connected || c.reported)
            return;
        // With no answer in time, the attempt is dropped and marked as reported before the signal,
        // leaving a slot free to start another.
        c.teardown();
        c.reported = true;
        emit netStatus(QString::fromLatin1(kConnectFailed),
                       statusInfo("error", QString::fromLatin1(kConnectFailed), QStringLiteral("no answer from the server")));
    });
}

void NetConnection::setConnectTimeout(int ms) { core_->connectTimeoutMs = ms; }
// Like the other link settings here, this is stored and handed to a link when connectTo creates
// it, so a link already running keeps its old value.
void NetConnection::setSendBufferSize(int bytes) { core_->sendBufferBytes = bytes; }

void NetConnection::setMaxUnsentBytes(qint64 bytes) { core_->maxUnsentBytes = bytes; }
void NetConnection::setStallTimeout(int ms) { core_->stallTimeoutMs = std::max(0, ms); }
void NetConnection::setSilenceTimeout(int ms) { core_->silenceTimeoutMs = std::max(0, ms); }

qint64 NetConnection::unsentBytes() const {
    return core_->link ? core_->link->bytesToWrite() : 0;
}

// Teardown needs core_ alive: streams and shared objects are told of the end while their pointers
// to it still hold.
NetConnection::~NetConnection() {
    core_->client = nullptr;
    core_->teardown();
    core_->detachSharedObjects();
}

void NetConnection::connectTo(const QString& url, const amf0::Array& extraArgs) {
    ConnectionCore& c = *core_;
    c.teardown();
    c.reported = false;
    c.uri = url;
    c.extraArgs = extraArgs;
    c.url = RtmpUrl::parse(url);
    // Number 1 belongs to the connect command, so calls start at 2 on each new connection.
    c.nextTxn = 2;
    const std::uint64_t gen = c.generation;
    if (!c.url) {
        // Queued so that the failure arrives after connectTo has returned, as network failures do.
        // If a new connection gets a bad address and then a good one, the queued report holds
        // generation 1, finds 2 and stays silent.
        QMetaObject::invokeMethod(this, [this, gen] {
            if (core_->generation != gen || core_->reported)
                return;
            core_->reported = true;
            emit netStatus(QString::fromLatin1(kConnectFailed),
                           statusInfo("error", QString::fromLatin1(kConnectFailed),
                                      QStringLiteral("not an rtmp address")));
        }, Qt::QueuedConnection);
        return;
    }
    // Not a child: a link may be inside a socket signal when its owner goes, so it is only
    // ever deleted later.
    // A client receives commands and shared-object data, never media: a few MiB suffice.
    rtmp::ChunkLimits limits;
    limits.maxMessageLength = 4u << 20;
    limits.maxChunkSize = 1u << 20;
    limits.maxBufferedBytes = 8u << 20;
    limits.maxChunkStreams = 64;
    c.link = new RtmpLink(RtmpLink::Role::Client, nullptr, limits);
    c.link->onOpened = [this] {
        ConnectionCore& k = *core_;
        // The chunk size is set and flushed ahead of the connect command.
        k.link->session().setChunkSize(kOwnChunkSize);
        k.link->flush();
        amf0::Value cmd = amf0::Value::object({
            {"app", amf0::Value::string(utf8(k.url->app))},
            {"flashVer", amf0::Value::string("LNX 11,2,202,235")},
            {"tcUrl", amf0::Value::string(utf8(k.url->tcUrl))},
            {"fpad", amf0::Value::boolean(false)},
            {"capabilities", amf0::Value::number(15)},
            {"audioCodecs", amf0::Value::number(3191)},
            {"videoCodecs", amf0::Value::number(252)},
            {"videoFunction", amf0::Value::number(1)},
            {"objectEncoding", amf0::Value::number(0)},
        });
        // Goes through sendCommand because call refuses everything until connected is true, which
        // only the answer to this command brings about.
        k.sendCommand(rtmp::Command{"connect", k.connectTxn, std::move(cmd), k.extraArgs});
    };
    c.link->onMessage = [this](rtmp::Message& m) { core_->handleMessage(m); };
    c.link->onEnded = [this](RtmpLink::End why, const QString& reason) { core_->linkEnded(why, reason); };
    c.link->onDrained = [this] { core_->notifyDrained(); };
    c.link->setHandshakeTimeout(0);  // covered by the connect timeout
    c.link->setMaxUnsentBytes(c.maxUnsentBytes);
    c.link->setSendBufferSize(c.sendBufferBytes);
    c.link->setStallTimeout(c.stallTimeoutMs);
    c.link->setSilenceTimeout(c.silenceTimeoutMs);
    // Zero or a negative value starts no timer.
    if (c.connectTimeoutMs > 0)
        c.connectTimer->start(c.connectTimeoutMs);
    c.link->connectToHost(c.url->host, c.url->port);
}

// Emits no netStatus itself. Marking the attempt as reported also tells isolated late checks that
// no outcome is due.
void NetConnection::close() {
    core_->teardown();
    core_->reported = true;
}

bool NetConnection::isConnected() const { return core_->connected; }

QString NetConnection::uri() const { return core_->uri; }

void NetConnection::call(const QString& method, const amf0::Array& args) {
    core_->call(method, args, nullptr);
}

// The outcome of the send is not returned: when not connected, the handler is released without
// being called.
void NetConnection::call(const QString& method, const amf0::Array& args, ResultHandler handler) {
    core_->call(method, args, std::move(handler));
}

// Takes effect at once, also on an open connection, because handleCommand reads it for each server
// call.
void NetConnection::setClient(ClientHandler handler) { core_->client = std::move(handler); }

}  // namespace vexilon::net
