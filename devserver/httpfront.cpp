/*
 * Serves HTTP with libmicrohttpd on the library's thread while the handler runs on the Qt thread.
 * onUri() and handle() gather a request in an Exchange; once it is complete, answer() suspends the
 * connection and queues the handler's call, and resume() stores the reply and wakes the
 * connection, so that handle() is called again and sends it. Replies of unknown length come from
 * an HttpStream, a bounded queue filled by push() and drained by the library through read(). Where
 * locks nest, Impl::lock is taken before that of an Exchange or a stream; the reverse order could
 * deadlock.
 */
#include <vexilon/devserver/httpfront.h>

#include <QMetaObject>
#include <algorithm>
#include <QPointer>
#include <arpa/inet.h>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <set>
#include <vector>
#include <unistd.h>

#include <microhttpd.h>

namespace vexilon::devserver {

// Queues bytes for the viewer and returns false once the stream has ended. A viewer too slow for
// the limit loses the connection rather than a part of the data: with maxQueued_ 1000 and 900
// queued, a push of 200 aborts the stream.
bool HttpStream::push(const QByteArray& bytes) {
    std::lock_guard guard(lock_);
    if (closed_ || finished_) return false;
    if (queued_ + bytes.size() > maxQueued_) {
        abort();
        return false;
    }
    queue_.push_back(bytes);
    queued_ += bytes.size();
    if (suspended_) {
        suspended_ = false;
        MHD_resume_connection(static_cast<MHD_Connection*>(connection_));
    }
    return true;
}

// What is queued is still sent: read() reports the end once the queue is empty.
void HttpStream::finish() {
    std::lock_guard guard(lock_);
    finished_ = true;
    if (suspended_) {
        suspended_ = false;
        MHD_resume_connection(static_cast<MHD_Connection*>(connection_));
    }
}

bool HttpStream::isOpen() const {
    std::lock_guard guard(lock_);
    return !closed_ && !finished_;
}

// push() and end() call this with lock_ held, so it takes no lock itself. Unlike finish() it
// throws the queue away, and read() then reports an error, which cuts the connection.
void HttpStream::abort() {
    closed_ = true;
    queue_.clear();
    queued_ = 0;
    if (suspended_) {
        suspended_ = false;
        MHD_resume_connection(static_cast<MHD_Connection*>(connection_));
    }
}

// MHD's side of a stream: its content reader and its end.
struct HttpStreamAccess {
    static ssize_t read(void* cls, uint64_t, char* buffer, size_t max) {
        // cls is the shared pointer that queueReply() allocated, so the stream lives at least as
        // long as the response.
        HttpStream& s = **static_cast<std::shared_ptr<HttpStream>*>(cls);
        std::lock_guard guard(s.lock_);
        if (s.closed_) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (s.queue_.empty()) {
            if (s.finished_) return MHD_CONTENT_READER_END_OF_STREAM;
            // Nothing to send: the connection sleeps until push() wakes it (returning 0
            // without suspending would spin MHD's polling thread).
            s.suspended_ = true;
            // Still under the lock, so push() cannot see suspended_ and resume the connection
            // before it has been suspended.
            MHD_suspend_connection(static_cast<MHD_Connection*>(s.connection_));
            return 0;
        }
        size_t written = 0;
        while (written < max && !s.queue_.empty()) {
            const QByteArray& head = s.queue_.front();
            // headOffset_ remembers how much of the front chunk has been sent. With max 32768, a
            // chunk of 50000 bytes goes out as 32768 and then 17232 bytes, and is popped after the
            // second part.
            const size_t n = std::min(max - written, static_cast<size_t>(head.size() - s.headOffset_));
            std::memcpy(buffer + written, head.constData() + s.headOffset_, n);
            written += n;
            s.headOffset_ += static_cast<qsizetype>(n);
            if (s.headOffset_ == head.size()) {
                // head refers to the front element, so its size is used before the pop. Until then
                // the whole chunk counts against the limit, even if partly sent.
                s.queued_ -= head.size();
                s.queue_.pop_front();
                s.headOffset_ = 0;
            }
        }
        return static_cast<ssize_t>(written);
    }
    // The library calls this when the response is destroyed. With closed_ set, later calls to
    // push() return false, and with suspended_ cleared they do not try to resume a connection that
    // may be gone.
    static void release(void* cls) {
        auto* ref = static_cast<std::shared_ptr<HttpStream>*>(cls);
        {
            std::lock_guard guard((*ref)->lock_);
            (*ref)->closed_ = true;  // the viewer has gone
            (*ref)->queue_.clear();
            (*ref)->queued_ = 0;
            (*ref)->suspended_ = false;
        }
        // This stands outside the block above because it may free the stream, whose mutex the
        // guard must have released by then.
        delete ref;
    }
    static void attach(HttpStream& s, MHD_Connection* connection) {
        std::lock_guard guard(s.lock_);
        s.connection_ = connection;
    }
    // At shutdown: a sleeping stream is woken to end, so the daemon may stop.
    static void end(HttpStream& s) {
        std::lock_guard guard(s.lock_);
        s.abort();
    }
};

namespace {

// One request from its first line to its reply. MHD's thread fills it until the request
// is complete; then the connection is suspended and the Qt thread answers it.
struct Exchange {
    HttpRequest request;
    qint64 bodyLimit = 0;
    int refusal = 0;  // a status to answer at once (too large)
    std::mutex lock;  // reply and suspended, shared by the two threads
    bool suspended = false;
    bool replied = false;
    HttpReply reply;
    MHD_Connection* connection = nullptr;
};

// MHD's per-request pointer: a strong reference, so that a reply still on its way to the Qt
// thread never meets a freed request.
using ExchangePtr = std::shared_ptr<Exchange>;

MHD_Result queueReply(MHD_Connection* connection, HttpReply& reply) {
    MHD_Response* response = nullptr;
    if (reply.stream) {
        HttpStreamAccess::attach(*reply.stream, connection);
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, &HttpStreamAccess::read,
                                                     new std::shared_ptr<HttpStream>(reply.stream),
                                                     &HttpStreamAccess::release);
    } else if (reply.fileDescriptor >= 0) {
        // Once created, the response owns the descriptor and closes it when it is destroyed. If
        // creation fails, the descriptor is closed here instead.
        response = MHD_create_response_from_fd_at_offset64(static_cast<uint64_t>(reply.fileLength),
                                                           reply.fileDescriptor,
                                                           static_cast<uint64_t>(reply.fileOffset));
        if (!response) ::close(reply.fileDescriptor);
        reply.fileDescriptor = -1;
    } else {
        response = MHD_create_response_from_buffer(static_cast<size_t>(reply.body.size()),
                                                   const_cast<char*>(reply.body.constData()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.contentType.constData());
    // No browser is to guess another type than the one given (an uploaded "picture" that
    // is really a page, say).
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result r = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return r;
}

MHD_Result queueRefusal(MHD_Connection* connection, int status) {
    HttpReply reply(status, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("null"));
    reply.addHeader("Connection", "close");
    return queueReply(connection, reply);
}

QHostAddress peerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info && info->client_addr ? QHostAddress(info->client_addr) : QHostAddress();
}

}  // namespace

struct HttpFront::Impl {
    HttpFront* q = nullptr;
    HttpLimits limits;
    Handler handler;
    MHD_Daemon* daemon = nullptr;
    std::mutex lock;
    std::set<Exchange*> suspended;  // under lock: what the Qt thread still owes a reply
    std::vector<std::weak_ptr<HttpStream>> streams;  // under lock: growing replies given out

