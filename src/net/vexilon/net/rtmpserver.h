#pragma once
// The server side of RTMP, for the development back end and for tests: accept
// connections, run the server handshake, let the application accept or reject the
// connect, call client methods by name, receive calls, host shared objects and receive
// published streams.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include <vexilon/protocol/amf0.h>

class QTcpServer;

namespace vexilon::rtmp {
struct SharedObjectEvent;
}

namespace vexilon::net {

class ServerConnection;

// A client's call on the server. Return the value for `_result` (ignored when the call
// has transaction id 0).
using ServerCallHandler = std::function<amf0::Value(ServerConnection* from, const QString& method,
                                                    const amf0::Array& args)>;

class SharedObjectHost;
// Routes "use" of shared objects to hosts: finds (or makes) the host for a connection's
// scope (its app) and the object name, or refuses with nullptr.
using SharedObjectResolver = std::function<SharedObjectHost*(ServerConnection* c, const QString& name)>;

// What one server grants its clients, so that a hostile peer cannot take all of it.
struct ServerLimits {
    int maxConnections = 512;            // open at once; more are closed on arrival
    int maxConnectionsPerAddress = 64;   // from one peer address
    // Bytes queued for one peer and not yet taken by its socket; a peer that stops reading
    // and goes past this is dropped.
    qint64 maxOutgoingBytes = 2 << 20;
    // Payload of unfinished incoming messages, all connections together (each connection
    // has its own, smaller limit too); the connection that would go past it is dropped.
    std::size_t maxUnfinishedInput = 64u << 20;
    // An accepted connection is pinged this often; one that sent nothing for two intervals
    // is dropped (0: never).
    int pingIntervalMs = 30000;
};

class RtmpServer : public QObject {
    Q_OBJECT
public:
    explicit RtmpServer(QObject* parent = nullptr);
    ~RtmpServer() override;
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    void close();
    void setSharedObjectResolver(SharedObjectResolver resolver);
    // Applied to every accepted connection (set before connections arrive).
    void setCallHandler(ServerCallHandler handler);
    // Time a new client has for the handshake and for its connect command before it is
    // dropped (default 15000 ms).
    void setConnectTimeout(int ms);
    void setLimits(const ServerLimits& limits);
    int connectionCount() const;
    // Unfinished incoming payload held for all connections now.
    std::size_t unfinishedInputBytes() const;

signals:
    // A client finished the handshake and sent "connect". The handler must call accept()
    // or reject() (now or later). Until then nothing else from that client is handled.
    void connectRequested(vexilon::net::ServerConnection* connection);

private:
    friend class ServerConnection;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// One client's connection. Owned by the RtmpServer; deletes itself (deleteLater) after
// closed() was emitted.
class ServerConnection : public QObject {
    Q_OBJECT
public:
    ~ServerConnection() override;

    // From the connect command: "app" (e.g. "MobileLiveRoom/800"), "tcUrl", the whole
    // command object, and the extra arguments after it.
    QString app() const;
    QString tcUrl() const;
    const amf0::Value& commandObject() const;
    const amf0::Array& connectArgs() const;
    QHostAddress peerAddress() const;

    // `_result` with NetConnection.Connect.Success; info's properties are merged into the
    // status object.
    void accept(const amf0::Value& info = amf0::Value::object());
    // `_error` with NetConnection.Connect.Rejected and info, then close.
    void reject(const amf0::Value& info = amf0::Value::object());
    void close();
    bool isOpen() const;

    // Calls a method of the client object (transaction id 0).
    void call(const QString& method, const amf0::Array& args = {});
    // The same call on each of the connections, encoded once.
    static void callEach(const std::vector<ServerConnection*>& connections, const QString& method,
                         const amf0::Array& args = {});
    // The same with a transaction id: the client's `_result` / `_error` reaches handler
    // (at most once; never if the connection ends first).
    void call(const QString& method, const amf0::Array& args,
              std::function<void(bool ok, const amf0::Value& result)> handler);
    void setCallHandler(ServerCallHandler handler);
    // Writes what is queued for this peer now, ahead of what others have queued (a reply
    // that the peer waits for, before a fan-out to a large room).
    void pushOut();

    // Publishing: decide on a publish request. Until accepted, the stream's media is
    // not delivered.
    void acceptPublish(std::uint32_t streamId);
    void rejectPublish(std::uint32_t streamId, const QString& description);

    void* userData = nullptr;  // free for the application (e.g. its session record)

signals:
    void publishRequested(std::uint32_t streamId, const QString& streamName, const QString& type);
    // FLV tag type 8 (audio), 9 (video) or 18 (data), timestamp in ms, the tag body.
    void mediaReceived(std::uint32_t streamId, std::uint8_t tagType, std::uint32_t timestampMs,
                       const QByteArray& body);
    void publishEnded(std::uint32_t streamId);
    void closed();

private:
    friend class RtmpServer;
    friend class SharedObjectHost;
    struct Impl;
    explicit ServerConnection(std::unique_ptr<Impl> impl, QObject* parent);
    std::unique_ptr<Impl> d_;
};

// A non-persistent shared object hosted by the server in one scope (an application
// instance such as "MobileLiveRoom/800"). The application decides what clients may do.
class SharedObjectHost : public QObject {
    Q_OBJECT
public:
    SharedObjectHost(const QString& scope, const QString& name, QObject* parent = nullptr);
    ~SharedObjectHost() override;
    QString scope() const;
    QString name() const;

    // Subscribe a connection (on its "use"; the host answers use success, clear and a
    // change per slot). Connections unsubscribe on "release" or when they close.
    void subscribe(ServerConnection* c);
    void unsubscribe(ServerConnection* c);
    std::vector<ServerConnection*> subscribers() const;

    amf0::Value slot(const QString& name) const;
    QStringList slotNames() const;
    // Changes a slot and fans the change out to every subscriber.
    void setSlot(const QString& name, const amf0::Value& value);
    void removeSlot(const QString& name);
    // "send message" to every subscriber's client object.
    void sendMessage(const QString& method, const amf0::Array& args = {});
    // "send message" to one subscriber.
    void sendMessageTo(ServerConnection* c, const QString& method, const amf0::Array& args = {});

    // A client's request change / request remove. Return true to apply it (the asker gets
    // success, the others a change); false refuses it silently. Default: refuse.
    using ChangePolicy = std::function<bool(ServerConnection* from, const QString& slot,
                                            const amf0::Value* newValue /* null: remove */)>;
    void setChangePolicy(ChangePolicy policy);

    // A client's "send message" through this object. Return true to fan it out to every
    // subscriber's client object; false drops it. Default: drop, so that no client can
    // call methods on the other clients unless the application allows it.
    using MessagePolicy = std::function<bool(ServerConnection* from, const QString& method,
                                             const amf0::Array& args)>;
    void setMessagePolicy(MessagePolicy policy);

private:
    friend class ServerConnection;
    void clientRequest(ServerConnection* from, const rtmp::SharedObjectEvent& e);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vexilon::net
