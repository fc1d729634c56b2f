#include <vexilon/net/netstream.h>

#include <chrono>
#include <deque>
#include <limits>

#include <vexilon/protocol/flv.h>

#include "connectioncore_p.h"

namespace vexilon::net {

using detail::statusInfo;
using detail::utf8;

namespace {

// Bytes we let the socket hold before keeping media in our own queue, where it can still
// be dropped. Small, because what the socket holds is delay we can no longer shed: at the
// lowest class's 38 kB/s this is under half a second.
constexpr qint64 kSocketLowWater = 16 * 1024;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Entry {
    rtmp::Message msg;
    bool droppable = false;  // a video inter frame
    bool key = false;        // a video key frame (not a sequence header)
    std::int64_t bornNs = 0; // capture time, or when it was handed to us
};

// How fast the network carries our bytes while the socket has some waiting (then the
// network is what holds us back), over the last two seconds of such time; idle stretches
// say nothing about the network and are left out.
// What the network carried is what was written minus what the kernel still holds (unsent
// or unacknowledged). What was written alone misleads: the kernel takes bytes in lumps (it
// wakes a writer once a good part of its buffer is free) and its buffers, with the peer's,
// hold more than a second of a slow link, so a one-second window of writes could see a
// burst at twice the link's rate or a stall at a third of it on a link that carries a
// steady 50 kB/s in bursts, as a radio uplink does. The longest wait for the kernel of the
// window is added to each estimate: a tag reaches the socket at one of the kernel's steps,
// which may come that much after the steady rate says.
class DrainMeter {
public:
    // `held`: what the kernel still holds of `written`, or -1 where that is not known.
    void observe(std::int64_t now, std::uint64_t written, qint64 held, qint64 pending) {
        const bool progress = written != lastWritten_;
        // Never backwards: the two counters are read a moment apart.
        const std::uint64_t carried =
            std::max(carried_, held < 0 ? written : written - std::min<std::uint64_t>(written, std::uint64_t(held)));
        if (lastNs_ != 0 && busy_ && now > lastNs_) {
            const Span span{now - lastNs_, carried - carried_, progress ? now - progressNs_ : 0};
            spans_.push_back(span);
            ns_ += span.ns;
            bytes_ += span.bytes;
            while (spans_.size() > 1 && ns_ - spans_.front().ns >= kWindowNs) {
                ns_ -= spans_.front().ns;
                bytes_ -= spans_.front().bytes;
                spans_.pop_front();
            }
        }
        if (progress || !busy_)
            progressNs_ = now;
        lastNs_ = now;
        lastWritten_ = written;
        carried_ = carried;
        busy_ = pending > 0;
    }
    // Nanoseconds the network needs for this many bytes; -1 while it has not been measured.
    std::int64_t timeFor(qint64 bytes) const {
        if (bytes <= 0)
            return 0;
        if (ns_ < kWindowNs / 8)
            return -1;
        if (bytes_ == 0)  // a network that takes nothing is as good as stopped
            return std::numeric_limits<std::int64_t>::max() / 4;
        std::int64_t step = 0;
        for (const Span& s : spans_)
            step = std::max(step, s.stepNs);
        return std::int64_t(double(bytes) * double(ns_) / double(bytes_)) + step;
    }
    void reset() { *this = DrainMeter(); }

private:
    static constexpr std::int64_t kWindowNs = 2'000'000'000;
    struct Span {
        std::int64_t ns;
        std::uint64_t bytes;  // carried by the network
        std::int64_t stepNs;  // the wait for the kernel that this span's write ended
    };
    std::deque<Span> spans_;
    std::int64_t ns_ = 0;
    std::uint64_t bytes_ = 0;
    std::int64_t lastNs_ = 0;
    std::int64_t progressNs_ = 0;  // when the socket last wrote, or last had nothing to write
    std::uint64_t lastWritten_ = 0;
    std::uint64_t carried_ = 0;
    bool busy_ = false;
};

rtmp::Bytes toBytes(const QByteArray& a) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.constData());
    return rtmp::Bytes(p, p + a.size());
}

}  // namespace

