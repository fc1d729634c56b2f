#pragma once
// The room page's WebSocket: a viewer sends one text message, a room ID, and from then on
// only listens: the room's live state and online count, and its chat as it happens (the
// public lines of the room's talk object; private lines never). Anything else a viewer
// sends closes its socket. Connections, their incoming messages and their unsent bytes are
// bounded.

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace vexilon::devserver {

class RoomSocket : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxConnections = 512;
        int maxConnectionsPerAddress = 64;
        int roomIdTimeoutMs = 10000;       // to name the room after the handshake
        qint64 maxUnsentBytes = 256 * 1024;  // a viewer that does not read is dropped
    };
    static constexpr int kRecentLines = 20;  // a new viewer sees the room's last lines

    // How the page learns a room's state when a viewer names it.
    using StateSource = std::function<QJsonObject(quint32 room)>;

    RoomSocket(Limits limits, StateSource state, QObject* parent = nullptr);
    ~RoomSocket() override;

    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return static_cast<int>(peers_.size()); }

    // From the room server and the live feeds.
    void chatLine(quint32 room, const QString& nick, const QString& text, const QString& time);
    void stateChanged(quint32 room);

private:
    struct Peer {
        QWebSocket* socket = nullptr;
        QHostAddress address;
        quint32 room = 0;  // 0 until named
    };
    void onNewConnection();
    void onText(QWebSocket* socket, const QString& text);
    void drop(QWebSocket* socket);
    void send(Peer& peer, const QJsonObject& message);

    Limits limits_;
    StateSource state_;
    std::unique_ptr<QWebSocketServer> server_;
    std::map<QWebSocket*, Peer> peers_;
    QHash<QHostAddress, int> perAddress_;
    std::map<quint32, std::deque<QJsonObject>> recent_;
};

}  // namespace vexilon::devserver
