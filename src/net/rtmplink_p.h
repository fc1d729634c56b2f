#pragma once
// One RTMP transport over a QTcpSocket: handshake (either role), chunk session, protocol
// control. Hands complete application messages to its owner through callbacks and never
// blocks: writes go to the socket's own buffer, reads happen on readyRead.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

class QTcpSocket;

namespace vexilon::net::detail {

class RtmpLink;
class WriteBatch;

// A message for many links, cut into chunks once (full headers, a chunk size shared by
// the links): a link with nothing else queued in this turn sends these very bytes.
struct SharedChunks {
    SharedChunks(const rtmp::Message& m, std::uint32_t chunkSize);
    const rtmp::Message& message;
    const std::uint32_t chunkSize;
    rtmp::Bytes bytes;                 // until a batch keeps them
    const rtmp::Bytes* kept = nullptr;  // kept by `keeper` until its next run is over
    WriteBatch* keeper = nullptr;
};

// Links that write once per turn of the event loop. What a link sends during one turn
// collects in its chunk session and goes out at the start of the next turn in one write,
// straight to the descriptor while the socket's own buffer is empty; only what the kernel
// does not take then waits in the socket's buffer (and its write notifier). A server that
// fans a message out to many links spends one send() per link and nothing more.
class WriteBatch : public QObject {
public:
    using QObject::QObject;
    ~WriteBatch() override;
    void add(RtmpLink* link);
    void remove(RtmpLink* link);
    // Holds a fan-out's chunks until the next run has written them out.
    const rtmp::Bytes* keep(rtmp::Bytes chunks);

private:
    friend class RtmpLink;
    // A fan-out's chunks for a link with nothing else queued and nothing in its socket's
    // buffer: written straight to its descriptor, in a loop over these alone. The link
    // is touched only when the kernel does not take them all.
    struct Direct {
        int fd;  // -1: the link took its chunks back (more output came, or it ended)
        RtmpLink* link;
        const rtmp::Bytes* chunks;
    };
    void post();
    void run();
    std::vector<RtmpLink*> links_;
    std::vector<Direct> direct_;
    std::vector<std::unique_ptr<rtmp::Bytes>> kept_;
    std::uint64_t turn_ = 0;  // runs so far: a link's direct entry is of the current turn or gone
    bool posted_ = false;
};

class RtmpLink : public QObject {
    Q_OBJECT
public:
    enum class Role { Client, Server };
    enum class End {
        Refused,        // TCP connect failed or the handshake did not complete
        Closed,         // the peer closed an established link
        ProtocolError,  // the peer broke the chunk stream or sent an undecodable message
        Timeout,
        Stalled,        // the peer stopped reading (more unsent than the bound allows, or
                        // nothing written for the stall time) or stopped answering
    };

    RtmpLink(Role role, QObject* parent = nullptr, rtmp::ChunkLimits limits = {});
    ~RtmpLink() override;

    // Client: connects and runs the client handshake.
    void connectToHost(const QString& host, quint16 port);
    // Server: takes an accepted socket and runs the server handshake.
    void adopt(QTcpSocket* socket);

    bool isOpen() const { return state_ == State::Open && !stalled_; }
    bool isEnded() const { return state_ == State::Ended; }
    QHostAddress peerAddress() const;

    // Both need an open link; false otherwise (nothing is sent).
    bool send(const rtmp::Message& m);
    bool send(std::uint32_t csid, std::uint8_t type, std::uint32_t streamId, std::uint32_t ts,
              const rtmp::Bytes& payload);
    // The same message as many other links: their common chunks when this link has nothing
    // else queued, writes through a batch, cuts with c.chunkSize and full headers on the
    // message's chunk stream; otherwise cut for this link alone.
    bool send(SharedChunks& c);
    // Asks the memory for what send(SharedChunks&) and the batch's write read of this link,
    // a few links ahead of a fan-out's loop.
    void prefetchForFanOut() const {
        const char* p = reinterpret_cast<const char*>(this);
        const char* end = reinterpret_cast<const char*>(&session_) + kFanOutSessionBytes;
        for (; p < end; p += 64)
            __builtin_prefetch(p);
    }
    // What is written into the session goes after a fan-out's chunks already queued.
    rtmp::ChunkSession& session() {
        unshare();
        return session_;
    }
    // Writes what the chunk session has queued (control answers, sizes); with a write
    // batch, at the start of the next turn of the event loop.
    void flush();
    // Sends go through this batch from now on (nullptr: each goes to the socket at once).
    void setWriteBatch(WriteBatch* batch) { batch_ = batch; }
    // Hands what the socket holds to the network now instead of at the next turn of the loop.
    void pushOut();
    // Bytes sent and not yet written to the network.
    qint64 bytesToWrite() const;
    // Everything read from the peer so far, the handshake included.
    std::uint64_t bytesRead() const { return bytesRead_; }
    // Everything the socket has written to the network so far.
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    // Of what was written, the bytes the kernel still holds (unsent or not yet acknowledged
    // by the peer); -1 where the platform does not tell.
    qint64 kernelHeldBytes() const;

    // Most bytes the socket may hold unsent (0 = no bound). Past it the link ends as
    // Stalled: a peer that stops reading cannot make us buffer without end.
    void setMaxUnsentBytes(qint64 bytes) { maxUnsent_ = bytes; }