struct NetStream::Impl final : StreamEndpoint {
    enum class State { Idle, Creating, Requested, Publishing };

    NetStream* q = nullptr;
    QPointer<NetConnection> nc;
    ConnectionCore* core = nullptr;  // valid while nc is
    State state = State::Idle;
    QString name;
    QString type;
    std::uint32_t streamId = 0;
    std::uint64_t attempt = 0;
    std::deque<Entry> queue;
    std::size_t queued = 0;
    std::size_t limit = 2u << 20;
    std::int64_t delayLimitNs = 1'000'000'000;
    bool dropUntilKey = false;
    DrainMeter meter;
    StreamStats stats;

    ConnectionCore* liveCore() const { return nc ? core : nullptr; }

    void emitStatus(const QString& code, const amf0::Value& info) {
        emit q->netStatus(code, info);
    }

    void forgetStream() {
        if (ConnectionCore* c = liveCore(); c && streamId != 0) {
            auto it = c->streams.find(streamId);
            if (it != c->streams.end() && it->second == this)
                c->streams.erase(it);
        }
        streamId = 0;
        state = State::Idle;
        queue.clear();
        queued = 0;
        dropUntilKey = false;
        meter.reset();
    }

    void onStreamStatus(const amf0::Value& info) override {
        const QString code = QString::fromStdString(info.get("code") ? info.get("code")->toString() : std::string());
        if (code == QLatin1String(kPublishStart)) {
            if (state == State::Requested)
                state = State::Publishing;
        } else {
            const amf0::Value* level = info.get("level");
            if (level && level->toString() == "error" && state != State::Idle)
                state = State::Requested;  // refused: the stream stays created, nothing is sent
        }
        emitStatus(code, info);
    }

    void onConnectionEnded() override {
        ++attempt;
        streamId = 0;
        state = State::Idle;
        queue.clear();
        queued = 0;
        meter.reset();
    }

    void onDrained() override { drain(); }

    void observe(ConnectionCore* c) {
        meter.observe(nowNs(), c->link->bytesWritten(), c->link->kernelHeldBytes(), c->link->bytesToWrite());
    }

    void drain() {
        ConnectionCore* c = liveCore();
        if (!c || !c->link || !c->link->isOpen())
            return;
        observe(c);
        while (!queue.empty() && c->link->bytesToWrite() < kSocketLowWater) {
            Entry e = std::move(queue.front());
            queue.pop_front();
            queued -= e.msg.payload.size();
            send(c, e);
        }
        observe(c);
    }

    void flushAll() {
        ConnectionCore* c = liveCore();
        while (!queue.empty()) {
            Entry e = std::move(queue.front());
            queue.pop_front();
            queued -= e.msg.payload.size();
            if (c && c->link && c->link->isOpen())
                send(c, e);
        }
    }

    void send(ConnectionCore* c, const Entry& e) {
        const rtmp::Message& m = e.msg;
        if (!c->link->send(m))
            return;
        stats.bytesSent += m.payload.size();
        if (m.type == rtmp::MessageType::Video)
            ++stats.videoFramesSent;
        else if (m.type == rtmp::MessageType::Audio)
            ++stats.audioFramesSent;
        if (m.type == rtmp::MessageType::Video || m.type == rtmp::MessageType::Audio)
            stats.maxDelayMs = std::max<std::uint64_t>(stats.maxDelayMs,
                                                       std::uint64_t(std::max<std::int64_t>(0, nowNs() - e.bornNs) / 1'000'000));
    }

    // Whether an entry with `ahead` bytes queued in front of it would reach the socket
    // later than the bound after its capture. It reaches the socket once what is ahead of it
    // and what the socket holds above its low water have gone to the network. Only a wait
    // for the network counts: a late encoder alone is no reason to drop.
    bool late(const Entry& e, std::size_t ahead, std::int64_t now) const {
        ConnectionCore* c = liveCore();
        const qint64 held = c && c->link ? c->link->bytesToWrite() : 0;
        const std::int64_t wait = meter.timeFor(std::max<qint64>(0, held - kSocketLowWater) + qint64(ahead));
        return wait > 0 && now - e.bornNs + wait > delayLimitNs;
    }

