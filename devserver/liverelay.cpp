/*
 * Pushes live rooms on to a streaming engine, with one outgoing connection and publish stream per
 * room. begin() creates the room's Relay and opens a connection, its success starts the publish,
 * and media() then forwards tags until end(). A failure on the way or later goes through lost(),
 * which arms a timer that runs open() again. The Relay outlives those attempts, so the metadata
 * and codec configurations that media() stored in it are replayed when publishing resumes.
 */
#include <vexilon/devserver/liverelay.h>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>
#include <vexilon/protocol/amf0.h>
#include <vexilon/protocol/flv.h>

#include <QDebug>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <optional>

namespace vexilon::devserver {

namespace {

// A small kernel buffer: a slow engine backs up into the stream's queue, which can drop.
constexpr int kSendBufferBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 5000;

flv::ByteView view(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// The metadata object of a data message ("@setDataFrame", "onMetaData", {...}).
std::optional<amf0::Value> metadataOf(const QByteArray& body) {
    amf0::Array values;
    if (!amf0::decodeAll(view(body), values)) return std::nullopt;
    // Searched from the back, so the leading names in a message such as "@setDataFrame",
    // "onMetaData", {...} are passed over without counting arguments.
    const auto it = std::find_if(values.rbegin(), values.rend(), [](const amf0::Value& v) { return v.isObjectLike(); });
    if (it == values.rend()) return std::nullopt;
    return *it;
}

}  // namespace

struct LiveRelay::Relay {
    quint32 user = 0;
    std::unique_ptr<net::NetConnection> nc;
    std::unique_ptr<net::NetStream> stream;
    bool publishing = false;
    bool waitKeyFrame = true;  // after a (re)start video goes on from a key frame
    std::optional<amf0::Value> metadata;
    QByteArray videoConfig;
    QByteArray audioConfig;
    std::uint32_t lastTimestamp = 0;  // the configurations go out again at the stream's time
    QTimer retry;
    int failures = 0;
};

LiveRelay::LiveRelay(QString url, QObject* parent) : QObject(parent), url_(std::move(url)) {}

LiveRelay::~LiveRelay() {
    for (auto& [user, r] : relays_) {
        if (r->stream) r->stream->close();
        if (r->nc) r->nc->close();
    }
}

bool LiveRelay::isRelaying(quint32 user) const {
    const auto it = relays_.find(user);
    return it != relays_.end() && it->second->publishing;
}

void LiveRelay::begin(quint32 user) {
    // A repeated begin starts from nothing: the old relay goes, along with its stored metadata and
    // configurations.
    end(user);
    auto r = std::make_unique<Relay>();
    r->user = user;
    r->retry.setSingleShot(true);
    // Moving the unique_ptr into the map leaves the Relay where it is, so the pointer stays good
    // until end() erases it. The retry timer is a member and goes at the same moment.
    Relay* raw = r.get();
    connect(&r->retry, &QTimer::timeout, this, [this, raw] { open(*raw); });
    relays_[user] = std::move(r);
    open(*raw);
}

void LiveRelay::end(quint32 user) {
    const auto it = relays_.find(user);
    if (it == relays_.end()) return;
    Relay& r = *it->second;
    const bool was = r.publishing;
    if (r.stream) {
        // Cut off before closing: a status raised by close() would otherwise reach lost() and
        // start a retry.
        disconnect(r.stream.get(), nullptr, this, nullptr);
        r.stream->close();
    }
    if (r.nc) {
        disconnect(r.nc.get(), nullptr, this, nullptr);
        r.nc->close();
    }
    // The connection may be the one whose signal brought us here.
    if (r.stream) r.stream.release()->deleteLater();
    if (r.nc) r.nc.release()->deleteLater();
    relays_.erase(it);
    // Sent after the erase, so a listener that asks isRelaying() already gets false.
    if (was) emit relayingChanged(user, false);
}

void LiveRelay::open(Relay& r) {
    r.nc = std::make_unique<net::NetConnection>();
    r.nc->setSendBufferSize(kSendBufferBytes);
    r.nc->setConnectTimeout(kConnectTimeoutMs);
    r.nc->setClient([](const QString&, const amf0::Array&) { return amf0::Value::undefined(); });
    Relay* raw = &r;
    connect(r.nc.get(), &net::NetConnection::netStatus, this, [this, raw](const QString& code, const amf0::Value&) {
        // Every other status counts as a loss, whether it comes while connecting or long after
        // publishing began.
        if (code == QLatin1String(net::kConnectSuccess)) startStream(*raw);
        else lost(*raw, code);
    });
    r.nc->connectTo(url_);
}

void LiveRelay::startStream(Relay& r) {
    r.stream = std::make_unique<net::NetStream>(r.nc.get());
    Relay* raw = &r;
    connect(r.stream.get(), &net::NetStream::netStatus, this, [this, raw](const QString& code, const amf0::Value& info) {
        Relay& relay = *raw;
        if (code == QLatin1String(net::kPublishStart)) {
            relay.publishing = true;
            relay.waitKeyFrame = true;
            qInfo().noquote() << QStringLiteral("relay of room %1 to %2: publishing%3")
                                     .arg(relay.user)
                                     .arg(url_, relay.failures > 0 ? QStringLiteral(" again") : QString());
            relay.failures = 0;
            // A decoder needs the configurations before any frame, so they go out ahead of the
            // media that media() lets through from now on.
            if (relay.metadata) relay.stream->sendMetaData(*relay.metadata);
            if (!relay.videoConfig.isEmpty()) relay.stream->sendVideo(relay.lastTimestamp, relay.videoConfig, false);
            if (!relay.audioConfig.isEmpty()) relay.stream->sendAudio(relay.lastTimestamp, relay.audioConfig);
            emit relayingChanged(relay.user, true);
            return;
        }
        // A level of "error" counts as a loss whatever the code says; other statuses are ignored.
        const amf0::Value* level = info.isObjectLike() ? info.get("level") : nullptr;
        if (code == QLatin1String(net::kPublishFailed) || (level && level->toString() == "error"))
            lost(relay, code);
    });
    r.stream->publish(QString::number(r.user), QStringLiteral("live"));
}

// Drops the connection but keeps the Relay for the next try. The objects go by deleteLater()
// because this runs inside a signal from one of them.
void LiveRelay::lost(Relay& r, const QString& why) {
    const bool was = r.publishing;
    r.publishing = false;
    if (r.stream) {
        disconnect(r.stream.get(), nullptr, this, nullptr);
        r.stream.release()->deleteLater();
    }
    if (r.nc) {
        disconnect(r.nc.get(), nullptr, this, nullptr);
        r.nc->close();
        r.nc.release()->deleteLater();
    }
    // The delay doubles with each failure in a row up to kLongestRetryMs: after three earlier
    // failures it is kFirstRetryMs * 8. The shift stops at 8, a factor of 256, so a long outage
    // cannot overflow it.
    const int delay = std::min(kLongestRetryMs, kFirstRetryMs << std::min(r.failures, 8));
    ++r.failures;
    qWarning().noquote() << QStringLiteral("relay of room %1 to %2 %3 (%4); trying again in %5 ms")
                                .arg(r.user)
                                .arg(url_, was ? QStringLiteral("lost") : QStringLiteral("failed"), why)
                                .arg(delay);
    r.retry.start(delay);
    // Last, because a listener may call end(), which destroys r.
    if (was) emit relayingChanged(r.user, false);
}

void LiveRelay::media(quint32 user, std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
    const auto it = relays_.find(user);
    if (it == relays_.end() || body.isEmpty()) return;
    Relay& r = *it->second;
    if (type == flv::TagType::Script) {
        if (auto m = metadataOf(body)) {
            r.metadata = std::move(m);
            if (r.publishing) r.stream->sendMetaData(*r.metadata);
        }
        return;
    }
    if (type == flv::TagType::Video || type == flv::TagType::Audio) r.lastTimestamp = ts;
    if (type == flv::TagType::Video) {
        const auto info = flv::parseVideoTag(view(body));
        if (!info) return;
        // Codec 7 is AVC, and its packet type 0 carries the decoder configuration. Such a tag can
        // also be marked as a key frame, so it is kept apart from real ones.
        const bool config = info->codecId == 7 && info->avcPacketType == 0;
        const bool key = info->frameType == 1 && !config;
        // Stored even while not publishing, so a relay that connects in mid-stream can still start
        // its decoder.
        if (config) r.videoConfig = body;
        if (!r.publishing) return;
        if (!config && r.waitKeyFrame && !key) return;
        if (key) r.waitKeyFrame = false;
        r.stream->sendVideo(ts, body, key);
    } else if (type == flv::TagType::Audio) {
        const auto info = flv::parseAudioTag(view(body));
        // Format 10 is AAC, and packet type 0 is its configuration. Without a stored video
        // configuration the stream counts as sound only and is not held back.
        const bool config = info && info->soundFormat == 10 && info->aacPacketType == 0;
        if (config) r.audioConfig = body;
        // Sound joins the picture at its first key frame, so the engine's first segment has both.
        if (!r.publishing || (!config && r.waitKeyFrame && !r.videoConfig.isEmpty())) return;
        r.stream->sendAudio(ts, body);
    }
}

}  // namespace vexilon::devserver
