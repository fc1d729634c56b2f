/*
 * Sends viewers of a room its state and chat lines over WebSockets. A viewer sends one text
 * message with the room ID, and onText() answers with the state and the lines kept for that room;
 * from then on chatLine() and stateChanged() reach it. peers_ holds the accepted sockets, with
 * room 0 until the ID has come. A send() can end in drop() and erase the peer, so the loops look
 * it up again by socket.
 */
#include <vexilon/devserver/roomsocket.h>

#include <vexilon/devserver/text.h>

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vexilon::devserver {

namespace {
constexpr qint64 kMaxIncomingBytes = 64;  // a room ID, with room to spare
constexpr std::size_t kMaxRoomsWithLines = 4096;
}  // namespace

RoomSocket::RoomSocket(Limits limits, StateSource state, QObject* parent)
    : QObject(parent),
      limits_(limits),
      state_(std::move(state)),
      server_(std::make_unique<QWebSocketServer>(QStringLiteral("vexilon-room"), QWebSocketServer::NonSecureMode)) {
    server_->setHandshakeTimeout(std::chrono::milliseconds(limits_.roomIdTimeoutMs));
    server_->setMaxPendingConnections(64);
    connect(server_.get(), &QWebSocketServer::newConnection, this, &RoomSocket::onNewConnection);
}

RoomSocket::~RoomSocket() {
    for (auto& [socket, peer] : peers_) {
        // abort() emits disconnected(), and drop() would then erase from peers_ in the middle of
        // this loop.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    server_->close();
}

quint16 RoomSocket::listen(const QHostAddress& address, quint16 port) {
    // Port 0 lets the system choose; the return value is the real port, or 0 on failure.
    return server_->listen(address, port) ? server_->serverPort() : 0;
}

void RoomSocket::onNewConnection() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        const QHostAddress address = socket->peerAddress();
        // Checked before anything is connected or counted, so a refused socket needs no drop().
        if (static_cast<int>(peers_.size()) >= limits_.maxConnections ||
            perAddress_.value(address) >= limits_.maxConnectionsPerAddress) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
        socket->setReadBufferSize(4096);
        peers_[socket] = Peer{socket, address, 0};
        ++perAddress_[address];
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] { drop(socket); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
        // The socket is the timer's context, so the timer dies with it. A viewer that has named
        // its room in time is left alone.
        QTimer::singleShot(limits_.roomIdTimeoutMs, socket, [this, socket] {
            const auto it = peers_.find(socket);
            if (it != peers_.end() && it->second.room == 0) drop(socket);
        });
    }
}

void RoomSocket::onText(QWebSocket* socket, const QString& text) {
    const auto it = peers_.find(socket);
    if (it == peers_.end()) return;
    quint32 room = 0;
    // One room ID, once: everything else is refused.
    if (it->second.room != 0 || !parseUserId(text, &room) || room == 0) {
        drop(socket);
        return;
    }
    it->second.room = room;
    QJsonObject state = state_(room);
    // An empty state means there is no such room.
    if (state.isEmpty()) {
        drop(socket);
        return;
    }
    state.insert(QStringLiteral("t"), QStringLiteral("state"));
    send(it->second, state);
    const auto lines = recent_.find(room);
    if (lines != recent_.end())
        for (const QJsonObject& line : lines->second) {
            // The send() before this may have dropped the viewer and made the iterator invalid.
            if (peers_.find(socket) == peers_.end()) return;
            send(it->second, line);
        }
}

void RoomSocket::drop(QWebSocket* socket) {
    const auto it = peers_.find(socket);
    if (it == peers_.end()) return;
    if (--perAddress_[it->second.address] <= 0) perAddress_.remove(it->second.address);
    peers_.erase(it);
    // Disconnected first so that abort() does not lead back here; deleteLater() because the caller
    // may be a slot of this very socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// After this call peer may be gone, so callers must not use the reference again.
void RoomSocket::send(Peer& peer, const QJsonObject& message) {
    QWebSocket* socket = peer.socket;
    // Unsent bytes are those of the socket beneath: past the bound the viewer is not reading.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (socket->bytesToWrite() > limits_.maxUnsentBytes) drop(socket);
}

void RoomSocket::chatLine(quint32 room, const QString& nick, const QString& text, const QString& time) {
    const QJsonObject line{{QStringLiteral("t"), QStringLiteral("chat")},
                           {QStringLiteral("nick"), nick},
                           {QStringLiteral("msg"), text},
                           {QStringLiteral("time"), time}};
    // Only a new room can make the table grow. At the limit, the lines of whichever room comes
    // first in the map make way for it.
    if (recent_.size() >= kMaxRoomsWithLines && !recent_.count(room)) recent_.erase(recent_.begin());
    auto& lines = recent_[room];
    lines.push_back(line);
    while (lines.size() > kRecentLines) lines.pop_front();
    // Gathered first: send() can erase from peers_, which would break a loop over it.
    std::vector<QWebSocket*> targets;
    for (auto& [socket, peer] : peers_)
        if (peer.room == room) targets.push_back(socket);
    for (QWebSocket* s : targets) {
        const auto it = peers_.find(s);
        if (it != peers_.end()) send(it->second, line);
    }
}

void RoomSocket::stateChanged(quint32 room) {
    std::vector<QWebSocket*> targets;
    for (auto& [socket, peer] : peers_)
        if (peer.room == room) targets.push_back(socket);
    // With no viewers there is no need to ask for the state.
    if (targets.empty()) return;
    QJsonObject state = state_(room);
    state.insert(QStringLiteral("t"), QStringLiteral("state"));
    for (QWebSocket* s : targets) {
        const auto it = peers_.find(s);
        if (it != peers_.end()) send(it->second, state);
    }
}

}  // namespace vexilon::devserver