    // Drops the oldest group tail in the queue: the inter frames from the first queued one
    // up to the next queued key frame. A group may lose its end, never its middle: later
    // frames refer to earlier ones. False when nothing queued can be dropped.
    bool shedOldestTail() {
        auto it = std::find_if(queue.begin(), queue.end(), [](const Entry& e) { return e.droppable; });
        if (it == queue.end())
            return false;
        while (it != queue.end() && !it->key) {
            if (it->droppable) {
                queued -= it->msg.payload.size();
                ++stats.videoFramesDropped;
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        if (it == queue.end())
            dropUntilKey = true;  // the group still arriving has lost its end
        return true;
    }

    void enqueue(rtmp::Message m, bool droppable, bool key, std::int64_t bornNs) {
        const std::int64_t now = nowNs();
        if (ConnectionCore* c = liveCore(); c && c->link && c->link->isOpen())
            observe(c);
        if (key)
            dropUntilKey = false;
        Entry e{std::move(m), droppable, key, bornNs >= 0 ? bornNs : now};
        const std::size_t size = e.msg.payload.size();
        if (droppable && (dropUntilKey || queued + size > limit || late(e, queued, now))) {
            // Later inter frames refer to this one: skip them all until the next key frame.
            ++stats.videoFramesDropped;
            dropUntilKey = true;
            drain();
            return;
        }
        queue.push_back(std::move(e));
        queued += size;
        // What is always delivered makes room for itself: inter frames ahead of it go,
        // the oldest group's first, until it can be on time.
        if (!droppable)
            while (late(queue.back(), queued - size, now) && shedOldestTail()) {
            }
        drain();
        // What the socket could not take waits for the network, which may have slowed since
        // it arrived: the oldest entry over its bound, or too many bytes, shed more.
        while (!queue.empty() && (queued > limit || now - queue.front().bornNs > delayLimitNs) && shedOldestTail()) {
        }
    }
};

NetStream::NetStream(NetConnection* nc, QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    d_->q = this;
    d_->nc = nc;
    if (nc) {
        d_->core = nc->core();
        d_->core->allStreams.push_back(d_.get());
    }
}

NetStream::~NetStream() {
    close();
    if (ConnectionCore* c = d_->liveCore()) {
        auto& all = c->allStreams;
        all.erase(std::remove(all.begin(), all.end(), static_cast<StreamEndpoint*>(d_.get())), all.end());
    }
}

void NetStream::publish(const QString& name, const QString& type) {
    close();
    Impl& d = *d_;
    ConnectionCore* c = d.liveCore();
    if (!c || !c->connected) {
        QPointer<NetStream> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->d_->emitStatus(QString::fromLatin1(kPublishFailed),
                                     statusInfo("error", QString::fromLatin1(kPublishFailed),
                                                QStringLiteral("not connected")));
        }, Qt::QueuedConnection);
        return;
    }
    d.name = name;
    d.type = type.isEmpty() ? QStringLiteral("live") : type;
    d.state = Impl::State::Creating;
    const std::uint64_t attempt = ++d.attempt;
    const amf0::Array nameArg{amf0::Value::string(utf8(name))};
    c->call(QStringLiteral("releaseStream"), nameArg, nullptr);
    c->call(QStringLiteral("FCPublish"), nameArg, nullptr);
    QPointer<NetStream> self(this);
    c->call(QStringLiteral("createStream"), {}, [self, attempt](bool ok, const amf0::Value& result) {
        if (!self)
            return;
        Impl& st = *self->d_;
        ConnectionCore* core = st.liveCore();
        if (!core)
            return;
        const auto id = static_cast<std::uint32_t>(result.toNumber(0));
        if (attempt != st.attempt) {
            // Closed or re-published meanwhile: give the server its stream back.
            if (ok && id != 0)
                core->sendCommand(rtmp::Command{"deleteStream", 0, amf0::Value::null(),
                                             {amf0::Value::number(id)}});
            return;
        }
        if (!ok || id == 0) {
            st.state = Impl::State::Idle;
            st.emitStatus(QString::fromLatin1(kPublishFailed),
                         result.isObjectLike() ? result
                                               : statusInfo("error", QString::fromLatin1(kPublishFailed),
                                                            QStringLiteral("createStream refused")));
            return;
        }
        st.streamId = id;
        st.state = Impl::State::Requested;
        core->streams[id] = &st;
        core->sendCommand(rtmp::Command{"publish", 0, amf0::Value::null(),
                                     {amf0::Value::string(utf8(st.name)), amf0::Value::string(utf8(st.type))}},
                       id, rtmp::ChunkStreamId::StreamCommand);
    });
}

