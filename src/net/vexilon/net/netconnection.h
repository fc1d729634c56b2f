#pragma once
// An RTMP client connection: connect with arguments, status reports, remote calls both
// ways by name. Owns its QTcpSocket and pumps bytes through the protocol/ session.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <vexilon/protocol/amf0.h>

namespace vexilon::net {

// Status codes reported by netStatus().
inline constexpr char kConnectSuccess[] = "NetConnection.Connect.Success";
inline constexpr char kConnectRejected[] = "NetConnection.Connect.Rejected";
// The description of a rejection that gives no reason of its own.
inline constexpr char kStockRejectDescription[] = "Connection rejected.";
inline constexpr char kConnectFailed[] = "NetConnection.Connect.Failed";
inline constexpr char kConnectClosed[] = "NetConnection.Connect.Closed";

// The "client object": the server calls its methods by name with the arguments in order.
// The returned value answers a call that carries a transaction id (as `_result`);
// calls without one ignore it. Unknown names are the handler's to ignore.
using ClientHandler = std::function<amf0::Value(const QString& method, const amf0::Array& args)>;
// Reply to a call made with a responder: ok is false for `_error`; the value is the
// first argument after the command object (the info object for errors).
using ResultHandler = std::function<void(bool ok, const amf0::Value& result)>;

class SharedObject;
class NetStream;
struct ConnectionCore;  // implementation detail shared with SharedObject and NetStream

class NetConnection : public QObject {
    Q_OBJECT
public:
    explicit NetConnection(QObject* parent = nullptr);
    ~NetConnection() override;

    // url: rtmp://host[:port]/app[/instance...]. The connect command object carries app,
    // flashVer, tcUrl, fpad, capabilities, audioCodecs, videoCodecs, videoFunction and
    // objectEncoding 0; extraArgs follow it in order. Reports exactly one of Success,
    // Rejected or Failed, and later Closed when an established connection ends.
    void connectTo(const QString& url, const amf0::Array& extraArgs = {});
    // Closes the connection. Emits nothing: the owner asked for it.
    void close();

    bool isConnected() const;
    QString uri() const;  // the url given to connectTo

    // A remote call without a responder (transaction id 0).
    void call(const QString& method, const amf0::Array& args = {});
    // A remote call whose `_result` / `_error` reaches handler (at most once).
    void call(const QString& method, const amf0::Array& args, ResultHandler handler);

    void setClient(ClientHandler handler);

    // Time from connectTo() to the server's answer before Failed is reported (default
    // 15000 ms; 0 waits for ever).
    void setConnectTimeout(int ms);
    // The kernel's send buffer of the connection's socket (0: the system's own, which
    // grows to megabytes). A publisher keeps it small, so that a slow network backs up
    // into the stream's queue, which can drop, instead of into the kernel, which cannot.
    void setSendBufferSize(int bytes);

    // Bytes handed to the network and not yet written: it grows when the server stops
    // reading.
    qint64 unsentBytes() const;
    // Past this many unsent bytes (default kDefaultMaxUnsentBytes; 0: no bound) the
    // connection is given up and reported Closed, as a lost one. A publishing stream keeps
    // its own queue below it. Applies from the next connectTo().
    static constexpr qint64 kDefaultMaxUnsentBytes = 8 << 20;
    void setMaxUnsentBytes(qint64 bytes);
    // A connection that has bytes waiting for the network and gets none of them out for
    // this long is given up and reported Closed, as a lost one (0: never). Ten seconds: TCP
    // on a lossy mobile link recovers a lost segment within a few seconds (its retries back
    // off 0.2, 0.4, 0.8 … s); a path that took nothing for ten is dead or its peer stopped
    // reading, and a new connection is back far sooner than TCP's next retry would be.
    // Applies from the next connectTo().
    static constexpr int kDefaultStallTimeoutMs = 10000;
    void setStallTimeout(int ms);
    // For connections that send little (a room): after half this long without a byte from
    // the server a ping is sent, and a server that has answered pings on this connection
    // (it is asked once at Connect.Success) and is then silent for all of it is given up
    // and reported Closed (0, the default: never). Applies from the next connectTo().
    void setSilenceTimeout(int ms);

    ConnectionCore* core() const { return core_.get(); }

signals:
    // code is one of the k* constants above; info is the server's info object (or an
    // object with level/code/description that we made when the failure was local).
    void netStatus(const QString& code, const vexilon::amf0::Value& info);

private:
    std::unique_ptr<ConnectionCore> core_;
    friend class SharedObject;
    friend class NetStream;
};

}  // namespace vexilon::net