    // Open TCP connections in the order they came, used only on MHD's one thread. When the
    // server is nearly full, the oldest one that is between requests (or has not begun
    // one) is shut down, so that idle connections from many addresses cannot keep every
    // newcomer waiting for the idle time-out.
    struct Tracked {
        MHD_Connection* connection;
        // -1 if unknown or already shut down; such an entry is passed over when one is chosen to
        // make room.
        int fd;
        bool inRequest = false;
    };
    std::list<Tracked> open;
    static constexpr int kHeadroom = 8;
    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    void markInRequest(MHD_Connection* connection, bool inRequest) {
        for (Tracked& t : open)
            if (t.connection == connection) t.inRequest = inRequest;
    }

    static void* onUri(void* cls, const char* uri, MHD_Connection* connection);
    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, size_t* uploadSize,
                                void** context);
    static void onCompleted(void* cls, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode code);
    static MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value);

    MHD_Result handle(MHD_Connection* connection, const char* method, const char* uploadData,
                      size_t* uploadSize, ExchangePtr& x);
    void answer(const ExchangePtr& x, MHD_Connection* connection);
    void resume(Exchange* x, MHD_Connection* connection, HttpReply reply);
};

void HttpFront::Impl::onConnection(void* cls, MHD_Connection* connection, void**,
                                   MHD_ConnectionNotificationCode code) {
    auto* d = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        d->open.remove_if([connection](const Tracked& t) { return t.connection == connection; });
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    d->open.push_back({connection, info ? info->connect_fd : -1});
    // The newcomer is already in the list. With maxConnections 100 the search begins at 92 open
    // connections, and at most one idle connection is shut down for each newcomer.
    if (static_cast<int>(d->open.size()) < d->limits.maxConnections - kHeadroom) return;
    for (Tracked& t : d->open) {
        if (t.connection == connection || t.inRequest || t.fd < 0) continue;
        // MHD sees the end of the stream and closes it the usual way.
        ::shutdown(t.fd, SHUT_RDWR);
        t.fd = -1;
        return;
    }
}

