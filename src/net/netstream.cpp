#include <vexilon/net/netstream.h>

#include <chrono>
#include <deque>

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
    std::int64_t queuedNs = 0;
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
    std::int64_t waitLimitNs = 1'000'000'000;
    bool dropUntilKey = false;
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
    }

    void onDrained() override { drain(); }

    void drain() {
        ConnectionCore* c = liveCore();
        if (!c || !c->link || !c->link->isOpen())
            return;
        while (!queue.empty() && c->link->bytesToWrite() < kSocketLowWater) {
            Entry e = std::move(queue.front());
            queue.pop_front();
            queued -= e.msg.payload.size();
            send(c, e);
        }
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

    // The queue is over its bound when its oldest entry has waited too long or it holds
    // too many bytes.
    bool overBound(std::int64_t now) const {
        return queued > limit || (!queue.empty() && now - queue.front().queuedNs > waitLimitNs);
    }

    // Sheds the oldest inter frames: everything droppable ahead of the first queued key
    // frame (the frames of a group after a dropped one could not be decoded). Without a key
    // frame queued, the rest of the current group is skipped as it arrives.
    void shed() {
        bool keyQueued = false;
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->key) {
                keyQueued = true;
                break;
            }
            if (it->droppable) {
                queued -= it->msg.payload.size();
                ++stats.videoFramesDropped;
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        if (!keyQueued)
            dropUntilKey = true;
    }

    void enqueue(rtmp::Message m, bool droppable, bool key, std::int64_t bornNs) {
        const std::int64_t now = nowNs();
        if (key)
            dropUntilKey = false;
        const std::size_t size = m.payload.size();
        if (droppable && (dropUntilKey || overBound(now))) {
            // Later inter frames refer to this one: skip them all until the next key frame.
            ++stats.videoFramesDropped;
            dropUntilKey = true;
            drain();
            return;
        }
        queue.push_back({std::move(m), droppable, key, bornNs >= 0 ? bornNs : now, now});
        queued += size;
        if (overBound(now))
            shed();
        drain();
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

void NetStream::setQueueDuration(int ms) { d_->waitLimitNs = std::int64_t(std::max(1, ms)) * 1'000'000; }

std::int64_t NetStream::monotonicNs() { return nowNs(); }

}  // namespace vexilon::net