    // An open link that has bytes waiting for the network and writes none of them for this
    // long is ended as Stalled: the path is dead, or the peer stopped reading (0 = never).
    void setStallTimeout(int ms) { stallTimeoutMs_ = ms; }
    // An open link that hears nothing from its peer for half of this sends it a ping; one
    // whose peer has answered a ping before and is then silent for all of it is ended as
    // Stalled (0 = never). For links that send little: a ping behind a long queue of our own
    // is late for reasons of ours, which the stall time covers.
    void setSilenceTimeout(int ms) { silenceTimeoutMs_ = ms; }
    // Sends the peer a ping now: one answer shows that it answers them.
    void ping();

    // Time allowed for TCP connect + handshake (0 = none).
    void setHandshakeTimeout(int ms) { handshakeTimeoutMs_ = ms; }
    // Applied when the socket has connected (0 leaves the system's default).
    void setSendBufferSize(int bytes) { sendBufferBytes_ = bytes; }

    // Ends the link: writes what is pending, then disconnects. No callback follows.
    void close();
    // Reports a protocol error to the owner and ends the link (used by owners that find an
    // undecodable message).
    void fail(End why, const QString& reason);

    // Callbacks (the owner may close or delete the link from inside them).
    std::function<void()> onOpened;
    std::function<void(rtmp::Message&)> onMessage;
    std::function<void(End why, const QString& reason)> onEnded;  // at most once
    std::function<void()> onDrained;  // the socket wrote some bytes
    std::function<void()> onInput;    // peer bytes were read (before their messages are handed on)

private:
    friend class WriteBatch;
    enum class State { Idle, Connecting, Handshaking, Open, Ended };
    void attachSocket();
    void onReadyRead();
    void readSome();
    void onDisconnected();
    void handshakeBytes(const rtmp::Bytes& in);
    void chunkBytes(const rtmp::Bytes& in);
    void write(const rtmp::Bytes& bytes);
    // The chunk session's output, to the descriptor or the socket's buffer; `now` (a clock
    // started for the whole batch) stamps the write instead of a clock read per link.
    void writeOut(const QElapsedTimer* now = nullptr);
    void unshare();  // a fan-out's chunks queued here become this link's own output
    // The entry this link has in its batch's direct writes of this turn, if any.
    WriteBatch::Direct* direct() const {
        WriteBatch* b = batch_.data();
        return b && directTurn_ == b->turn_ ? &b->direct_[directIndex_] : nullptr;
    }
    // Takes back its direct entry's chunks, to be written as a shared run's (in order
    // before anything else) or, with keep false, dropped.
    void leaveDirect(bool keep = true);
    // The batch wrote `written` bytes of `chunks` to the descriptor (less than all).
    void directRest(const rtmp::Bytes& chunks, qint64 written, const QElapsedTimer& now);
    qint64 queuedBytes() const {
        const WriteBatch::Direct* d = direct();
        return static_cast<qint64>(session_.output().size() + (shared_ ? shared_->size() : 0) +
                                   (d ? d->chunks->size() : 0));
    }
    void checkUnsent(qint64 unsent);
    void checkBatchedUnsent();
    void end(End why, const QString& reason);
    void watch();

    // The chunk session's writer and output come first in it (chunk.h).
    static constexpr std::size_t kFanOutSessionBytes = 64;
    // What a fan-out touches per link comes first, next to the chunk session's writer.
    State state_ = State::Idle;
    bool stalled_ = false;        // more unsent than maxUnsent_: ending
    bool inBatch_ = false;        // listed in batch_ for its next run
    int fd_ = -1;                 // the socket's descriptor while it is connected
    const rtmp::Bytes* shared_ = nullptr;  // a fan-out's chunks, queued before the session's output
    qint64 socketHeld_ = 0;       // the socket's unwritten bytes at our last write to it
    qint64 maxUnsent_ = 0;
    QPointer<WriteBatch> batch_;
    std::uint64_t directTurn_ = ~std::uint64_t(0);  // the batch's turn of our direct entry
    std::uint32_t directIndex_ = 0;
    QTcpSocket* socket_ = nullptr;
    QElapsedTimer lastWrite_;  // since bytes were last written, or began to wait
    std::uint64_t bytesWritten_ = 0;
    rtmp::ChunkSession session_;
    Role role_;
    std::optional<rtmp::ClientHandshake> clientHs_;
    std::optional<rtmp::ServerHandshake> serverHs_;
    std::vector<rtmp::Message> incoming_;
    QTimer handshakeTimer_;
    QTimer watchdog_;
    QElapsedTimer lastHeard_;  // since the peer's bytes last arrived
    int stallTimeoutMs_ = 0;
    int silenceTimeoutMs_ = 0;
    std::uint32_t pingsSent_ = 0;
    bool probing_ = false;  // a ping is out for the current silence
    int handshakeTimeoutMs_ = 15000;
    std::uint64_t bytesRead_ = 0;
    bool readScheduled_ = false;  // a readSome() is queued for what is still buffered
    bool peerGone_ = false;       // disconnected while input was still buffered
    int sendBufferBytes_ = 0;
};

// decodeCommand, tolerant of peers that leave out the transaction id or the command object
// (a bare "onFCPublish", say): what is there must still be well-formed AMF0.
rtmp::MessageError decodeCommandLenient(const rtmp::Message& m, rtmp::Command& out);

// Local info object: { level, code, description }.
amf0::Value statusInfo(const char* level, const QString& code, const QString& description);
std::string utf8(const QString& s);

}  // namespace vexilon::net::detail