// Runs before the headers are parsed. The library passes the pointer returned here as *context to
// onRequest() and onCompleted(), and the latter deletes it.
void* HttpFront::Impl::onUri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* d = static_cast<Impl*>(cls);
    d->markInRequest(connection, true);
    auto* x = new ExchangePtr(std::make_shared<Exchange>());
    Exchange& e = **x;
    e.bodyLimit = d->limits.maxBodyBytes;
    const std::size_t length = std::strlen(uri);
    // The length includes the query. The refusal is just noted here, since no reply can be queued
    // before handle() is called.
    if (length > static_cast<std::size_t>(d->limits.maxUrlBytes)) {
        e.refusal = 414;
        return x;
    }
    const char* query = std::strchr(uri, '?');
    // /a?b=1 gives the path /a and the query b=1, without the question mark.
    e.request.path = query ? QByteArray(uri, query - uri) : QByteArray(uri);
    if (query) e.request.rawQuery = QByteArray(query + 1);
    e.request.peer = peerOf(connection);
    return x;
}

MHD_Result HttpFront::Impl::collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    // Header names are case-insensitive, so they are stored in lower case, the form in which
    // handle() asks for content-length.
    request->headers.insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

MHD_Result HttpFront::Impl::onRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                                      const char*, const char* uploadData, size_t* uploadSize, void** context) {
    auto* x = static_cast<ExchangePtr*>(*context);
    if (!x) return MHD_NO;
    return static_cast<Impl*>(cls)->handle(connection, method, uploadData, uploadSize, *x);
}

