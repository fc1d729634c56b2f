/*
 * Runs the server end of RTMP: it accepts TCP sockets, takes each peer through handshake and
 * connect, and hands commands, published media and shared-object events to the application through
 * signals and callbacks. A message comes up from the link into handle(), which routes it by
 * connection state; what arrives while a connect is undecided is held and replayed by accept().
 * Connections share the server's counters for open peers and unfinished input, so each must be
 * taken out of them once when it ends. Hosts and connections point at each other, and whichever
 * goes first unhooks itself from the other. Application code may close or delete a connection from
 * inside a signal or handler, so a QPointer is checked before members are touched again.
 */
#include <vexilon/net/rtmpserver.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <map>

#include <vexilon/net/netconnection.h>

#include "rtmplink_p.h"

namespace vexilon::net {

using detail::RtmpLink;
using detail::WriteBatch;
using detail::statusInfo;
using detail::utf8;
using rtmp::SharedObjectEvent;
using rtmp::SharedObjectEventType;

namespace {
// Announced in accept() both as the acknowledgement window and as the peer's bandwidth, in bytes.
constexpr std::uint32_t kServerWindow = 2500000;
// Used twice and must agree: accept() sets it as the outgoing chunk size of a connection, and
// fanOut() cuts its shared chunks to it. With different values a subscriber would receive chunks
// of a size it was not told of.
constexpr std::uint32_t kOwnChunkSize = 4096;
// Bounds on what a client may send ahead of the connect decision: 256 messages or 1 MiB (1048576
// bytes) of payload, whichever is passed first.
constexpr std::size_t kMaxHeld = 256;
constexpr std::size_t kMaxHeldBytes = 1u << 20;

// A missing property comes as a null pointer and reads as an empty string, so callers need not
// check for it.
QString text(const amf0::Value* v) { return v ? QString::fromStdString(v->toString()) : QString(); }

// Copies the properties of extra over those of target, so on an equal key the value from extra
// wins. An extra that is no object leaves target as it was.
void mergeInto(amf0::Value& target, const amf0::Value& extra) {
    if (!extra.isObjectLike())
        return;
    for (const auto& [k, v] : extra.properties())
        target.set(k, v);
}
}  // namespace

// ---- ServerConnection::Impl ----------------------------------------------------------

struct ServerConnection::Impl {
    // The link's onOpened moves Handshaking to AwaitConnect, a decoded "connect" moves that to
    // ConnectPending, and accept() moves that to Accepted. Closed can follow any of them and is
    // set in ended().
    enum class State { Handshaking, AwaitConnect, ConnectPending, Accepted, Closed };
    // One message stream of the connection. A publish takes it from Created to Requested,
    // acceptPublish() to Publishing, and a refusal or the end of the publish back to Created, so
    // the same id can be published on again.
    struct Stream {
        enum class Phase { Created, Requested, Publishing } phase = Phase::Created;
        QString name;
    };

    ServerConnection* q = nullptr;
    RtmpServer* server = nullptr;
    RtmpLink* link = nullptr;
    State state = State::Handshaking;
    QString app;
    QString tcUrl;
    amf0::Value commandObject;
    amf0::Array connectArgs;
    // Transaction id of the client's connect, kept because the answer may come much later and must
    // carry the same number.
    double connectTxn = 1;
    int connectTimeoutMs = 15000;
    QHostAddress peer;
    // Starts as a copy of the server's handler and can then be replaced for this connection alone.
    ServerCallHandler handler;
    SharedObjectResolver resolver;
    std::deque<rtmp::Message> held;  // arrived while the connect is being decided
    // Payload bytes in held. They count towards the server's input budget along with the link's
    // own unfinished input.
    std::size_t heldBytes = 0;
    std::map<std::uint32_t, Stream> streams;
    // Starts at 1 because stream 0 carries the connection's own commands.
    std::uint32_t nextStreamId = 1;
    // Hosts by shared object name. QPointer, since a host is not owned here and may be deleted
    // while clients are subscribed.
    std::map<QString, QPointer<SharedObjectHost>> subscriptions;
    bool closedEmitted = false;
    double nextTxn = 1;
    // Reply handlers by transaction id. An entry leaves when its reply comes; those left when the
    // connection ends are dropped without being called.
    std::map<double, std::function<void(bool, const amf0::Value&)>> pendingCalls;
    std::size_t unfinishedCounted = 0;  // this connection's share of the server's input budget
    bool countedAsOpen = true;          // in the server's count of its peer's connections
    QTimer* pingTimer = nullptr;
    std::uint64_t receivedAtLastPing = 0;
    // Set when a ping went out after an interval without input; one more silent interval then ends
    // the connection.
    bool pingUnanswered = false;

    bool sendCommand(const rtmp::Command& c, std::uint32_t streamId = 0, std::uint32_t csid = rtmp::ChunkStreamId::Command) {
        return sendMessage(rtmp::makeCommand(c, streamId, csid));
    }
    bool sendSharedObject(const rtmp::SharedObjectMessage& so) {
        return sendMessage(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject));
    }
    // Returns false when the link is missing or not open, or when the link refuses the message.
    // Callers that keep state for a reply depend on this result.
    bool sendMessage(const rtmp::Message& m);
    void accountInput();
    void startPinging(int intervalMs);
    void pingTick();
    // Sent with transaction id 0, as no reply to a status is expected.
    void sendStreamStatus(std::uint32_t id, const char* level, const QString& code, const QString& description) {
        amf0::Value info = statusInfo(level, code, description);
        sendCommand(rtmp::Command{"onStatus", 0, amf0::Value::null(), {info}}, id, rtmp::ChunkStreamId::StreamCommand);
    }

    void handle(rtmp::Message& m);
    void handleCommand(const rtmp::Message& m, rtmp::Command& c);
    void handleSharedObject(const rtmp::Message& m);
    void handleMedia(const rtmp::Message& m);
    void endPublishing(std::uint32_t id, bool tellClient);
    void ended();
    void protocolError(const QString& why) {
        if (link)
            link->fail(RtmpLink::End::ProtocolError, why);
    }
};

