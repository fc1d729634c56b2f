#include <vexilon/live/liveparts_real.h>

#include <vexilon/core/appsettings.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/media/sources.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

namespace vexilon::live {

// ---- RtmpLiveLink -------------------------------------------------------------------

namespace {
// About half a second of the highest class: what the kernel holds cannot be dropped.
constexpr int kLiveSendBuffer = 16 * 1024;
}

RtmpLiveLink::RtmpLiveLink(QObject* parent) : LiveLink(parent), nc_(std::make_unique<net::NetConnection>())
{
    nc_->setSendBufferSize(kLiveSendBuffer);
}

RtmpLiveLink::~RtmpLiveLink()
{
    close();
}

void RtmpLiveLink::connectTo(const QString& url, bool flag, const QString& clientKind)
{
    nc_->setClient([this](const QString& method, const amf0::Array& args) -> amf0::Value {
        if (method == QLatin1String("onBWCheck"))
            return amf0::Value::number(0);
        if (method == QLatin1String("recoedpathmsg") && !args.empty()) {
            // Numbers arrive as the text of the number, like any other value.
            const QString path = net::fromAmf(args.front()).toString();
            QMetaObject::invokeMethod(this, [this, path] { emit recordPath(path); }, Qt::QueuedConnection);
        }
        return amf0::Value::undefined();
    });
    connect(nc_.get(), &net::NetConnection::netStatus, this,
            [this](const QString& code, const amf0::Value&) { emit netStatus(code); });
    // One more argument after the two: the room session key, by which the back end knows
    // that the publisher is the signed-in holder of the slot (other servers ignore it).
    const QString key = session::ChatClass::getInstance()->getMyInfo()->session();
    nc_->connectTo(url, {amf0::Value::boolean(flag), amf0::Value::string(clientKind.toStdString()),
                         amf0::Value::string(key.toStdString())});
}

void RtmpLiveLink::close()
{
    if (!nc_)
        return;
    disconnect(nc_.get(), nullptr, this, nullptr);
    nc_->setClient({});
    closeStream();
    nc_->close();
}

void RtmpLiveLink::publish(const QString& name, const QString& type)
{
    pending_.clear();
    stream_ = std::make_unique<net::NetStream>(nc_.get());
    connect(stream_.get(), &net::NetStream::netStatus, this, [this](const QString& code, const amf0::Value& info) {
        if (code == QLatin1String(net::kPublishStart)) {
            flushPending();
            return;
        }
        // A refused publish leaves a stream that carries nothing: the broadcast is not on.
        const amf0::Value* level = info.isObjectLike() ? info.get("level") : nullptr;
        if (code == QLatin1String(net::kPublishFailed) || (level && level->toString() == "error"))
            emit netStatus(code);
    });
    stream_->publish(name, type);
}

void RtmpLiveLink::closeStream()
{
    pending_.clear();
    if (!stream_)
        return;
    closedStreams_ = stats();
    disconnect(stream_.get(), nullptr, this, nullptr);
    stream_->close();
    stream_.reset();
}

bool RtmpLiveLink::holding() const
{
    return stream_ && !stream_->isPublishing();
}

void RtmpLiveLink::flushPending()
{
    std::vector<Pending> items;
    items.swap(pending_);
    for (const Pending& p : items) {
        switch (p.kind) {
        case Pending::Meta: sendMetaData(p.meta); break;
        case Pending::Video: sendVideo(p.ts, p.body, p.key, p.captureNs); break;
        case Pending::Audio: sendAudio(p.ts, p.body, p.captureNs); break;
        }
    }
}

namespace {
// Enough for the headers and a few seconds of a stream whose publish is slow to start.
constexpr std::size_t kMaxPending = 512;

// A capture time of the media clock on the stream's clock.
std::int64_t onStreamClock(qint64 captureNs)
{
    if (captureNs <= 0)  // unknown (sequence headers carry no capture time)
        return -1;
    return net::NetStream::monotonicNs() - (media::monotonicNs() - captureNs);
}
}

LinkStats RtmpLiveLink::stats() const
{
    LinkStats s = closedStreams_;
    if (stream_) {
        const net::StreamStats n = stream_->stats();
        s.bytesSent += n.bytesSent;
        s.videoFramesSent += n.videoFramesSent;
        s.audioFramesSent += n.audioFramesSent;
        s.videoFramesDropped += n.videoFramesDropped;
        s.maxDelayMs = std::max<quint64>(s.maxDelayMs, n.maxDelayMs);
    }
    return s;
}

void RtmpLiveLink::sendMetaData(const amf0::Properties& metaData)
{
    if (holding()) {
        if (pending_.size() < kMaxPending)
            pending_.push_back({Pending::Meta, 0, {}, false, -1, metaData});
        return;
    }
    if (stream_)
        stream_->sendMetaData(amf0::Value::ecmaArray(metaData));
}

void RtmpLiveLink::sendVideo(quint32 timestampMs, const QByteArray& body, bool keyFrame, qint64 captureNs)
{
    if (holding()) {
        if (pending_.size() < kMaxPending)
            pending_.push_back({Pending::Video, timestampMs, body, keyFrame, captureNs, {}});
        return;
    }
    if (stream_)
        stream_->sendVideo(timestampMs, body, keyFrame, onStreamClock(captureNs));
}

void RtmpLiveLink::sendAudio(quint32 timestampMs, const QByteArray& body, qint64 captureNs)
{
    if (holding()) {
        if (pending_.size() < kMaxPending)
            pending_.push_back({Pending::Audio, timestampMs, body, false, captureNs, {}});
        return;
    }
    if (stream_)
        stream_->sendAudio(timestampMs, body, onStreamClock(captureNs));
}

// ---- HttpSnapshotUploader -----------------------------------------------------------

void HttpSnapshotUploader::upload(const QUrl& url, const QByteArray& jpeg)
{
    // Error answers (4xx, 5xx), refused and lost connections and time-outs end Lost.
    webapi::WebRequest::upload(url, jpeg, this, [this](const webapi::WebReply& reply) {
        if (reply.outcome == webapi::Outcome::Success)
            emit completed();
        else
            emit failed(reply.error);
    });
}

// ---- devices and room ---------------------------------------------------------------

int MediaCaptureDevices::cameraCount() const
{
    return media::MediaDevices::cameraCount();
}

std::unique_ptr<media::VideoSource> MediaCaptureDevices::createCamera(int index)
{
    return media::MediaDevices::createCamera(index);
}

std::unique_ptr<media::AudioSource> MediaCaptureDevices::createMicrophone()
{
    return media::MediaDevices::createMicrophone();
}

quint32 SessionLiveRoom::ownUserId() const
{
    return session::ChatClass::getInstance()->getMyInfo()->userid();
}

quint32 SessionLiveRoom::liveQuality() const
{
    return session::ChatClass::getInstance()->getLiveQuality();
}

void SessionLiveRoom::applyLive(quint32 userId, quint32 videoId)
{
    session::ChatClass::getInstance()->applyLive(userId, videoId);
}

void SessionLiveRoom::stopLive(quint32 userId, quint32 videoId)
{
    session::ChatClass::getInstance()->stopLive(userId, videoId);
}

LiveParts applicationParts()
{
    LiveParts p;
    p.room = std::make_unique<SessionLiveRoom>();
    p.linkFactory = [] { return std::make_unique<RtmpLiveLink>(); };
    p.uploader = std::make_unique<HttpSnapshotUploader>();
    p.devices = std::make_unique<MediaCaptureDevices>();
    // Without the option the hardware is used where it exists, the test sources otherwise.
    if (core::AppSettings::current().simulatedMedia)
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
    return p;
}

}  // namespace vexilon::live
