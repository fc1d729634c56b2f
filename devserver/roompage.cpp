/*
 * Answers the HTTP requests behind a room's public web page: the HTML itself, the live FLV stream
 * and the scripts, styles and pictures it loads. serve() picks page(), stream() or webFile() by
 * path and returns nothing for other paths. It checks the room before it hands on, and page()
 * relies on that. The live state and online count in the HTML and in the embedded JSON come from
 * one roomState() result, so the two agree.
 */
#include <vexilon/devserver/roompage.h>

#include <vexilon/devserver/httpservice.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/store.h>
#include <vexilon/devserver/text.h>
#include <vexilon/devserver/viewerfeed.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace vexilon::devserver {

namespace {

// The origin of an address ("http://host:port"), for the page's policy; empty for none.
QByteArray originOf(const QString& url) {
    // Only scheme, host and port may remain, since a path in a policy source would narrow what it
    // matches. A relative address has no host and gives an empty result.
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) return {};
    return u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString()
        .toLatin1();
}

HttpReply htmlReply(const QByteArray& html, int status, const QByteArray& mediaOrigin = {}) {
    HttpReply r(status, QByteArrayLiteral("text/html; charset=utf-8"), html);
    // The page runs only its own scripts; its media, pictures and socket are this server's
    // (and the streaming engine's, for relayed streams).
    const QByteArray engine = mediaOrigin.isEmpty() ? QByteArray() : ' ' + mediaOrigin;
    // The engine's origin is added for media and connections, because a player script fetches
    // playlists and segments itself. The blob: sources cover media and workers that players build
    // in the page.
    r.addHeader(QByteArrayLiteral("Content-Security-Policy"),
                "default-src 'self'; img-src 'self'; media-src 'self' blob:" + engine +
                    "; connect-src 'self' ws: wss:" + engine +
                    "; worker-src 'self' blob:; style-src 'self'; script-src 'self'; object-src 'none'; "
                    "base-uri 'none'");
    r.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return r;
}

// JSON inside a script element: no "<" may end the element or open a comment.
QByteArray inlineJson(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).replace('<', "\\u003c");
}

// Takes off the last four characters, so the name must end in an extension of that length: "a.flv"
// gives "a.jpg".
QString coverOf(const QString& videoFile) { return videoFile.left(videoFile.size() - 4) + QStringLiteral(".jpg"); }

}  // namespace

std::optional<HttpReply> RoomSite::serve(const HttpRequest& request) {
    const QByteArray& path = request.path;
    if (path.startsWith(kRoomPagePath)) {
        QByteArray arg = path.mid(qsizetype(std::strlen(kRoomPagePath)));
        // The suffix alone tells the two apart: "42.flv" asks for the stream of room 42, "42" for
        // its page.
        const bool isStream = arg.endsWith(".flv");
        if (isStream) arg.chop(4);
        quint32 room = 0;
        // page() dereferences the owner's record and depends on this lookup having found it.
        if (arg.isEmpty() || arg.contains('/') || !parseUserId(QString::fromLatin1(arg), &room) ||
            !config_.store->user(room))
            return htmlReply(QByteArrayLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vexilon"
                                               "</title></head><body><p>房间不存在</p></body></html>"),
                             404);
        if (request.method != "GET" && request.method != "HEAD")
            return HttpReply(405, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArray());
        // "?live=flv": the back end's own low-latency stream even where an engine's HLS is offered.
        const bool ownStream = QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("live")) ==
                               QLatin1String("flv");
        return isStream ? stream(room) : page(room, ownStream);
    }
    if (path.startsWith("/web/")) return webFile(path.mid(5));
    return std::nullopt;
}

QJsonObject RoomSite::roomState(quint32 room) const {
    // An empty object stands for an unknown room. Without feeds the room counts as not live, and
    // without a counter as having 0 online.
    if (!config_.store->user(room)) return {};
    return QJsonObject{{QStringLiteral("live"), config_.feeds && config_.feeds->isLive(room)},
                       {QStringLiteral("online"), config_.onlineCount ? config_.onlineCount(room) : 0}};
}

