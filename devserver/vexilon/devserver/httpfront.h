#pragma once
// The HTTP transport of the back end, on GNU libmicrohttpd: it parses requests on its own
// thread under fixed limits (URL, header and body sizes, connection time-outs, connections
// in total and per address) and refuses what is too large before buffering it; a complete
// request goes to a handler on the Qt thread, whose replies go out in the order they are
// given. Qt HttpServer 6.4 reads a whole body before any handler can see its size, so it
// cannot refuse a large upload before holding it in memory.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vexilon::devserver {

struct HttpRequest {
    QByteArray method;    // "GET", "POST", ...
    QByteArray path;      // still percent-encoded, without the query
    QByteArray rawQuery;  // still percent-encoded, without "?"
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const char* lowerName) const { return headers.value(QByteArray(lowerName)); }
};

// A reply body that grows while it is sent (a live stream), sent with chunked transfer. The
// Qt thread appends; MHD's thread takes. What waits for one viewer is bounded: a viewer
// that does not read is cut off rather than held in memory.
class HttpStream {
public:
    explicit HttpStream(qint64 maxQueuedBytes) : maxQueued_(maxQueuedBytes) {}
    // False once the viewer has gone or was cut off; the bytes are dropped then.
    bool push(const QByteArray& bytes);
    // The body ends after what is queued.
    void finish();
    bool isOpen() const;

private:
    friend struct HttpStreamAccess;
    void abort();  // under lock_
    mutable std::mutex lock_;
    std::deque<QByteArray> queue_;
    qsizetype headOffset_ = 0;
    qint64 queued_ = 0;
    const qint64 maxQueued_;
    bool finished_ = false;
    bool closed_ = false;
    bool suspended_ = false;  // the connection waits for bytes
    void* connection_ = nullptr;
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // A file part instead of body: the front takes over the descriptor and closes it.
    int fileDescriptor = -1;
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    // A growing body instead (the front keeps a reference until the viewer has gone).
    std::shared_ptr<HttpStream> stream;

    HttpReply() = default;
    HttpReply(int replyStatus, QByteArray replyType, QByteArray replyBody)
        : status(replyStatus), contentType(std::move(replyType)), body(std::move(replyBody)) {}
    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }
};

struct HttpLimits {
    qint64 maxBodyBytes = 2 * 1024 * 1024;
    int maxUrlBytes = 16 * 1024;
    int maxHeaderBytes = 32 * 1024;  // request line and headers together
    int idleTimeoutSeconds = 10;     // a client that sends nothing for this long is dropped
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
};

class HttpFront : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    HttpFront(HttpLimits limits, Handler handler, QObject* parent = nullptr);
    ~HttpFront() override;

    // Returns the port in use, 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace vexilon::devserver