// ---- RtmpServer ----------------------------------------------------------------------

struct RtmpServer::Impl {
    QTcpServer* tcp = nullptr;
    SharedObjectResolver resolver;
    ServerCallHandler handler;
    std::vector<QPointer<ServerConnection>> connections;
    int connectTimeoutMs = 15000;
    ServerLimits limits;
    std::size_t unfinishedInput = 0;
    QTimer resumeAccepting;
    WriteBatch* writes = nullptr;  // every connection's output, once per turn of the loop
    // Open connections, in all and per peer address. Ended ones leave the list in bulk, once
    // they are half of it: an accept costs no pass over every connection of a full server.
    QHash<QHostAddress, int> perAddress;
    std::size_t endedInList = 0;  // every other entry of the list is open

    // A list of 10 entries of which 4 have ended gives 6 open ones.
    int openCount() const { return static_cast<int>(connections.size() - endedInList); }

    // Reached both from ended() and from the destructor. The countedAsOpen flag lets the first
    // call count and makes a later one do nothing, which keeps the counters from drifting.
    void connectionEnded(ServerConnection::Impl& c) {
        if (!c.countedAsOpen)
            return;
        c.countedAsOpen = false;
        ++endedInList;
        // An address leaves the table with its last connection, so the table does not grow with
        // every peer ever seen.
        const auto it = perAddress.find(c.peer);
        if (it != perAddress.end() && --it.value() <= 0)
            perAddress.erase(it);
    }
    void prune(bool now = false) {
        // With 10 entries, 4 ended ones are left in place (8 < 10), while a fifth starts the
        // sweep. Passing now skips this threshold.
        if (endedInList == 0 || (!now && endedInList * 2 < connections.size()))
            return;
        endedInList = 0;
        // Keeps the order of the remaining entries, which admits() needs: the front of the list is
        // the oldest connection.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const auto& p) {
                                             return p.isNull() || p->d_->state == ServerConnection::Impl::State::Closed;
                                         }),
                          connections.end());
    }
    // Over the input budget: the connections holding the most unfinished input go first, so
    // that a peer sending ordinary messages is not dropped for another's half-sent giant.
    void shedInput() {
        // With a budget of 100 and shares of 70, 20 and 20 the connection with 70 is picked, and
        // the remaining 40 fit. A share leaves the total in ended().
        while (unfinishedInput > limits.maxUnfinishedInput) {
            ServerConnection* largest = nullptr;
            for (const auto& c : connections)
                if (c && c->isOpen() && (!largest || c->d_->unfinishedCounted > largest->d_->unfinishedCounted))
                    largest = c.data();
            // Nobody left to charge: without this the loop could go on with no connection to drop.
            if (!largest || largest->d_->unfinishedCounted == 0)
                return;
            largest->d_->protocolError(QStringLiteral("unfinished input over the server's budget"));
        }
    }
    // Decides whether a new socket may stay. The limit per address is tested first, so a peer that
    // already has its share cannot push out another's connection.
    bool admits(const QHostAddress& peer) {
        prune();
        if (perAddress.value(peer) >= limits.maxConnectionsPerAddress)
            return false;
        if (openCount() < limits.maxConnections)
            return true;
        // Sweeps out null and closed entries whatever their number, which is why the loops below
        // can use each pointer without a check.
        prune(true);
        // Full: the oldest connection that has not yet said who it is makes way (one that
        // has sent nothing at all first), so that idle connections from many addresses
        // cannot keep every newcomer out. Connections past their connect keep their place.
        for (const bool silentOnly : {true, false}) {
            // Two passes over the list, oldest first: the first takes only early connections that
            // have sent no byte, the second any early one.
            for (const auto& c : connections) {
                const auto state = c->d_->state;
                const bool early = state == ServerConnection::Impl::State::Handshaking ||
                                   state == ServerConnection::Impl::State::AwaitConnect;
                if (early && (!silentOnly || c->d_->link->bytesRead() == 0)) {
                    // close() runs ended() before it returns, so the open count has already
                    // dropped by one when the newcomer is let in. The loop must stop here, since
                    // prune() may have shifted the list under it.
                    c->close();
                    prune();
                    return true;
                }
            }
        }
        return false;
    }
};

RtmpServer::RtmpServer(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->tcp = new QTcpServer(this);
    d_->writes = new WriteBatch(this);
    // Out of descriptors (or another accept failure): the listening socket stays readable,
    // so accepting pauses for a moment instead of failing in a tight loop.
    d_->resumeAccepting.setSingleShot(true);
    d_->resumeAccepting.setInterval(200);
    connect(&d_->resumeAccepting, &QTimer::timeout, this, [this] { d_->tcp->resumeAccepting(); });
    connect(d_->tcp, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // Pausing and the 200 ms timer belong together: nothing else here turns accepting on
        // again.
        d_->tcp->pauseAccepting();
        d_->resumeAccepting.start();
    });
    connect(d_->tcp, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so the queue is emptied each time.
        while (QTcpSocket* s = d_->tcp->nextPendingConnection()) {
            if (!d_->admits(s->peerAddress())) {
                s->abort();
                // A pending socket is a child of the QTcpServer, so a refused one would otherwise
                // stay in memory until the server goes.
                s->deleteLater();
                continue;
            }
            auto impl = std::make_unique<ServerConnection::Impl>();
            impl->server = this;
            // Handler, resolver and timeout are copied, so setting new ones on the server affects
            // only connections accepted afterwards.
            impl->handler = d_->handler;
            impl->resolver = d_->resolver;
            impl->peer = s->peerAddress();
            impl->connectTimeoutMs = d_->connectTimeoutMs;
            auto* c = new ServerConnection(std::move(impl), this);
            d_->connections.emplace_back(c);
            ++d_->perAddress[c->d_->peer];
            c->d_->link->setHandshakeTimeout(d_->connectTimeoutMs);
            // A peer that stops reading is dropped once this much waits for it (a subscriber
            // that falls this far behind is gone, as with other streaming servers).
            c->d_->link->setMaxUnsentBytes(d_->limits.maxOutgoingBytes);
            c->d_->link->setWriteBatch(d_->writes);
            // Adopting comes last: by now the connection is in the list and the counters, and its
            // link has its limits and write batch before it gets a socket to work with.
            c->d_->link->adopt(s);
        }
    });
}

