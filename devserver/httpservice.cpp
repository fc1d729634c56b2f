/*
 * Answers the HTTP requests of the dev server: JSON commands carried in the query string, JPEG
 * uploads, stored media files and a few HTML pages. The HttpFront built in the constructor passes
 * requests to route(), which picks a handler by path. Handlers share config_: its store holds
 * users, videos and file names, its sessions check keys, its recordings match snapshots to owners.
 * Uploads write into mediaDir first and then register the name in the store, and media() serves a
 * file only if the store lists it. Commands that change a video check the session before they
 * touch the store.
 */
#include <vexilon/devserver/httpservice.h>

#include <vexilon/devserver/registry.h>
#include <vexilon/devserver/roompage.h>
#include <vexilon/devserver/store.h>
#include <vexilon/devserver/text.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <fcntl.h>
#include <turbojpeg.h>
#include <vector>
#include <unistd.h>

namespace vexilon::devserver {

namespace {

constexpr int kMaxPerPage = 50;
constexpr int kHistoryPerPage = 10;
constexpr int kMaxTitleLength = 100;
// Keeps paging arithmetic within int: page 1000000 at 50 per page reaches 50,000,000, so the
// int(page) casts and a product of the two cannot overflow.
constexpr int kMaxPage = 1000000;
constexpr qsizetype kMaxCoversPerUser = 4;  // besides the room's own cover

// Flag is how a client learns of a failure, since api() sends refusals with HTTP status 200 as
// well.
QJsonObject refusal(int flag, const QString& text) {
    return QJsonObject{{QStringLiteral("Flag"), flag}, {QStringLiteral("FlagString"), text}};
}

// Callers pass either the name of the offending member, such as "uin", or a short phrase.
QJsonObject badRequest(const QString& what) {
    return refusal(kFlagBadRequest, QStringLiteral("请求无效: ") + what);
}

// Call this only after a result other than Ok: there is no case for Ok, so it would fall into the
// default and be reported as a failed operation.
QJsonObject changeRefusal(ChangeResult r) {
    switch (r) {
    case ChangeResult::NotFound: return refusal(kFlagNotFound, QStringLiteral("视频不存在"));
    case ChangeResult::NotOwner: return refusal(kFlagNotOwner, QStringLiteral("不是您的视频"));
    default: return refusal(kFlagFailed, QStringLiteral("操作失败"));
    }
}

// Member readers: a missing or mistyped member gives false.
bool textMember(const QJsonObject& o, const char* key, QString* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key reads as an undefined value, which is not a string either, so one test covers
    // both cases. An empty string passes; callers that mind must test for it themselves.
    if (!v.isString()) return false;
    *out = v.toString();
    return true;
}

// User ids travel as JSON strings, so "10001" is read but the bare number 10001 is refused.
bool userIdMember(const QJsonObject& o, const char* key, quint32* out) {
    QString text;
    return textMember(o, key, &text) && parseUserId(text, out);
}

// Both bounds are inclusive. They must be whole numbers that a double holds exactly, which the
// largest one used here, 0xFFFFFFFF, is.
bool intMember(const QJsonObject& o, const char* key, qint64 min, qint64 max, qint64* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles, so 3.0 is taken as 3 while 2.5 is refused. The range test
    // has to come before the cast, because converting a double that does not fit the integer type
    // is undefined behaviour.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) ||
        d > static_cast<double>(max))
        return false;
    *out = static_cast<qint64>(d);
    return true;
}

// A picture is kept only when it decodes whole as a JPEG of a sensible size: bytes that
// merely start and end like one (a page framed by JPEG markers, say) are refused.
bool isJpeg(const QByteArray& body) {
    constexpr int kMaxSide = 8192;
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(body.constData());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The header is read first so that the dimensions are known and bounded before memory is
    // reserved for the pixels. A small upload can claim a huge picture; with the side limit the
    // buffer below stays at or under 8192 * 8192 = 67,108,864 bytes.
    bool ok = !body.isEmpty() &&
              tjDecompressHeader3(tj, data, static_cast<unsigned long>(body.size()), &width, &height,
                                  &subsampling, &colourspace) == 0 &&
              width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
    if (ok) {
        // Grey output needs one byte per pixel, and the pitch of 0 passed below means rows without
        // padding, so width * height is exactly enough.
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
        // By default the decoder fills in for damaged or truncated data and only warns.
        // TJFLAG_STOPONWARNING turns that into a failure, which is what makes this a test of the
        // whole picture. The pixels themselves are thrown away.
        ok = tjDecompress2(tj, data, static_cast<unsigned long>(body.size()), pixels.data(), width, 0, height,
                           TJPF_GRAY, TJFLAG_STOPONWARNING) == 0;
    }
    // Both outcomes pass through here, so the handle is released whether or not the picture was
    // accepted. An early return added above would leak it.
    tjDestroy(tj);
    return ok;
}

HttpReply textReply(const QByteArray& text, int status = 200) {
    return HttpReply(status, QByteArrayLiteral("text/plain; charset=utf-8"), text);
}

HttpReply statusReply(int status) { return textReply(QByteArray(), status); }

// The data goes to a ".part" file beside the target and takes the final name only when written, so
// a half-written file does not appear under a name that media() serves. A download already running
// keeps its descriptor on the old file and is not disturbed.
bool writeFileAtomically(const QString& path, const QByteArray& data) {
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (f.write(data) != data.size()) {
        f.remove();
        return false;
    }
    f.close();
    // QFile::rename() does not overwrite an existing file, so an older one has to go first. This
    // matters for snapshots, whose name is the same at every upload for a recording.
    QFile::remove(path);
    return f.rename(path);
}

// Decodes the query value: percent escapes first, then UTF-8, else GBK.
QString decodeParameter(const QByteArray& raw) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    // Stateless makes a sequence cut off at the end of the input count as an error. Otherwise the
    // decoder would keep it for a next call that never comes, and the GBK attempt would be
    // skipped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // UTF-8 is tried first because it is strict: GBK text rarely passes as valid UTF-8. The GBK
    // bytes C4 E3, for instance, fail here since E3 cannot follow C4, and decode below as 你. Plain
    // ASCII gives the same text either way.
    if (!utf8.hasError()) return text;
    QStringDecoder gbk("GBK");
    QString alt = gbk.decode(bytes);
    // When neither encoding fits, the UTF-8 result with its replacement characters is returned, so
    // the caller gets damaged text instead of an error.
    return gbk.hasError() ? text : alt;
}

}  // namespace