HttpReply RoomSite::page(quint32 room, bool ownStream) {
    const auto owner = config_.store->user(room);
    const Store::RoomRecord r = config_.store->room(room);
    const QString title = r.title.isEmpty() ? owner->nick : r.title;
    QJsonArray videos;
    const QList<VideoRecord> all = config_.store->videosOfOwner(room, 1, 50);
    for (const VideoRecord& v : all) {
        if (!v.isPublic) continue;
        videos.append(QJsonObject{
            {QStringLiteral("title"), v.hasTitle && !v.title.isEmpty() ? v.title : QStringLiteral("(无标题)")},
            {QStringLiteral("url"), QString::fromLatin1(kMediaPath) + v.file},
            {QStringLiteral("cover"), QString::fromLatin1(kMediaPath) + coverOf(v.file)},
            {QStringLiteral("time"), v.uptime.toString(QStringLiteral("yyyy-MM-dd hh:mm"))},
        });
    }
    QJsonObject data = roomState(room);
    data.insert(QStringLiteral("room"), QString::number(room));
    data.insert(QStringLiteral("chatPort"), config_.chatPort);
    data.insert(QStringLiteral("stream"), QString::fromLatin1(kRoomPagePath) + QString::number(room) +
                                              QStringLiteral(".flv"));
    // HLS is offered only when an engine is configured and the visitor did not ask for live=flv.
    // The same flag decides on the hls.js script and the engine's place in the policy, so the
    // three must change together.
    const bool engine = !config_.relayHls.isEmpty() && !ownStream;
    if (engine)
        data.insert(QStringLiteral("hls"), config_.relayHls + QLatin1Char('/') + QString::number(room) +
                                               QStringLiteral(".m3u8"));
    data.insert(QStringLiteral("videos"), videos);

    const QString cover = QString::fromLatin1(kMediaPath) +
                          (r.cover.isEmpty() ? QString::fromLatin1(kDefaultCoverName) : r.cover);
    const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    // The texts are set in one arg() call, which fills all places in a single pass: a title that
    // contains "%3" stays as typed. Chained calls would replace it with a later value. Escaping
    // covers quotes too, because the cover goes into src attributes.
    QString html = QStringLiteral(
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1</title><link rel=\"stylesheet\" href=\"/web/room.css\"></head><body>"
        "<header><img id=\"room-cover\" class=\"room-cover\" src=\"%2\" alt=\"\">"
        "<div><h1 id=\"room-title\">%1</h1><p class=\"describe\">%3</p>"
        "<p class=\"owner\">主播: <span id=\"room-owner\">%4</span> (房间id %5) · "
        "在线 <span id=\"online\">%6</span> 人</p></div></header>"
        "<main><section class=\"stage\"><div id=\"screen\" class=\"screen\">"
        "<img id=\"stage-cover\" class=\"stage-cover\" src=\"%2\" alt=\"\">"
        "<video id=\"video\" muted autoplay playsinline hidden></video>"
        "<p id=\"status\" class=\"status\">%7</p></div>"
        "<div class=\"controls\"><button id=\"unmute\" type=\"button\" hidden>开启声音</button>"
        "<button id=\"back-to-live\" type=\"button\" hidden>回到直播</button></div></section>"
        "<aside class=\"chat\"><h2>聊天</h2><ol id=\"chat\" class=\"chat-lines\"></ol></aside></main>"
        "<section class=\"videos\"><h2>视频</h2><ul id=\"videos\"></ul></section>")
                       .arg(esc(title), esc(cover), esc(r.describe), esc(owner->nick), QString::number(room),
                            QString::number(data.value(QStringLiteral("online")).toInt()),
                            data.value(QStringLiteral("live")).toBool() ? QStringLiteral("正在连接直播…")
                                                                        : QStringLiteral("主播现在不在直播"));
    QByteArray body = html.toUtf8();
    // The JSON type makes this a data block that the browser does not run, so the policy's ban on
    // inline scripts does not touch it.
    body += "<script type=\"application/json\" id=\"room-data\">" + inlineJson(data) + "</script>";
    // mpegts.js plays the back end's own live stream and the stored videos; hls.js the engine's.
    body += "<script src=\"/web/mpegts.js\"></script>";
    if (engine) body += "<script src=\"/web/hls.js\"></script>";
    // Scripts without async or defer run in document order, so the players and the data above are
    // in place when room.js starts.
    body += "<script src=\"/web/room.js\"></script></body></html>";
    return htmlReply(body, 200, engine ? originOf(config_.relayHls) : QByteArray());
}

HttpReply RoomSite::stream(quint32 room) {
    auto body = config_.feeds ? config_.feeds->watch(room) : nullptr;
    if (!body) return HttpReply(404, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("not live"));
    HttpReply r(200, QByteArrayLiteral("video/x-flv"), QByteArray());
    // The fixed body stays empty; the reply takes over the stream object and the data comes from
    // there.
    r.stream = std::move(body);
    r.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return r;
}

HttpReply RoomSite::webFile(const QByteArray& name) {
    // Matches emotion0.gif to emotion29.gif; "emotion07.gif" fails, since two digits must begin
    // with 1 or 2. No slash can match, so a request cannot lead out of the folder.
    static const QRegularExpression kEmoticon(QStringLiteral("^emotion([0-9]|[12][0-9])\\.gif$"));
    QString path;
    QByteArray type;
    if (name == "room.js") {
        // Paths that begin with ":/" are Qt resources built into the program, while the player
        // libraries are read from webLibsDir on disk.
        path = QStringLiteral(":/vexilon/web/room.js");
        type = QByteArrayLiteral("text/javascript; charset=utf-8");
    } else if (name == "room.css") {
        path = QStringLiteral(":/vexilon/web/room.css");
        type = QByteArrayLiteral("text/css; charset=utf-8");
    } else if (name == "mpegts.js") {
        path = QDir(config_.webLibsDir).filePath(QStringLiteral("mpegts.js/dist/mpegts.js"));
        type = QByteArrayLiteral("text/javascript; charset=utf-8");
    } else if (name == "hls.js") {
        path = QDir(config_.webLibsDir).filePath(QStringLiteral("hls.js/dist/hls.min.js"));
        type = QByteArrayLiteral("text/javascript; charset=utf-8");
    } else if (kEmoticon.match(QString::fromLatin1(name)).hasMatch()) {
        path = QStringLiteral(":/vexilon/web/emoticons/") + QString::fromLatin1(name);
        type = QByteArrayLiteral("image/gif");
    } else {
        return HttpReply(404, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArray());
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return HttpReply(404, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArray());
    HttpReply r(200, type, f.readAll());
    // The names carry no version, so a changed file can take up to an hour (3600 s) to reach a
    // browser that has it cached.
    r.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=3600"));
    return r;
}

}  // namespace vexilon::devserver