// Must end the connections while d_ still exists. They are child objects and are deleted by
// ~QObject after d_ is gone; having ended here they are no longer counted as open, so their
// destructors leave the server's data alone.
RtmpServer::~RtmpServer() { close(); }

// Returns false if the address cannot be bound. Port 0 lets the system choose a free one, which
// port() then reports.
bool RtmpServer::listen(const QHostAddress& address, quint16 port) {
    return d_->tcp->listen(address, port);
}

quint16 RtmpServer::port() const { return d_->tcp->serverPort(); }

void RtmpServer::close() {
    d_->tcp->close();
    // Works on a copy, because closing emits signals and a slot may bring about changes to the
    // list.
    const auto conns = d_->connections;
    for (const auto& c : conns)
        if (c)
            c->close();
    // Every connection has ended by now and been counted, so list and counter can be reset
    // together; resetting only one would make openCount() wrong.
    d_->connections.clear();
    d_->endedInList = 0;
}

void RtmpServer::setSharedObjectResolver(SharedObjectResolver resolver) { d_->resolver = std::move(resolver); }

void RtmpServer::setCallHandler(ServerCallHandler handler) { d_->handler = std::move(handler); }

void RtmpServer::setConnectTimeout(int ms) { d_->connectTimeoutMs = ms; }

// Takes effect at different times: connection counts and the input budget are read whenever they
// are tested, the outgoing limit when a socket is adopted, and the ping interval when a connect is
// accepted.
void RtmpServer::setLimits(const ServerLimits& limits) { d_->limits = limits; }

int RtmpServer::connectionCount() const {
    return d_->openCount();
}

std::size_t RtmpServer::unfinishedInputBytes() const { return d_->unfinishedInput; }

// ---- ServerConnection ----------------------------------------------------------------

ServerConnection::ServerConnection(std::unique_ptr<Impl> impl, QObject* parent)
    : QObject(parent), d_(std::move(impl)) {
    // Set before the link exists, since everything the callbacks below reach goes through q.
    d_->q = this;
    // Media frames are far below this; a peer announcing more is not a publisher.
    rtmp::ChunkLimits limits;
    // 8 << 20 is 8388608 bytes, used both for a single message and for what may be buffered.
    limits.maxMessageLength = 8u << 20;
    limits.maxBufferedBytes = 8u << 20;
    limits.maxChunkStreams = 64;
    d_->link = new RtmpLink(RtmpLink::Role::Server, this, limits);
    d_->link->onOpened = [this] {
        d_->state = Impl::State::AwaitConnect;
        // A client that never says connect does not keep its socket.
        if (d_->connectTimeoutMs <= 0)
            return;
        // The wait starts once the handshake is done, apart from the handshake's own timeout. It
        // acts only if no connect has come by then; a connect that awaits the application's
        // decision is not ended by it. With this as context the timer dies with the connection.
        QTimer::singleShot(d_->connectTimeoutMs, this, [this] {
            if (d_->state == Impl::State::AwaitConnect)
                close();
        });
    };
    d_->link->onMessage = [this](rtmp::Message& m) { d_->handle(m); };
    d_->link->onEnded = [this](RtmpLink::End, const QString&) { d_->ended(); };
    d_->link->onInput = [this] { d_->accountInput(); };
}

bool ServerConnection::Impl::sendMessage(const rtmp::Message& m) {
    return link && link->isOpen() && link->send(m);
}

// Replaces this connection's old share of the server's total with its current one: a total of 1000
// with a share going from 300 to 500 becomes 1200.
void ServerConnection::Impl::accountInput() {
    if (!link)
        return;
    std::size_t& total = server->d_->unfinishedInput;
    const std::size_t mine = link->session().unfinishedInputBytes() + heldBytes;
    total = total - unfinishedCounted + mine;
    unfinishedCounted = mine;
    // The largest holder is dropped, and that may be this very connection, so callers do nothing
    // more with it after this call.
    if (total > server->d_->limits.maxUnfinishedInput)
        server->d_->shedInput();
}

void ServerConnection::Impl::startPinging(int intervalMs) {
    // An interval of 0 or less turns pinging off, and a second call does not start a second timer.
    if (intervalMs <= 0 || pingTimer)
        return;
    pingTimer = new QTimer(q);
    QObject::connect(pingTimer, &QTimer::timeout, q, [this] { pingTick(); });
    pingTimer->start(intervalMs);
    receivedAtLastPing = link->session().bytesReceived();
}

// Any input since the last tick counts as a sign of life, not just a ping reply. Say 5000 bytes
// were received at the start: a first tick still at 5000 sets the flag and pings, a second at 5000
// fails the connection, but 5018 there clears the flag and two more silent ticks are needed.
void ServerConnection::Impl::pingTick() {
    if (!link || !link->isOpen())
        return;
    const std::uint64_t received = link->session().bytesReceived();
    if (received == receivedAtLastPing && pingUnanswered) {
        protocolError(QStringLiteral("the peer answers no ping"));
        return;
    }
    pingUnanswered = received == receivedAtLastPing;
    receivedAtLastPing = received;
    // The millisecond clock is cut to the 32 bits the ping carries, so it wraps about every 50
    // days. Nothing here compares these times.
    link->session().sendPingRequest(static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch()));
    link->flush();
}

ServerConnection::~ServerConnection() {
    // One deleted while open; the server's own end closes every connection first.
    if (d_->countedAsOpen && d_->server)
        d_->server->d_->connectionEnded(*d_);
    // A copy, because unsubscribe() erases from the map this loop would be walking.
    const auto subs = d_->subscriptions;
    for (const auto& [name, host] : subs)
        if (host)
            host->unsubscribe(this);
}