// Takes everything after the key to the end of the query, further '&' included, so JSON with an
// unescaped '&' arrives whole. The parameter must therefore come last. The input is still
// percent-encoded; decodeParameter() undoes that afterwards.
QByteArray parameterValue(const QByteArray& rawQuery) {
    static const QByteArray kKey = QByteArrayLiteral("parameter=");
    if (rawQuery.startsWith(kKey)) return rawQuery.mid(kKey.size());
    // Searching with the leading '&' keeps a longer key that merely ends in "parameter=" from
    // matching. In "a=1&parameter=x&y" the match is at 3, and 3 + 1 + 10 = 14 is where "x&y"
    // begins.
    const qsizetype at = rawQuery.indexOf(QByteArray('&' + kKey));
    if (at < 0) return {};
    return rawQuery.mid(at + 1 + kKey.size());
}

// The limits are read from config_, not from the config argument, which has already been moved
// from. The handler given to the front captures this, so the front must not outlive the service;
// front_ owns it.
HttpService::HttpService(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    HttpLimits limits;
    limits.maxBodyBytes = config_.maxUploadBytes;
    limits.maxConnections = config_.maxConnections;
    limits.maxConnectionsPerAddress = config_.maxConnectionsPerAddress;
    limits.idleTimeoutSeconds = config_.idleTimeoutSeconds;
    front_ = std::make_unique<HttpFront>(limits, [this](const HttpRequest& r) { return route(r); });
}

HttpService::~HttpService() = default;

quint16 HttpService::listen(const QHostAddress& address, quint16 port) {
    return front_->listen(address, port);
}