bool NetStream::isPublishing() const { return d_->state == Impl::State::Publishing && d_->liveCore(); }

void NetStream::sendMetaData(const amf0::Value& metaData) {
    if (!isPublishing())
        return;
    rtmp::DataMessage data{"@setDataFrame", {amf0::Value::string("onMetaData"), metaData}};
    rtmp::Message m{rtmp::MessageType::Data, d_->streamId, 0, rtmp::ChunkStreamId::StreamCommand, rtmp::encodeData(data)};
    d_->enqueue(std::move(m), false, false, -1);
}

void NetStream::sendVideo(std::uint32_t timestampMs, const QByteArray& tagBody, bool keyFrame,
                          std::int64_t captureNs) {
    if (!isPublishing() || tagBody.isEmpty())
        return;
    const auto first = static_cast<std::uint8_t>(tagBody.at(0));
    const bool keyByBody = (first >> 4) == 1;
    const bool codecAvc = (first & 0x0F) == 7;
    const bool sequenceHeader = codecAvc && tagBody.size() > 1 && tagBody.at(1) == 0;
    const bool key = keyFrame || keyByBody;
    const bool droppable = !key && !sequenceHeader;
    rtmp::Message m{rtmp::MessageType::Video, d_->streamId, timestampMs, rtmp::ChunkStreamId::Video, toBytes(tagBody)};
    d_->enqueue(std::move(m), droppable, key && !sequenceHeader, captureNs);
}

void NetStream::sendAudio(std::uint32_t timestampMs, const QByteArray& tagBody, std::int64_t captureNs) {
    if (!isPublishing() || tagBody.isEmpty())
        return;
    rtmp::Message m{rtmp::MessageType::Audio, d_->streamId, timestampMs, rtmp::ChunkStreamId::Audio, toBytes(tagBody)};
    d_->enqueue(std::move(m), false, false, captureNs);
}

void NetStream::close() {
    Impl& d = *d_;
    ++d.attempt;
    ConnectionCore* c = d.liveCore();
    if (d.state == Impl::State::Idle || !c || !c->connected) {
        d.forgetStream();
        return;
    }
    // What was handed to us goes out before the stream ends.
    d.flushAll();
    if (d.streamId != 0) {
        c->sendCommand(rtmp::Command{"FCUnpublish", 0, amf0::Value::null(), {amf0::Value::string(utf8(d.name))}});
        c->sendCommand(rtmp::Command{"deleteStream", 0, amf0::Value::null(), {amf0::Value::number(d.streamId)}});
    }
    d.forgetStream();
}

StreamStats NetStream::stats() const {
    StreamStats s = d_->stats;
    s.bytesQueued = d_->queued;
    return s;
}

void NetStream::setQueueLimit(std::size_t bytes) { d_->limit = bytes; }

void NetStream::setQueueDuration(int ms) { d_->delayLimitNs = std::int64_t(std::max(1, ms)) * 1'000'000; }

std::int64_t NetStream::monotonicNs() { return nowNs(); }

}  // namespace vexilon::net