QString ServerConnection::app() const { return d_->app; }
QString ServerConnection::tcUrl() const { return d_->tcUrl; }
const amf0::Value& ServerConnection::commandObject() const { return d_->commandObject; }
const amf0::Array& ServerConnection::connectArgs() const { return d_->connectArgs; }
QHostAddress ServerConnection::peerAddress() const { return d_->peer; }
bool ServerConnection::isOpen() const { return d_->state != Impl::State::Closed && d_->link && d_->link->isOpen(); }

// Answers a pending connect with success. It may be called straight from the connectRequested
// signal or later; in any other state, as on a second call, it does nothing.
void ServerConnection::accept(const amf0::Value& info) {
    Impl& d = *d_;
    if (d.state != Impl::State::ConnectPending)
        return;
    // Changed before anything is sent or replayed: handle() would put the held messages back into
    // the queue if the state were still ConnectPending.
    d.state = Impl::State::Accepted;
    rtmp::ChunkSession& s = d.link->session();
    s.sendWindowAckSize(kServerWindow);
    s.sendSetPeerBandwidth(kServerWindow, rtmp::BandwidthLimit::Dynamic);
    s.setChunkSize(kOwnChunkSize);
    // Shared-object messages carry full headers, so that a fan-out's chunks are the same
    // for every subscriber and are cut once (SharedObjectHost).
    s.setFullHeaders(rtmp::ChunkStreamId::SharedObject);
    s.sendStreamBegin(0);
    // These control messages were written to the session directly and not through link->send(), so
    // the link is told to pass them on before the reply follows.
    d.link->flush();
    amf0::Value props = amf0::Value::object({
        {"fmsVer", amf0::Value::string("FMS/3,5,7,7009")},
        {"capabilities", amf0::Value::number(31)},
        {"mode", amf0::Value::number(1)},
    });
    amf0::Value status = statusInfo("status", QString::fromLatin1("NetConnection.Connect.Success"),
                                    QStringLiteral("Connection succeeded."));
    status.set("objectEncoding", amf0::Value::number(0));
    // Merged last, so the application can add fields and also replace the code or description set
    // above.
    mergeInto(status, info);
    d.sendCommand(rtmp::Command{"_result", d.connectTxn, std::move(props), {std::move(status)}});
    d.startPinging(d.server->d_->limits.pingIntervalMs);
    // Now what arrived meanwhile, in order. A handler may close us on the way.
    QPointer<ServerConnection> self(this);
    // self is tested first because d lives inside the connection and is gone if a handler deleted
    // it. The message is moved out before it is handled, so the queue is consistent whatever the
    // handler does.
    while (self && d.state == Impl::State::Accepted && !d.held.empty()) {
        rtmp::Message m = std::move(d.held.front());
        d.held.pop_front();
        d.handle(m);
    }
    if (self && d.state == Impl::State::Accepted) {
        // The held bytes stay charged during the replay and are released in one step here. If the
        // connection ended on the way, ended() has already done that.
        d.heldBytes = 0;
        d.accountInput();
    }
}

// Refuses a pending connect and ends the connection. The error has to be sent before close(), as
// nothing goes out on a closed link.
void ServerConnection::reject(const amf0::Value& info) {
    Impl& d = *d_;
    if (d.state != Impl::State::ConnectPending)
        return;
    amf0::Value status = statusInfo("error", QString::fromLatin1("NetConnection.Connect.Rejected"),
                                    QString::fromLatin1(kStockRejectDescription));
    mergeInto(status, info);
    d.sendCommand(rtmp::Command{"_error", d.connectTxn, amf0::Value::null(), {std::move(status)}});
    close();
}

void ServerConnection::close() {
    Impl& d = *d_;
    if (d.state == Impl::State::Closed)
        return;
    if (d.link)
        d.link->close();
    // Does nothing if closing the link has already led to ended(); otherwise the cleanup happens
    // here, so the connection is Closed either way.
    d.ended();
}

void ServerConnection::call(const QString& method, const amf0::Array& args) {
    if (d_->state != Impl::State::Accepted)
        return;
    // Transaction id 0 tells the client that no answer is wanted.
    d_->sendCommand(rtmp::Command{utf8(method), 0, amf0::Value::null(), args});
}

void ServerConnection::callEach(const std::vector<ServerConnection*>& connections, const QString& method,
                                const amf0::Array& args) {
    // Builds and encodes the command once for all receivers. Null pointers and connections that
    // are not accepted are skipped.
    const rtmp::Message m = rtmp::makeCommand(rtmp::Command{utf8(method), 0, amf0::Value::null(), args}, 0, rtmp::ChunkStreamId::Command);
    for (ServerConnection* c : connections)
        if (c && c->d_->state == Impl::State::Accepted)
            c->d_->sendMessage(m);
}

void ServerConnection::call(const QString& method, const amf0::Array& args,
                            std::function<void(bool, const amf0::Value&)> handler) {
    Impl& d = *d_;
    if (d.state != Impl::State::Accepted)
        return;
    // Ids run 1, 2, 3 and so on per connection, which keeps them apart from the 0 of calls without
    // a reply.
    const double txn = d.nextTxn;
    d.nextTxn += 1;
    // The handler is kept only if the command was sent; otherwise it would wait for a reply that
    // cannot come.
    if (d.sendCommand(rtmp::Command{utf8(method), txn, amf0::Value::null(), args}) && handler)
        d.pendingCalls.emplace(txn, std::move(handler));
}

void ServerConnection::setCallHandler(ServerCallHandler handler) { d_->handler = std::move(handler); }

void ServerConnection::pushOut() {
    if (d_->link && d_->link->isOpen())
        d_->link->pushOut();
}