// The order of the tests decides who answers. The API, upload and media paths come first, so site_
// cannot take them over, while the built-in front page and room pages are fallbacks for what site_
// leaves unanswered.
HttpReply HttpService::route(const HttpRequest& request) {
    const QByteArray& path = request.path;
    // One path segment after a prefix, decoded.
    const auto argAfter = [&](const char* prefix, QString* arg) {
        if (!path.startsWith(prefix)) return false;
        const QByteArray rest = path.mid(qsizetype(std::strlen(prefix)));
        // The test for a slash runs on the encoded bytes, so "%2F" gets past it and becomes '/' in
        // arg. The handlers have to validate what they receive, as media() does with its name
        // pattern.
        if (rest.isEmpty() || rest.contains('/')) return false;
        *arg = QString::fromUtf8(QByteArray::fromPercentEncoding(rest));
        return true;
    };
    QString arg;
    if (path == kApiPath) return api(request);
    if (path == kCoverUploadPath) return coverUpload(request);
    if (path == kSnapshotUploadPath) return snapshotUpload(request);
    if (argAfter(kMediaPath, &arg)) return media(arg, request);
    // Without a site, or when serve() returns no reply, control falls through to the built-in
    // pages.
    if (site_)
        if (auto reply = site_->serve(request)) return std::move(*reply);
    if (path == "/") return sitePage(request);
    if (argAfter(kRoomPagePath, &arg)) return roomPage(arg);
    return statusReply(404);
}

// The name is appended without percent encoding. The names media() accepts consist of letters,
// digits, underscores and one dot, none of which need it.
QString HttpService::mediaUrl(const QString& fileName) const {
    return publicBase_ + QString::fromLatin1(kMediaPath) + fileName;
}

// The command comes from the query alone; the method and body are not looked at. The text is
// turned back into UTF-8 because the JSON parser expects that, even if the client sent GBK.
HttpReply HttpService::api(const HttpRequest& request) {
    const QByteArray json = decodeParameter(parameterValue(request.rawQuery)).toUtf8();
    return HttpReply(200, QByteArrayLiteral("application/json"), asciiJson(handleCommand(json)));
}

QJsonObject HttpService::handleCommand(const QByteArray& jsonText) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText, &error);
    // An array is valid JSON too, hence the separate test for an object. A request without the
    // parameter gives empty text, which is a parse error and ends here as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return badRequest(QStringLiteral("不是JSON对象"));
    const QJsonObject req = doc.object();
    QString tag;
    if (!textMember(req, "Tag", &tag)) return badRequest(QStringLiteral("缺少Tag"));
    if (tag == QLatin1String("RecordRankInfo")) return cmdRankInfo();
    if (tag == QLatin1String("ChannelInfo")) return cmdChannelInfo();
    if (tag == QLatin1String("BlogInfo")) return cmdBlogInfo(req);
    if (tag == QLatin1String("GetVideoByorder")) return cmdVideoList(req, false);
    if (tag == QLatin1String("GetVideoBychannel")) return cmdVideoList(req, true);
    if (tag == QLatin1String("GetHistoryVideo")) return cmdHistory(req);
    if (tag == QLatin1String("UpdateHistoryVideo")) return cmdUpdateHistory(req);
    if (tag == QLatin1String("RecordInfoNew")) return cmdRecordInfo(req);
    if (tag == QLatin1String("ShowUserInfo")) return cmdShowUserInfo(req);
    return badRequest(QStringLiteral("未知的Tag"));
}

