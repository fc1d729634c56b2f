/*
 * Keeps one feed per live user and passes its FLV tags on to that user's viewers. A broadcast runs
 * through begin, media for each message, then end; media for a user without a feed is dropped.
 * While it fans tags out, media also saves the latest metadata, the codec configurations and the
 * tags since the last key frame, and watch replays these to a late viewer before adding it to the
 * fan-out. The saved state and the viewers live in the feed, so ending a broadcast discards both.
 */
#include <vexilon/devserver/viewerfeed.h>

#include <vexilon/devserver/httpfront.h>
#include <vexilon/protocol/flv.h>

#include <algorithm>
#include <span>

namespace vexilon::devserver {

namespace {

flv::ByteView view(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

QByteArray bytes(const flv::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A data message "@setDataFrame", "onMetaData", ... is stored as "onMetaData", ...
QByteArray metadataBody(const QByteArray& body) {
    // An AMF0 string as it stands on the wire: marker 2, the big-endian length 0x000d (13), then
    // the 13 characters. Exactly these 16 bytes are cut off; a body without them is kept whole.
    static const QByteArray kSetDataFrame = QByteArrayLiteral("\x02\x00\x0d@setDataFrame");
    return body.startsWith(kSetDataFrame) ? body.mid(kSetDataFrame.size()) : body;
}

}  // namespace

LiveFeeds::LiveFeeds(QObject* parent) : QObject(parent) {}

LiveFeeds::~LiveFeeds() {
    for (auto& [user, feed] : feeds_)
        for (const auto& v : feed.viewers) v->finish();
}

QByteArray LiveFeeds::tag(std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body) {
    flv::Bytes out;
    // An empty result tells the caller that the tag could not be written.
    if (!flv::appendTag(out, type, timestampMs, view(body))) return {};
    return bytes(out);
}

void LiveFeeds::begin(quint32 user) {
    // A publisher that starts again gets a fresh feed: the old viewers are finished and
    // liveChanged(false) goes out before liveChanged(true).
    end(user);
    feeds_[user];
    emit liveChanged(user, true);
}

void LiveFeeds::end(quint32 user) {
    const auto it = feeds_.find(user);
    if (it == feeds_.end()) return;
    for (const auto& v : it->second.viewers) v->finish();
    // Erased before the signal, so a slot that asks isLive already gets false.
    feeds_.erase(it);
    emit liveChanged(user, false);
}

int LiveFeeds::viewerCount(quint32 user) const {
    const auto it = feeds_.find(user);
    return it == feeds_.end() ? 0 : static_cast<int>(it->second.viewers.size());
}

void LiveFeeds::media(quint32 user, std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
    const auto it = feeds_.find(user);
    if (it == feeds_.end() || body.isEmpty()) return;
    Feed& f = it->second;
    if (type == flv::TagType::Script) {
        f.metadata = metadataBody(body);
        return;  // a viewer gets it at its start; the players need it only there
    }
    if (type != flv::TagType::Audio && type != flv::TagType::Video) return;
    if (type == flv::TagType::Video) {
        const auto info = flv::parseVideoTag(view(body));
        // Codec 7 is AVC, and packet type 0 is its sequence header. It is tested before the frame
        // type because such a tag is normally marked as a key frame too, and must not open a
        // group.
        if (info && info->codecId == 7 && info->avcPacketType == 0) {
            f.videoConfig = body;
            f.gop.clear();  // a new configuration: what was kept no longer decodes with it
            f.gopBytes = 0;
            f.gopOpen = false;
        } else if (info && info->frameType == 1) {
            f.gop.clear();
            f.gopBytes = 0;
            f.gopOpen = true;
        }
    } else if (const auto info = flv::parseAudioTag(view(body));
               info && info->soundFormat == 10 && info->aacPacketType == 0) {
        f.audioConfig = body;
    }
    const QByteArray framed = tag(type, ts, body);
    if (framed.isEmpty()) return;
    // Current viewers get a configuration in the stream, but it stays out of the kept tags, since
    // watch sends the saved copy ahead of them.
    const bool config = framed.size() > 0 && ((type == flv::TagType::Video && body == f.videoConfig) ||
                                              (type == flv::TagType::Audio && body == f.audioConfig));
    if (f.gopOpen && !config) {
        f.gop.push_back(framed);
        f.gopBytes += framed.size();
        if (f.gopBytes > kMaxGopBytes) {  // no key frame for too long: keep nothing
            f.gop.clear();
            f.gopBytes = 0;
            f.gopOpen = false;
        }
    }
    std::erase_if(f.viewers, [&](const std::shared_ptr<HttpStream>& v) { return !v->push(framed); });
}

std::shared_ptr<HttpStream> LiveFeeds::watch(quint32 user) {
    const auto it = feeds_.find(user);
    if (it == feeds_.end()) return nullptr;
    Feed& f = it->second;
    std::erase_if(f.viewers, [](const std::shared_ptr<HttpStream>& v) { return !v->isOpen(); });
    if (static_cast<int>(f.viewers.size()) >= kMaxViewersPerStream) return nullptr;
    // The kept tags are queued at once, so their size is added to the limit: with 3 MiB kept, the
    // limit is 7 MiB and the viewer still has 4 MiB for live tags.
    auto stream = std::make_shared<HttpStream>(kViewerQueueBytes + f.gopBytes);
    // The start: header, metadata and configurations at the time of the first kept tag.
    std::uint32_t startTs = 0;
    if (!f.gop.empty()) {
        const auto* h = reinterpret_cast<const std::uint8_t*>(f.gop.front().constData());
        // An FLV tag holds the low 24 bits of its time in bytes 4 to 6 and the top 8 bits in byte
        // 7: 0x01020304 is stored as 02 03 04 01.
        startTs = (std::uint32_t(h[7]) << 24) | (std::uint32_t(h[4]) << 16) | (std::uint32_t(h[5]) << 8) | h[6];
    }
    QByteArray start = bytes(flv::fileHeader(true, true));
    if (!f.metadata.isEmpty()) start += tag(flv::TagType::Script, startTs, f.metadata);
    if (!f.videoConfig.isEmpty()) start += tag(flv::TagType::Video, startTs, f.videoConfig);
    if (!f.audioConfig.isEmpty()) start += tag(flv::TagType::Audio, startTs, f.audioConfig);
    stream->push(start);
    for (const QByteArray& t : f.gop) stream->push(t);
    f.viewers.push_back(stream);
    return stream;
}

}  // namespace vexilon::devserver