// Starts a publish that was requested, at once or later. If the client has withdrawn it meanwhile
// the phase is no longer Requested and the call does nothing.
void ServerConnection::acceptPublish(std::uint32_t streamId) {
    Impl& d = *d_;
    auto it = d.streams.find(streamId);
    if (d.state != Impl::State::Accepted || it == d.streams.end() ||
        it->second.phase != Impl::Stream::Phase::Requested)
        return;
    // From here on handleMedia() lets this stream's media through.
    it->second.phase = Impl::Stream::Phase::Publishing;
    d.link->session().sendStreamBegin(streamId);
    d.link->flush();
    amf0::Value info = statusInfo("status", QStringLiteral("NetStream.Publish.Start"),
                                  it->second.name + QStringLiteral(" is now published."));
    info.set("details", amf0::Value::string(utf8(it->second.name)));
    d.sendCommand(rtmp::Command{"onStatus", 0, amf0::Value::null(), {std::move(info)}}, streamId, rtmp::ChunkStreamId::StreamCommand);
}

void ServerConnection::rejectPublish(std::uint32_t streamId, const QString& description) {
    Impl& d = *d_;
    auto it = d.streams.find(streamId);
    if (d.state != Impl::State::Accepted || it == d.streams.end() ||
        it->second.phase != Impl::Stream::Phase::Requested)
        return;
    // Back to Created, so the client may try again on the same stream, perhaps under another name.
    it->second.phase = Impl::Stream::Phase::Created;
    d.sendStreamStatus(streamId, "error", QStringLiteral("NetStream.Publish.BadName"), description);
}

// The one place where a connection's end is carried out, whether it came from close() or from the
// link. It gives back the shares in the server's counters, leaves the shared objects, and only
// then tells the application.
void ServerConnection::Impl::ended() {
    if (state == State::Closed)
        return;
    // Set first: the signals below can lead back into close(), which then returns at once.
    state = State::Closed;
    held.clear();
    heldBytes = 0;
    server->d_->connectionEnded(*this);
    server->d_->unfinishedInput -= unfinishedCounted;
    unfinishedCounted = 0;
    if (pingTimer)
        pingTimer->stop();
    pendingCalls.clear();
    QPointer<ServerConnection> self(q);
    // unsubscribe() removes its entry from subscriptions, so the loop needs its own copy.
    const auto subs = subscriptions;
    for (const auto& [name, host] : subs)
        if (host)
            host->unsubscribe(q);
    subscriptions.clear();
    // The ids are collected and the streams cleared before any signal, so a slot finds no stream
    // still publishing and cannot disturb the walk over the map.
    std::vector<std::uint32_t> publishing;
    for (const auto& [id, s] : streams)
        if (s.phase == Stream::Phase::Publishing)
            publishing.push_back(id);
    streams.clear();
    for (std::uint32_t id : publishing) {
        emit q->publishEnded(id);
        if (!self)
            return;
    }
    if (!closedEmitted) {
        // closed() comes after every publishEnded(), and deletion waits for the event loop because
        // callers further up the stack still use this object.
        closedEmitted = true;
        emit q->closed();
        if (self)
            q->deleteLater();
    }
}

// Takes each message from the link and, during accept(), each held one. The three states tested in
// turn decide whether it is queued, examined for a connect, or dispatched.
void ServerConnection::Impl::handle(rtmp::Message& m) {
    if (state == State::ConnectPending) {
        heldBytes += m.payload.size();
        // The size is tested before adding, so the 256th message still fits and the 257th fails
        // the connection. A payload total of exactly 1 MiB is allowed too.
        if (held.size() >= kMaxHeld || heldBytes > kMaxHeldBytes) {
            protocolError(QStringLiteral("too much sent before the connect was answered"));
            return;
        }
        // Moves the payload out of the caller's message, which is why m is not const.
        held.push_back(std::move(m));
        accountInput();
        return;
    }
    if (state == State::AwaitConnect) {
        if (m.type != rtmp::MessageType::Command)
            return;  // nothing counts before connect
        rtmp::Command c;
        if (detail::decodeCommandLenient(m, c) != rtmp::MessageError::None) {
            protocolError(QStringLiteral("undecodable command"));
            return;
        }
        if (c.name != "connect")
            return;
        connectTxn = c.transactionId;
        commandObject = c.commandObject;
        connectArgs = c.args;
        app = text(commandObject.get("app"));
        tcUrl = text(commandObject.get("tcUrl"));
        // Must precede the signal, since a slot may call accept() or reject() right away and both
        // require ConnectPending. Nothing is touched after the signal, as the slot may have
        // deleted the connection.
        state = State::ConnectPending;
        emit server->connectRequested(q);
        return;
    }
    if (state != State::Accepted)
        return;
    switch (m.type) {
    case rtmp::MessageType::Command: {
        rtmp::Command c;
        if (detail::decodeCommandLenient(m, c) != rtmp::MessageError::None) {
            protocolError(QStringLiteral("undecodable command"));
            return;
        }
        handleCommand(m, c);
        return;
    }
    case rtmp::MessageType::SharedObject:
        handleSharedObject(m);
        return;
    case rtmp::MessageType::Audio:
    case rtmp::MessageType::Video:
    case rtmp::MessageType::Data:
        handleMedia(m);
        return;
    case rtmp::MessageType::Aggregate: {
        std::vector<rtmp::Message> parts;
        if (rtmp::decodeAggregate(m, parts) != rtmp::MessageError::None) {
            protocolError(QStringLiteral("bad aggregate message"));
            return;
        }
        // An aggregate bundles several messages, and the slot that receives one of them may close
        // the connection; the rest are then dropped.
        QPointer<ServerConnection> self(q);
        for (auto& p : parts) {
            handleMedia(p);
            if (!self || state != State::Accepted)
                return;
        }
        return;
    }
    default:
        return;
    }
}