// Without full, an entry holds just the path, the id and the public mark.
QJsonObject HttpService::videoEntry(const VideoRecord& v, bool full) const {
    QJsonObject o{
        {QStringLiteral("path"), mediaUrl(v.file)},
        {QStringLiteral("id"), static_cast<qint64>(v.id)},
        {QStringLiteral("public"), v.isPublic ? 1 : 0},
    };
    if (full) {
        o.insert(QStringLiteral("uptime"), v.uptime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        o.insert(QStringLiteral("roomid"), static_cast<qint64>(v.owner));
        o.insert(QStringLiteral("nick"), v.ownerNick);
        // A video that never got a title is sent as null, which keeps it apart from one whose
        // title is an empty string.
        o.insert(QStringLiteral("video_title"), v.hasTitle ? QJsonValue(v.title) : QJsonValue());
    }
    return o;
}

QJsonObject HttpService::cmdRankInfo() {
    QJsonArray list;
    const auto rankings = config_.store->rankings();
    for (const NamedEntry& e : rankings)
        list.append(QJsonObject{{QStringLiteral("rank_order"), e.name},
                                {QStringLiteral("id"), static_cast<qint64>(e.id)}});
    // Count is the length of the list sent here, unlike in cmdVideoList().
    return QJsonObject{{QStringLiteral("Flag"), kFlagOk},
                       {QStringLiteral("Count"), list.size()},
                       {QStringLiteral("Rank_order"), list}};
}

QJsonObject HttpService::cmdChannelInfo() {
    QJsonArray list;
    const auto channels = config_.store->channels();
    for (const NamedEntry& e : channels)
        list.append(QJsonObject{{QStringLiteral("name"), e.name},
                                {QStringLiteral("auto_id"), static_cast<qint64>(e.id)}});
    return QJsonObject{{QStringLiteral("Flag"), kFlagOk},
                       {QStringLiteral("Count"), list.size()},
                       {QStringLiteral("ChannelInfo"), list}};
}

QJsonObject HttpService::cmdBlogInfo(const QJsonObject& req) {
    quint32 uin = 0;
    if (!userIdMember(req, "uin", &uin)) return badRequest(QStringLiteral("uin"));
    if (!config_.store->user(uin)) return refusal(kFlagNotFound, QStringLiteral("用户不存在"));
    return QJsonObject{
        {QStringLiteral("Flag"), kFlagOk},
        {QStringLiteral("Result"),
         QJsonObject{{QStringLiteral("video_num"), config_.store->videoCount(uin)},
                     {QStringLiteral("uin"), QString::number(uin)}}}};
}

// Serves two tags that differ only in the name of the id member and in the store calls used.
QJsonObject HttpService::cmdVideoList(const QJsonObject& req, bool byChannel) {
    const char* idKey = byChannel ? "channel_id" : "order_id";
    qint64 id = 0, page = 0, perPage = 0;
    if (!intMember(req, idKey, 0, 0xFFFFFFFFll, &id)) return badRequest(QLatin1String(idKey));
    if (!intMember(req, "current_page", 1, kMaxPage, &page))
        return badRequest(QStringLiteral("current_page"));
    if (!intMember(req, "perpage", 1, kMaxPerPage, &perPage))
        return badRequest(QStringLiteral("perpage"));
    // Nothing is lost in this cast, since intMember() has limited the id to 0 through 0xFFFFFFFF.
    const auto uid = static_cast<quint32>(id);
    // Checked before the query so that an unknown id is answered with "not found" and not with an
    // empty list, which is the normal answer for a known id without videos.
    if (byChannel ? !config_.store->hasChannel(uid) : !config_.store->hasRanking(uid))
        return refusal(kFlagNotFound, byChannel ? QStringLiteral("频道不存在")
                                                : QStringLiteral("排行不存在"));
    int total = 0;
    const auto videos =
        byChannel ? config_.store->videosByChannel(uid, int(page), int(perPage), &total)
                  : config_.store->videosByRanking(uid, int(page), int(perPage), &total);
    QJsonArray list;
    for (const VideoRecord& v : videos) list.append(videoEntry(v, true));
    // Count is the figure the store puts into total, not the number of entries on this page.
    return QJsonObject{{QStringLiteral("Flag"), kFlagOk},
                       {QStringLiteral("Count"), total},
                       {QStringLiteral("VideoList"), list}};
}

// Entries sit directly beside Flag under the keys "0", "1" and so on, not in an array. The
// numbering starts at 0 on every page, and a page without videos gives a reply with Flag alone.
QJsonObject HttpService::cmdHistory(const QJsonObject& req) {
    quint32 roomid = 0;
    qint64 page = 0;
    if (!userIdMember(req, "roomid", &roomid)) return badRequest(QStringLiteral("roomid"));
    if (!intMember(req, "page", 1, kMaxPage, &page)) return badRequest(QStringLiteral("page"));
    if (!config_.store->user(roomid)) return refusal(kFlagNotFound, QStringLiteral("用户不存在"));
    const auto videos = config_.store->videosOfOwner(roomid, int(page), kHistoryPerPage);
    QJsonObject reply{{QStringLiteral("Flag"), kFlagOk}};
    for (int i = 0; i < videos.size(); ++i)
        reply.insert(QString::number(i), videoEntry(videos[i], true));
    return reply;
}

// Action 0 makes a video private, 1 makes it public and 2 deletes it. The session check proves who
// is asking; whether the video belongs to that user is decided in the store, which gets uin with
// the change and may answer NotOwner.
QJsonObject HttpService::cmdUpdateHistory(const QJsonObject& req) {
    quint32 uin = 0;
    qint64 videoId = 0, action = 0;
    QString key;
    if (!userIdMember(req, "uin", &uin)) return badRequest(QStringLiteral("uin"));
    if (!intMember(req, "videoid", 1, 0xFFFFFFFFll, &videoId))
        return badRequest(QStringLiteral("videoid"));
    if (!textMember(req, "Sessionkey", &key)) return badRequest(QStringLiteral("Sessionkey"));
    if (!intMember(req, "action", 0, 2, &action)) return badRequest(QStringLiteral("action"));
    if (!config_.sessions->check(uin, key))
        return refusal(kFlagBadSession, QStringLiteral("会话已失效,请重新登录"));
    const auto id = static_cast<quint32>(videoId);
    if (action == 2) {
        QStringList files;
        // The store drops the video first and reports the file names that went with it. If it
        // refuses, no file has been touched.
        const ChangeResult r = config_.store->deleteVideo(uin, id, &files);
        if (r != ChangeResult::Ok) return changeRefusal(r);
        // The names come from the store, which holds only names the server made.
        for (const QString& name : files) {
            // A name the store does not list is skipped. For the others the entry is removed even
            // if the file was already gone from disk, because the result of QFile::remove() is not
            // used.
            if (config_.store->file(name)) {
                QFile::remove(QDir(config_.mediaDir).filePath(name));
                config_.store->removeFile(name);
            }
        }
        return QJsonObject{{QStringLiteral("Flag"), kFlagOk}};
    }
    // Action 2 has returned above and intMember() allows nothing over 2, so only 0 and 1 get here.
    const ChangeResult r = config_.store->setVideoPublic(uin, id, action == 1);
    if (r != ChangeResult::Ok) return changeRefusal(r);
    return QJsonObject{{QStringLiteral("Flag"), kFlagOk}};
}

// Sets the title of a video that is named by its file, not by its id. An empty title is accepted.
QJsonObject HttpService::cmdRecordInfo(const QJsonObject& req) {
    quint32 uin = 0;
    QString videoName, key, title;
    if (!textMember(req, "videoname", &videoName)) return badRequest(QStringLiteral("videoname"));
    if (!userIdMember(req, "uin", &uin)) return badRequest(QStringLiteral("uin"));
    if (!textMember(req, "sessionkey", &key)) return badRequest(QStringLiteral("sessionkey"));
    if (!textMember(req, "title", &title)) return badRequest(QStringLiteral("title"));
    // The length counts UTF-16 units, so 100 Chinese characters just fit, while an emoji outside
    // the basic plane uses two.
    if (title.size() > kMaxTitleLength) return badRequest(QStringLiteral("title"));
    if (!config_.sessions->check(uin, key))
        return refusal(kFlagBadSession, QStringLiteral("会话已失效,请重新登录"));
    // An empty name is a well-formed request with no recording behind it, so it gets "not found"
    // instead of "bad request", and only after the session has been checked.
    if (videoName.isEmpty()) return refusal(kFlagNotFound, QStringLiteral("没有录像"));
    const ChangeResult r = config_.store->setVideoTitle(uin, videoName, title);
    if (r != ChangeResult::Ok) return changeRefusal(r);
    return QJsonObject{{QStringLiteral("Flag"), kFlagOk}};
}

QJsonObject HttpService::cmdShowUserInfo(const QJsonObject& req) {
    quint32 id = 0;
    if (!userIdMember(req, "user_id", &id)) return badRequest(QStringLiteral("user_id"));
    const auto u = config_.store->user(id);
    if (!u) return refusal(kFlagNotFound, QStringLiteral("用户不存在"));
    return QJsonObject{
        {QStringLiteral("Flag"), kFlagOk},     {QStringLiteral("user_id"), QString::number(id)},
        {QStringLiteral("nick"), u->nick},     {QStringLiteral("age"), u->age},
        {QStringLiteral("country"), u->country}, {QStringLiteral("province"), u->province},
        {QStringLiteral("city"), u->city},     {QStringLiteral("email"), u->email},
        {QStringLiteral("tel"), u->tel},       {QStringLiteral("address"), u->address},
        {QStringLiteral("qq"), u->qq},         {QStringLiteral("blog"), u->blog},
        {QStringLiteral("homepage"), u->homepage},
    };
}

// "null" is the upload protocol's answer for "nothing stored".
HttpReply HttpService::coverUpload(const HttpRequest& request) {
    // Failures carry the body "null" whatever the status. A wrong method or size also shows in the
    // status, while the refusals further down go out with 200, so the body is what tells success
    // from failure.
    if (request.method != "POST") return textReply(QByteArrayLiteral("null"), 405);
    const QByteArray& body = request.body;
    if (body.size() > config_.maxUploadBytes) return textReply(QByteArrayLiteral("null"), 413);
    quint32 uid = 0;
    const QString param = decodeParameter(parameterValue(request.rawQuery));
    // The tests run from cheap to costly: the picture is decoded only once the user is known to
    // exist.
    if (!parseUserId(param, &uid) || !config_.store->user(uid) || !isJpeg(body))
        return textReply(QByteArrayLiteral("null"));
    // The upload names its user without proof, so each user's uploaded covers are few: the
    // oldest that is not the room's cover makes way for a new one.
    QStringList covers = config_.store->filesOf(uid, QStringLiteral("cover"));
    // The cover in use is neither counted nor deleted, so uploading new ones does not take the
    // picture off the room page.
    covers.removeAll(config_.store->room(uid).cover);
    // Leaves room for one more and relies on filesOf() listing the oldest first. With 4 covers
    // only i = 0 passes (0 + 4 <= 4), so 3 stay and the new one makes 4. With 6, the first three
    // go.
    for (qsizetype i = 0; i + kMaxCoversPerUser <= covers.size(); ++i) {
        QFile::remove(QDir(config_.mediaDir).filePath(covers[i]));
        config_.store->removeFile(covers[i]);
    }
    // The random part gives each upload its own name, so it does not overwrite a cover the room
    // may be using.
    const QString name = QStringLiteral("cover_%1_%2.jpg").arg(uid).arg(randomToken(12));
    // The file is written before it is registered, so the store does not list a name whose write
    // failed.
    if (!writeFileAtomically(QDir(config_.mediaDir).filePath(name), body) ||
        !config_.store->addFile(name, QStringLiteral("cover"), uid))
        return textReply(QByteArrayLiteral("null"));
    return textReply(name.toLatin1());
}

HttpReply HttpService::snapshotUpload(const HttpRequest& request) {
    if (request.method != "POST") return textReply(QByteArrayLiteral("null"), 405);
    const QByteArray& body = request.body;
    if (body.size() > config_.maxUploadBytes) return textReply(QByteArrayLiteral("null"), 413);
    const QString param = decodeParameter(parameterValue(request.rawQuery));
    // Checked before takeSnapshot(), so a bad picture never reaches the recordings.
    if (!isJpeg(body)) return textReply(QByteArrayLiteral("null"));
    const auto owner = config_.recordings->takeSnapshot(param);
    if (!owner) return textReply(QByteArrayLiteral("null"));
    // The recording name was generated by the live server; it is only used after it was
    // found among the running or recent recordings.
    const auto video = config_.store->videoByFile(param);
    if (!video) return textReply(QByteArrayLiteral("null"));
    // Swaps the four characters of the extension: "abc.flv" gives "abc.jpg". videoListHtml()
    // derives the thumbnail name in the same way, so both must change together.
    const QString name = video->file.left(video->file.size() - 4) + QStringLiteral(".jpg");
    if (!writeFileAtomically(QDir(config_.mediaDir).filePath(name), body) ||
        !config_.store->addFile(name, QStringLiteral("snapshot"), *owner))
        return textReply(QByteArrayLiteral("null"));
    return textReply(name.toLatin1());
}

// Replies with the whole file or with a single byte range. The name must fit the pattern and also
// be known to the store; either test failing gives the same 404 as a file missing on disk.
HttpReply HttpService::media(const QString& name, const HttpRequest& request) {
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_]{1,120}\\.(flv|jpg)$"));
    if (request.method != "GET" && request.method != "HEAD") return statusReply(405);
    if (!kName.match(name).hasMatch()) return statusReply(404);
    const auto stored = config_.store->file(name);
    if (!stored) return statusReply(404);
    const QByteArray path = QFile::encodeName(QDir(config_.mediaDir).filePath(stored->name));
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return statusReply(404);
    // Seeking to the end yields the size but leaves the file position there, so the reply has to
    // state its offset explicitly.
    const qint64 size = ::lseek(fd, 0, SEEK_END);
    const QByteArray mime = stored->name.endsWith(QLatin1String(".flv"))
                                ? QByteArrayLiteral("video/x-flv")
                                : QByteArrayLiteral("image/jpeg");

    // Both ends are inclusive, as in the Range header. For a file of 1000 bytes they start as 0
    // and 999.
    qint64 first = 0, last = size - 1;
    bool partial = false;
    const QByteArray range = request.header("range").trimmed();
    if (!range.isEmpty()) {
        static const QRegularExpression kRange(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
        const auto m = kRange.match(QString::fromLatin1(range));
        // "bytes=-" fits the pattern but names no range, so it is refused. A list of several
        // ranges does not fit the pattern and ends in 416 too.
        bool ok = m.hasMatch() && !(m.capturedView(1).isEmpty() && m.capturedView(2).isEmpty());
        if (ok) {
            if (m.capturedView(1).isEmpty()) {  // the last N bytes
                const qint64 n = m.capturedView(2).toLongLong(&ok);
                // For 1000 bytes, "bytes=-200" gives first = 800 and leaves last at 999. Asking
                // for more than the file holds gives all of it; asking for the last 0 bytes is
                // refused.
                if (ok && n > 0) first = std::max<qint64>(0, size - n);
                else ok = false;
            } else {
                first = m.capturedView(1).toLongLong(&ok);
                if (ok && !m.capturedView(2).isEmpty()) {
                    // An end past the file is cut back: "bytes=900-2000" of 1000 bytes becomes 900
                    // to 999. With no end given, as in "bytes=900-", last keeps its starting
                    // value. A number too large for 64 bits clears ok.
                    last = std::min(size - 1, m.capturedView(2).toLongLong(&ok));
                    if (ok && last < first) ok = false;
                }
            }
        }
        // The second test catches a start beyond the end, and every range on an empty file. The
        // descriptor is closed here because this reply does not carry it.
        if (!ok || first >= size) {
            ::close(fd);
            HttpReply r = statusReply(416);
            r.addHeader(QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(size));
            return r;
        }
        partial = true;
    }
    // Counting only deliveries that start at byte 0 keeps a player that seeks or resumes from
    // adding a view with each further range.
    if (stored->kind == QLatin1String("video") && first == 0) config_.store->countView(stored->name);

    // The file goes out from its descriptor: nothing of it is held in memory here.
    HttpReply r(partial ? 206 : 200, mime, QByteArray());
    // From here the descriptor travels with the reply, and this method no longer closes it.
    r.fileDescriptor = fd;
    r.fileOffset = first;
    // "bytes=900-2000" of 1000 bytes gives 999 - 900 + 1 = 100. The guard also covers a failed
    // lseek(), where size is -1 and the formula would give -1.
    r.fileLength = size > 0 ? last - first + 1 : 0;
    r.addHeader(QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes"));
    if (partial)
        r.addHeader(QByteArrayLiteral("Content-Range"),
                    "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                        QByteArray::number(size));
    return r;
}

namespace {

// Leaves the body element open; callers append their content and the closing tags. The title is
// escaped here, so it must be passed in plain.
QString pageHead(const QString& title) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title.toHtmlEscaped() +
           QStringLiteral("</title><style>body{font-family:sans-serif;margin:2em}li{margin:.5em 0}"
                          "img{width:160px;vertical-align:middle;margin-right:1em}</style></head><body>");
}

HttpReply htmlReply(const QString& html, int status = 200) {
    return HttpReply(status, QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8());
}

}  // namespace

QString HttpService::videoListHtml(const QList<VideoRecord>& videos) const {
    QString html = QStringLiteral("<ul>");
    for (const VideoRecord& v : videos) {
        const QString cover = v.file.left(v.file.size() - 4) + QStringLiteral(".jpg");
        // Passing all five values to one arg() call replaces the markers in a single pass, so a
        // title that contains "%4" stays as typed. Chained calls would substitute inside the
        // inserted text.
        html += QStringLiteral("<li><a href=\"%1\"><img src=\"%2\" alt=\"\">%3</a> %4 · %5</li>")
                    .arg(mediaUrl(v.file).toHtmlEscaped(), mediaUrl(cover).toHtmlEscaped(),
                         (v.hasTitle && !v.title.isEmpty() ? v.title : QStringLiteral("(无标题)")).toHtmlEscaped(),
                         v.ownerNick.toHtmlEscaped(),
                         v.uptime.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    }
    return html + QStringLiteral("</ul>");
}

HttpReply HttpService::sitePage(const HttpRequest& request) {
    // The room search of the front page: "/?room=<id>" leads to that room's page.
    const QString room = QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded);
    quint32 id = 0;
    if (!room.isEmpty()) {
        // Text that is not an id goes to the room page's own handling without a redirect.
        if (!parseUserId(room, &id)) return roomPage(QString());
        // The target is built from the parsed number and not from the typed text, so only digits
        // follow the path prefix in the header.
        HttpReply r = statusReply(302);
        r.addHeader(QByteArrayLiteral("Location"),
                    QByteArray(kRoomPagePath) + QByteArray::number(id));
        return r;
    }
    int total = 0;
    const QList<NamedEntry> rankings = config_.store->rankings();
    // The front page shows the first ten videos of the first ranking. The test for an empty list
    // is required, because first() must not be called on one.
    const QList<VideoRecord> recent =
        rankings.isEmpty() ? QList<VideoRecord>()
                           : config_.store->videosByRanking(rankings.first().id, 1, 10, &total);
    QString html = pageHead(QStringLiteral("Vexilon"));
    html += QStringLiteral("<h1>Vexilon</h1><form action=\"/\" method=\"get\">"
                           "搜索房间id: <input name=\"room\" inputmode=\"numeric\"> "
                           "<button>进入</button></form><h2>最新视频</h2>");
    html += videoListHtml(recent);
    return htmlReply(html + QStringLiteral("</body></html>"));
}

HttpReply HttpService::roomPage(const QString& room) {
    quint32 id = 0;
    // A malformed id and an unknown user both end as nullopt and get the same 404 page.
    const auto owner = parseUserId(room, &id) ? config_.store->user(id) : std::nullopt;
    if (!owner)
        return htmlReply(pageHead(QStringLiteral("Vexilon")) + QStringLiteral("<p>房间不存在</p></body></html>"),
                         404);
    const Store::RoomRecord r = config_.store->room(id);
    // A room without a title goes by its owner's nick, in the page title and in the heading alike.
    const QString title = r.title.isEmpty() ? owner->nick : r.title;
    QString html = pageHead(title);
    if (!r.cover.isEmpty()) html += QStringLiteral("<img src=\"%1\" alt=\"\">").arg(mediaUrl(r.cover).toHtmlEscaped());
    html += QStringLiteral("<h1>%1</h1><p>%2</p><p>主播: %3 (房间id %4)</p><h2>视频</h2>")
                .arg(title.toHtmlEscaped(), r.describe.toHtmlEscaped(), owner->nick.toHtmlEscaped())
                .arg(id);
    QList<VideoRecord> publicVideos;
    const QList<VideoRecord> all = config_.store->videosOfOwner(id, 1, 50);
    // Private videos are left out after the fetch, so they use up places among the 50 requested
    // and the page may list fewer.
    for (const VideoRecord& v : all)
        if (v.isPublic) publicVideos.append(v);
    html += videoListHtml(publicVideos);
    return htmlReply(html + QStringLiteral("</body></html>"));
}

}  // namespace vexilon::devserver