// The library calls this several times for a request: with the headers, then for pieces of the
// body, then with no data when the body is complete, and again after a resume. The Exchange tells
// these calls apart: a stored reply or refusal is dealt with first, and an empty method marks the
// first call.
MHD_Result HttpFront::Impl::handle(MHD_Connection* connection, const char* method, const char* uploadData,
                                   size_t* uploadSize, ExchangePtr& x) {
    Exchange& e = *x;
    {
        std::lock_guard guard(e.lock);
        if (e.replied) return queueReply(connection, e.reply);
    }
    if (e.refusal) return queueRefusal(connection, e.refusal);
    if (e.request.method.isEmpty()) {
        // First call: the headers are in, no byte of the body has been read.
        e.request.method = method;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &Impl::collectHeader, &e.request);
        const QByteArray announced = e.request.header("content-length");
        bool ok = true;
        // toLongLong() runs first and sets ok, so a length that is not a number is refused too.
        // With a limit of 1000000, an announced 2000000 is refused before any of the body is kept.
        if (!announced.isEmpty() && (announced.toLongLong(&ok) > e.bodyLimit || !ok)) {
            e.refusal = 413;
            return queueRefusal(connection, e.refusal);
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // A body without a length (chunked) is counted as it comes.
        if (e.request.body.size() + static_cast<qint64>(*uploadSize) > e.bodyLimit) {
            e.refusal = 413;
            e.request.body.clear();
            return queueRefusal(connection, e.refusal);
        }
        // Setting *uploadSize to 0 afterwards tells the library that the bytes were taken;
        // otherwise it would offer them again.
        e.request.body.append(uploadData, static_cast<qsizetype>(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    answer(x, connection);
    return MHD_YES;
}

void HttpFront::Impl::answer(const ExchangePtr& x, MHD_Connection* connection) {
    {
        // The request enters the set before its connection is suspended and the call is queued, so
        // close() can find it from then on.
        std::lock_guard guard(lock);
        std::lock_guard own(x->lock);
        x->suspended = true;
        x->connection = connection;
        suspended.insert(x.get());
    }
    MHD_suspend_connection(connection);
    QPointer<HttpFront> front(q);
    // The lambda's copy of x keeps the Exchange alive. As a queued call on q it runs in q's
    // thread, not in the library's.
    QMetaObject::invokeMethod(
        q,
        [this, front, x, connection] {
            if (!front) return;
            {
                std::lock_guard own(x->lock);
                if (!x->suspended) return;  // given up at close
            }
            // No lock is held while the handler runs. It may itself lead to close(), so resume()
            // checks suspended once more.
            resume(x.get(), connection, handler(x->request));
        },
        Qt::QueuedConnection);
}

void HttpFront::Impl::resume(Exchange* x, MHD_Connection* connection, HttpReply reply) {
    std::lock_guard guard(lock);
    {
        std::lock_guard own(x->lock);
        if (!x->suspended) return;
        x->suspended = false;
        x->replied = true;
        x->reply = std::move(reply);
        if (x->reply.stream) {
            // Dead entries are swept whenever a stream is added, so the list does not grow with
            // the number of past streams.
            std::erase_if(streams, [](const std::weak_ptr<HttpStream>& w) { return w.expired(); });
            streams.push_back(x->reply.stream);
        }
    }
    suspended.erase(x);
    // Still under the lock, so close() cannot go on to stop the daemon between the check of
    // suspended and this call.
    MHD_resume_connection(connection);
}

void HttpFront::Impl::onCompleted(void* cls, MHD_Connection* connection, void** context,
                                  MHD_RequestTerminationCode) {
    static_cast<Impl*>(cls)->markInRequest(connection, false);
    auto* x = static_cast<ExchangePtr*>(*context);
    // The call on the Qt thread may hold its reference a little longer; the body's memory is let
    // go now.
    if (x && (*x)->request.body.capacity() > 0) (*x)->request.body = QByteArray();
    delete x;
    *context = nullptr;
}

HttpFront::HttpFront(HttpLimits limits, Handler handler, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->q = this;
    d_->limits = limits;
    d_->handler = std::move(handler);
}

HttpFront::~HttpFront() { close(); }

quint16 HttpFront::listen(const QHostAddress& address, quint16 port) {
    close();
    sockaddr_storage storage{};
    // One internal thread does the polling, and Impl::open relies on that by using no lock.
    // Suspending a connection is allowed only with the last of these flags.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &raw, sizeof raw);
        flags |= MHD_USE_IPv6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        a4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    const HttpLimits& l = d_->limits;
    d_->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Impl::onRequest, d_.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&storage),
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::onUri, d_.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, d_.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, d_.get(),
        // The connection's own memory holds the request line and headers (what does not fit
        // is answered 431 or 414) and the read buffer for the body.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(l.maxHeaderBytes + 32 * 1024),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(l.idleTimeoutSeconds),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(l.maxConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(l.maxConnectionsPerAddress),
        MHD_OPTION_END);
    if (!d_->daemon) return 0;
    // With port 0 the system picks a free one, so the port really bound is asked for. A return
    // value of 0 stands for failure.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void HttpFront::close() {
    if (!d_->daemon) return;
    // Suspended requests must be resumed before the daemon may stop: they are answered as
    // the service going away.
    {
        std::lock_guard guard(d_->lock);
        for (Exchange* x : d_->suspended) {
            std::lock_guard own(x->lock);
            x->suspended = false;
            x->replied = true;
            x->reply = HttpReply(503, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("null"));
            MHD_resume_connection(x->connection);
        }
        d_->suspended.clear();
        for (const auto& w : d_->streams)
            if (const auto stream = w.lock()) HttpStreamAccess::end(*stream);
        d_->streams.clear();
    }
    // The lock must be free here: stopping waits for the library's thread, which may be in
    // answer() waiting for that same lock.
    MHD_stop_daemon(d_->daemon);
    d_->daemon = nullptr;
}

}  // namespace vexilon::devserver