// Answers the stream commands itself, matches replies to our own calls, and leaves any other name
// to the call handler.
void ServerConnection::Impl::handleCommand(const rtmp::Message& m, rtmp::Command& c) {
    const auto argText = [&](std::size_t i) { return i < c.args.size() ? text(&c.args[i]) : QString(); };
    if (c.name == "createStream") {
        // The first createStream yields 1, the next 2; the client then names this id in the
        // messages of that stream.
        const std::uint32_t id = nextStreamId++;
        streams[id] = Stream{};
        sendCommand(rtmp::Command{"_result", c.transactionId, amf0::Value::null(), {amf0::Value::number(id)}});
        return;
    }
    if (c.name == "releaseStream" || c.name == "FCPublish") {
        // These calls change nothing here; a client that gave a transaction id gets an empty
        // result so that it does not wait.
        if (c.transactionId != 0)
            sendCommand(rtmp::Command{"_result", c.transactionId, amf0::Value::null(), {amf0::Value::undefined()}});
        return;
    }
    if (c.name == "publish") {
        const std::uint32_t id = m.streamId;
        if (id == 0)
            return;
        Stream& s = streams[id];  // tolerate a publish on a stream we were not asked to create
        // A repeated publish on a stream already requested or publishing is ignored, so its name
        // cannot change under the application.
        if (s.phase != Stream::Phase::Created)
            return;
        s.phase = Stream::Phase::Requested;
        s.name = argText(0);
        QString type = argText(1);
        // The publish type is optional and counts as "live" when left out.
        if (type.isEmpty())
            type = QStringLiteral("live");
        emit q->publishRequested(id, s.name, type);
        return;
    }
    if (c.name == "FCUnpublish") {
        const QString name = argText(0);
        // This command names the stream by its published name and not by id. The loop returns
        // right after endPublishing(), whose signal may have changed or destroyed the map.
        for (auto& [id, s] : streams)
            if (s.name == name && s.phase != Stream::Phase::Created) {
                endPublishing(id, true);
                return;
            }
        return;
    }
    if (c.name == "closeStream") {
        // Ends the publish but keeps the stream, so the id can be used again; deleteStream below
        // removes it.
        endPublishing(m.streamId, true);
        return;
    }
    if (c.name == "deleteStream") {
        // The stream meant is the first argument; the message's own stream id serves only if there
        // are no arguments.
        const auto id = static_cast<std::uint32_t>(c.args.empty() ? m.streamId : c.args[0].toNumber(0));
        QPointer<ServerConnection> self(q);
        endPublishing(id, false);
        if (self)
            streams.erase(id);
        return;
    }
    if (c.name == "_result" || c.name == "_error") {
        auto it = pendingCalls.find(c.transactionId);
        if (it == pendingCalls.end())
            return;
        // Taken out of the map before it is called: the handler may make new calls or delete the
        // connection. A second reply with the same id finds nothing and is ignored.
        auto h = std::move(it->second);
        pendingCalls.erase(it);
        if (h)
            h(c.name == "_result", c.args.empty() ? amf0::Value() : c.args.front());
        return;
    }
    // A repeated connect is dropped here so that it does not reach the call handler as an ordinary
    // method.
    if (c.name == "connect")
        return;
    QPointer<ServerConnection> self(q);
    amf0::Value answer;
    bool answered = false;
    if (handler) {
        // Called through a copy, because the handler may install another one with setCallHandler()
        // while it runs.
        auto h = handler;
        answer = h(q, QString::fromStdString(c.name), c.args);
        answered = true;
    }
    // With transaction id 0 the method has run but the client wants no answer.
    if (!self || state != State::Accepted || c.transactionId == 0)
        return;
    // With a handler the answer is always _result, an undefined value being sent as null. The
    // error below is only for connections that have no handler.
    if (answered)
        sendCommand(rtmp::Command{"_result", c.transactionId, amf0::Value::null(),
                                  {answer.isUndefined() ? amf0::Value::null() : answer}});
    else
        sendCommand(rtmp::Command{"_error", c.transactionId, amf0::Value::null(),
                                  {statusInfo("error", QStringLiteral("NetConnection.Call.Failed"),
                                              QStringLiteral("Method not found."))}});
}

// Ends a requested or running publish. publishEnded is emitted only if the publish had been
// accepted, so it pairs with acceptPublish(); a mere request is withdrawn silently.
void ServerConnection::Impl::endPublishing(std::uint32_t id, bool tellClient) {
    auto it = streams.find(id);
    if (it == streams.end() || it->second.phase == Stream::Phase::Created)
        return;
    const bool wasPublishing = it->second.phase == Stream::Phase::Publishing;
    // Reset before the status and the signal, so a nested call for the same stream finds Created
    // and does not report the end twice.
    it->second.phase = Stream::Phase::Created;
    if (tellClient && wasPublishing)
        sendStreamStatus(id, "status", QStringLiteral("NetStream.Unpublish.Success"),
                         it->second.name + QStringLiteral(" is now unpublished."));
    // Emitted last, as the slot may delete the connection and with it this stream.
    if (wasPublishing)
        emit q->publishEnded(id);
}

void ServerConnection::Impl::handleMedia(const rtmp::Message& m) {
    auto it = streams.find(m.streamId);
    // Media on an unknown stream, or before the publish is accepted, is dropped without an error.
    if (it == streams.end() || it->second.phase != Stream::Phase::Publishing)
        return;
    const auto* p = reinterpret_cast<const char*>(m.payload.data());
    // Copies the payload, so a receiver may keep the bytes after the message is gone.
    QByteArray body(p, static_cast<qsizetype>(m.payload.size()));
    if (m.type == rtmp::MessageType::Data) {
        // "@setDataFrame" is addressed to us; what it wraps is the stream's own data tag.
        amf0::Decoder dec(m.payload);
        amf0::Value first;
        if (!dec.next(first))
            return;
        // The body is cut where the decoder stands after the first value. In AMF0 this string
        // takes 1 marker byte, 2 length bytes and 13 characters, so the stream's data starts at
        // byte 16.
        if (first.toString() == "@setDataFrame")
            body = body.mid(static_cast<qsizetype>(dec.position()));
    }
    emit q->mediaReceived(m.streamId, m.type, m.timestamp, body);
}

