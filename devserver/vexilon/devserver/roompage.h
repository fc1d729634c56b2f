#pragma once
// The viewers' side of the web site: a room's page "/live/<room>" (title, owner, cover,
// online count, the live picture and sound, the chat as it happens, the owner's public
// videos), its live stream "/live/<room>.flv" (HTTP-FLV, or a streaming engine's HLS when
// the streams are relayed) and the page's own files under "/web/" (its script and style,
// the player libraries from the project's npm packages, the emoticons).

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include <vexilon/devserver/httpfront.h>

namespace vexilon::devserver {

class LiveFeeds;
class Store;

class RoomSite {
public:
    struct Config {
        Store* store = nullptr;
        LiveFeeds* feeds = nullptr;
        std::function<int(quint32 room)> onlineCount;
        QString webLibsDir;  // the project's node_modules
        quint16 chatPort = 0;
        // A streaming engine's HLS address: the page plays <relayHls>/<room>.m3u8 (hls.js,
        // or the browser's own HLS) instead of the back end's HTTP-FLV.
        QString relayHls;
    };

    explicit RoomSite(Config config) : config_(std::move(config)) {}
    void setChatPort(quint16 port) { config_.chatPort = port; }

    // The reply for a path of the site; nothing for other paths.
    std::optional<HttpReply> serve(const HttpRequest& request);
    // What the page's socket tells of a room: {"live", "online"}; empty for no such room.
    QJsonObject roomState(quint32 room) const;

private:
    HttpReply page(quint32 room, bool ownStream);
    HttpReply stream(quint32 room);
    HttpReply webFile(const QByteArray& name);

    Config config_;
};

}  // namespace vexilon::devserver