// Carries out the events of one message in order. Events for an object the client has not
// subscribed to are ignored, apart from Use, which is how it subscribes.
void ServerConnection::Impl::handleSharedObject(const rtmp::Message& m) {
    rtmp::SharedObjectMessage so;
    if (rtmp::decodeSharedObject(m, so) != rtmp::MessageError::None) {
        protocolError(QStringLiteral("undecodable shared object message"));
        return;
    }
    const QString name = QString::fromStdString(so.name);
    QPointer<ServerConnection> self(q);
    for (const SharedObjectEvent& e : so.events) {
        if (!self || state != State::Accepted)
            return;
        // Looked up anew for each event, since an earlier one may have changed it: a Use followed
        // by a change request in the same message must find the new host.
        auto sub = subscriptions.find(name);
        SharedObjectHost* host = sub != subscriptions.end() ? sub->second.data() : nullptr;
        switch (e.type) {
        case SharedObjectEventType::Use: {
            if (host)
                break;
            // The resolver belongs to the application and decides which host serves this name, if
            // any. Without a resolver, or when it returns null, the client is told it has no
            // access.
            SharedObjectHost* h = resolver ? resolver(q, name) : nullptr;
            if (!self)
                return;
            if (h) {
                h->subscribe(q);
            } else {
                rtmp::SharedObjectMessage refusal{so.name, 0, 0,
                                                  {SharedObjectEvent::status("SharedObject.NoReadAccess", "error")}};
                sendSharedObject(refusal);
            }
            break;
        }
        case SharedObjectEventType::Release:
            if (host)
                host->unsubscribe(q);
            break;
        case SharedObjectEventType::RequestChange:
        case SharedObjectEventType::RequestRemove:
        case SharedObjectEventType::SendMessage:
            if (host)
                host->clientRequest(q, e);
            break;
        default:
            break;
        }
    }
}

// ---- SharedObjectHost ----------------------------------------------------------------

struct SharedObjectHost::Impl {
    QString scope;
    QString name;
    // Raised by each change or removal of a slot, not by messages, and written into the header of
    // every message sent.
    std::uint32_t version = 0;
    struct Slot {
        QString name;
        amf0::Value value;
        rtmp::Bytes change;  // its change event, encoded: a newcomer's synchronisation is these in a row
    };
    // In the order in which the slots were first set; setting an existing slot again keeps its
    // place.
    std::vector<Slot> entries;
    // A connection leaves this list when it closes or is deleted, so plain pointers do;
    // its link beside it saves a fan-out two hops per subscriber.
    struct Subscriber {
        ServerConnection* connection;
        RtmpLink* link;
    };
    std::vector<Subscriber> subscribers;
    ChangePolicy changePolicy;
    MessagePolicy messagePolicy;

    auto find(const QString& n) {
        return std::find_if(entries.begin(), entries.end(), [&](const Slot& s) { return s.name == n; });
    }
    // Sets a slot (a new one goes last) and returns its change event.
    const rtmp::Bytes& put(const QString& slotName, const amf0::Text& utf8SlotName, const amf0::Value& value) {
        auto it = find(slotName);
        if (it == entries.end())
            it = entries.insert(entries.end(), Slot{slotName, {}, {}});
        it->value = value;
        // The buffer is reused, and the encoder adds to what is there, so the old event must go
        // first.
        it->change.clear();
        rtmp::encodeSharedObjectEvent(SharedObjectEvent::change(utf8SlotName, value), it->change);
        ++version;
        return it->change;
    }
    // A message of this object at its current version, from encoded events.
    rtmp::Message message(std::initializer_list<rtmp::ByteView> events) const {
        rtmp::Message m;
        m.type = rtmp::MessageType::SharedObject;
        m.csid = rtmp::ChunkStreamId::SharedObject;
        rtmp::encodeSharedObjectHeader(utf8(name), version, 0, m.payload);
        for (const rtmp::ByteView e : events)
            m.payload.insert(m.payload.end(), e.begin(), e.end());
        return m;
    }
    static rtmp::Bytes encoded(const SharedObjectEvent& e) {
        rtmp::Bytes out;
        rtmp::encodeSharedObjectEvent(e, out);
        return out;
    }
    void sendTo(ServerConnection* c, const SharedObjectEvent& e) {
        if (c)
            c->d_->sendMessage(message({encoded(e)}));
    }
    // The message is encoded and cut into chunks once; a subscriber with nothing else queued
    // in this turn is sent those very bytes, the others get the message cut into their own.
    void fanOut(rtmp::ByteView event, ServerConnection* except = nullptr) {
        const rtmp::Message m = message({event});
        detail::SharedChunks chunks(m, kOwnChunkSize);
        // Sending calls nothing back (a link that overflows ends from the event loop), so
        // the list cannot change on the way. Each link is a few cache misses away: they are
        // asked for a few subscribers ahead.
        constexpr std::size_t kAhead = 4;
        const std::size_t count = subscribers.size();
        for (std::size_t i = 0; i < count; ++i) {
            // With 10 subscribers the first step prepares the fifth and the sixth step the tenth;
            // after that there is nothing ahead to prepare.
            if (i + kAhead < count && subscribers[i + kAhead].link)
                subscribers[i + kAhead].link->prefetchForFanOut();
            const Subscriber& s = subscribers[i];
            // The excluded connection is the one whose own request caused the event; it is
            // answered separately with a success event.
            if (s.connection != except && s.link)
                s.link->send(chunks);
        }
    }
};

SharedObjectHost::SharedObjectHost(const QString& scope, const QString& name, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->scope = scope;
    d_->name = name;
}

SharedObjectHost::~SharedObjectHost() {
    // A copy, because unsubscribe() erases from the list. The connections' QPointers to this host
    // are cleared only in ~QObject, so they still match here and their entries are removed.
    const auto subs = d_->subscribers;
    for (const auto& s : subs)
        unsubscribe(s.connection);
}

QString SharedObjectHost::scope() const { return d_->scope; }
QString SharedObjectHost::name() const { return d_->name; }

// Adds a connection and sends it the object's whole state. A connection that is not open is
// refused: its cleanup may be over, and nothing would then take its plain pointer off the list.
// Subscribing twice has no effect.
void SharedObjectHost::subscribe(ServerConnection* c) {
    if (!c || !c->isOpen())
        return;
    auto& subs = d_->subscribers;
    if (std::any_of(subs.begin(), subs.end(), [c](const auto& s) { return s.connection == c; }))
        return;
    subs.push_back({c, c->d_->link});
    c->d_->subscriptions[d_->name] = this;
    // Every slot's change event is kept encoded: a synchronisation copies bytes.
    static const rtmp::Bytes opening = [] {
        rtmp::Bytes b = Impl::encoded(SharedObjectEvent::useSuccess());
        const rtmp::Bytes clear = Impl::encoded(SharedObjectEvent::clear());
        b.insert(b.end(), clear.begin(), clear.end());
        return b;
    }();
    rtmp::Message m = d_->message({opening});
    // The total is known in advance, so the payload is allocated once: two slots with change
    // events of 30 and 50 bytes add 80 to the opening.
    std::size_t size = m.payload.size();
    for (const auto& entry : d_->entries)
        size += entry.change.size();
    m.payload.reserve(size);
    for (const auto& entry : d_->entries)
        m.payload.insert(m.payload.end(), entry.change.begin(), entry.change.end());
    c->d_->sendMessage(m);
}

void SharedObjectHost::unsubscribe(ServerConnection* c) {
    auto& subs = d_->subscribers;
    std::erase_if(subs, [c](const auto& s) { return s.connection == c; });
    if (c) {
        auto it = c->d_->subscriptions.find(d_->name);
        // The entry goes only if it refers to this host; another host subscribed under the same
        // name keeps its entry.
        if (it != c->d_->subscriptions.end() && it->second.data() == this)
            c->d_->subscriptions.erase(it);
    }
}

std::vector<ServerConnection*> SharedObjectHost::subscribers() const {
    std::vector<ServerConnection*> out;
    for (const auto& s : d_->subscribers)
        out.push_back(s.connection);
    return out;
}

amf0::Value SharedObjectHost::slot(const QString& name) const {
    const auto it = std::find_if(d_->entries.begin(), d_->entries.end(), [&](const auto& s) { return s.name == name; });
    return it != d_->entries.end() ? it->value : amf0::Value();
}

QStringList SharedObjectHost::slotNames() const {
    QStringList out;
    for (const auto& s : d_->entries)
        out.append(s.name);
    return out;
}

void SharedObjectHost::setSlot(const QString& name, const amf0::Value& value) {
    // Sent to all subscribers even if the value is the same as before, with a new version each
    // time.
    d_->fanOut(d_->put(name, utf8(name), value));
}

void SharedObjectHost::removeSlot(const QString& name) {
    auto it = d_->find(name);
    // Removing a slot that does not exist sends nothing and leaves the version alone.
    if (it == d_->entries.end())
        return;
    d_->entries.erase(it);
    ++d_->version;
    d_->fanOut(Impl::encoded(SharedObjectEvent::remove(utf8(name))));
}

void SharedObjectHost::sendMessage(const QString& method, const amf0::Array& args) {
    d_->fanOut(Impl::encoded(SharedObjectEvent::sendMessage(utf8(method), args)));
}

void SharedObjectHost::sendMessageTo(ServerConnection* c, const QString& method, const amf0::Array& args) {
    const auto& subs = d_->subscribers;
    // Also guards against a connection that has left: the pointer is only compared with the list
    // and is not followed unless it is found there.
    if (!std::any_of(subs.begin(), subs.end(), [c](const auto& s) { return s.connection == c; }))
        return;
    d_->sendTo(c, SharedObjectEvent::sendMessage(utf8(method), args));
}

void SharedObjectHost::setChangePolicy(ChangePolicy policy) { d_->changePolicy = std::move(policy); }

void SharedObjectHost::setMessagePolicy(MessagePolicy policy) { d_->messagePolicy = std::move(policy); }

// Applies a client's request if the matching policy allows it. Without a policy every request is
// refused, and a refusal is silent. The policy is called through a copy and self is checked after
// it, as it may replace itself or delete this host.
void SharedObjectHost::clientRequest(ServerConnection* from, const rtmp::SharedObjectEvent& e) {
    QPointer<SharedObjectHost> self(this);
    const QString slotName = QString::fromStdString(e.name);
    switch (e.type) {
    case SharedObjectEventType::RequestChange: {
        auto policy = d_->changePolicy;
        if (!policy || !policy(from, slotName, &e.value) || !self)
            return;
        const rtmp::Bytes& change = d_->put(slotName, e.name, e.value);
        // The requester already has the value and gets just a confirmation, while the others get
        // the change. Sending does not touch entries, so the reference to the change stays valid
        // between the two.
        d_->sendTo(from, SharedObjectEvent::success(e.name));
        d_->fanOut(change, from);
        return;
    }
    case SharedObjectEventType::RequestRemove: {
        auto policy = d_->changePolicy;
        // A null value tells the policy that this is a removal and not a change.
        if (!policy || !policy(from, slotName, nullptr) || !self)
            return;
        auto it = d_->find(slotName);
        if (it == d_->entries.end())
            return;
        d_->entries.erase(it);
        ++d_->version;
        d_->sendTo(from, SharedObjectEvent::success(e.name));
        d_->fanOut(Impl::encoded(SharedObjectEvent::remove(e.name)), from);
        return;
    }
    case SharedObjectEventType::SendMessage: {
        // The first value has to be the method name, the rest are its arguments: "chat", "hi"
        // becomes method "chat" with the one argument "hi".
        if (e.values.empty() || !e.values.front().isString())
            return;
        const QString method = QString::fromStdString(e.values.front().toString());
        const amf0::Array args(e.values.begin() + 1, e.values.end());
        auto policy = d_->messagePolicy;
        if (!policy || !policy(from, method, args) || !self)
            return;
        // Goes to every subscriber, the sender included, unlike changes and removals.
        sendMessage(method, args);
        return;
    }
    default:
        return;
    }
}

}  // namespace vexilon::net
