/*
 * Builds web API addresses, posts commands and uploads, and turns each reply into one outcome. A
 * command travels in the query through commandUrl, an upload in the body, and both go through
 * start, which posts and leaves the rest to onReplyFinished. There the decoded text passes through
 * classifyReply for commands only, then reaches the finished signal and the handler. The network
 * manager and the overrides for hosts and time-out are shared by the whole process; a request
 * takes them up when it is made, so later changes leave it alone.
 */
#include <vexilon/webapi/webrequest.h>

#include <vexilon/core/msgconverinstance.h>
#include <vexilon_config.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <limits>

namespace vexilon::webapi {

namespace {

QString& webHostOverride() {
    static QString host;
    return host;
}
QString& uploadHostOverride() {
    static QString host;
    return host;
}
int& timeoutOverride() {
    static int ms = 0;
    return ms;
}

QString webHost() {
    return webHostOverride().isEmpty() ? QString::fromUtf8(config::kWebHost) : webHostOverride();
}
QString uploadHost() {
    return uploadHostOverride().isEmpty() ? QString::fromUtf8(config::kUploadHost)
                                          : uploadHostOverride();
}

// Largest double below which every whole number is exact.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

}  // namespace

// ---- Members ------------------------------------------------------------------------

bool isSuccessFlag(const QJsonValue& flag) {
    if (flag.isDouble()) return flag.toDouble() == 100.0;
    if (flag.isString()) {
        bool ok = false;
        const qlonglong n = flag.toString().trimmed().toLongLong(&ok);
        // The string has to be a whole integer: " 100 " passes after trimming, "100.0" does not.
        return ok && n == 100;
    }
    return false;
}

double readNumber(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::trunc(d) : 0.0;
    }
    if (v.isString()) {
        bool ok = false;
        // Strings go through an integer parse, so "12.7" reads as 0 while the JSON number 12.7
        // reads as 12.
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        return ok ? static_cast<double>(n) : 0.0;
    }
    return 0.0;
}

quint32 readUInt(const QJsonValue& v) {
    const double d = readNumber(v);
    // The range is checked before the cast, because converting a double outside quint32 is
    // undefined; 4294967296 therefore reads as 0 and does not wrap.
    if (d < 0 || d > static_cast<double>(std::numeric_limits<quint32>::max())) return 0;
    return static_cast<quint32>(d);
}

QString readText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are printed through qint64 because the 'g' format may switch to an
        // exponent, which would spoil an identifier such as 1000000. The limit also keeps the cast
        // within range; fractions and larger values take the shortest form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < kExactLimit)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return {};
}

QString WebReply::coverName() const {
    if (text == QLatin1String("null")) return {};
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
    const QString name = text.left(end);
    // "null" followed by blanks is the same answer, not a cover called "null".
    if (name == QLatin1String("null")) return {};
    return name;
}

WebReply classifyReply(const QString& body) {
    WebReply reply;
    reply.text = body;
    if (body.isEmpty()) {
        reply.outcome = Outcome::Empty;
        return reply;
    }
    // QJsonDocument reads only arrays and objects at the top; wrapping the body in an array
    // reads any JSON value, and a body that is one value gives exactly one element.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray("[" + body.toUtf8() + "]"), &error);
    // The size test rejects what the added brackets would let through: a body of "1,2" parses as
    // two elements, and one of blanks only as none. Both end Lost with the value left null, though
    // the text is kept.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        reply.outcome = Outcome::Lost;
        return reply;
    }
    reply.value = doc.array().at(0);
    reply.outcome = reply.value.isObject() && isSuccessFlag(reply.value.toObject().value(
                                                  QLatin1String("Flag")))
                        ? Outcome::Success
                        : Outcome::Refused;
    return reply;
}

VideoEntry VideoEntry::fromJson(const QJsonValue& entry) {
    // toObject gives an empty object for an entry of another type, so such an entry yields empty
    // texts and zeros.
    const QJsonObject o = entry.toObject();
    VideoEntry v;
    v.path = readText(o.value(QLatin1String("path")));
    v.id = readUInt(o.value(QLatin1String("id")));
    v.uptime = readText(o.value(QLatin1String("uptime")));
    v.roomid = readUInt(o.value(QLatin1String("roomid")));
    v.nick = readText(o.value(QLatin1String("nick")));
    v.videoTitle = readText(o.value(QLatin1String("video_title")));
    v.isPublic = readUInt(o.value(QLatin1String("public")));
    return v;
}

QString VideoEntry::coverUrl() const { return coverUrlOf(path); }

QString coverUrlOf(const QString& videoUrl) {
    if (videoUrl.isEmpty()) return {};
    // "a/b.flv" becomes "a/b.jpg". chopped must not be asked for more than the length, hence the
    // minimum: "abc" gives just ".jpg".
    return videoUrl.chopped(std::min<qsizetype>(4, videoUrl.size())) + QStringLiteral(".jpg");
}

// ---- Addresses ----------------------------------------------------------------------

QString jsonUrl() {
    return QStringLiteral("http://") + webHost() +
           QStringLiteral("/podcast/api/podcast/podcast_api.php?parameter=");
}

QString coverUploadUrl(quint32 userId) {
    return QStringLiteral("http://") + uploadHost() + QStringLiteral("/Mobile/upload.php?parameter=") +
           QString::number(userId);
}

QUrl commandUrl(const QString& base, const QJsonObject& command) {
    const QByteArray json = QJsonDocument(command).toJson(QJsonDocument::Compact);
    // Unreserved characters, ":" and "," stay; everything else is escaped, so that the
    // server's one decoding gives back `json` exactly ("%", "#", "&" or "+" in a title too).
    const QByteArray value = json.toPercentEncoding(QByteArrayLiteral(":,"));
    // The value is already escaped, so the address is parsed as encoded text; escaping it again
    // would turn "%22" into "%2522".
    return QUrl::fromEncoded(base.toUtf8() + value, QUrl::TolerantMode);
}

void setHosts(const QString& webHost, const QString& uploadHost) {
    webHostOverride() = webHost;
    uploadHostOverride() = uploadHost;
}

void setHostsForTesting(const QString& webHost, const QString& uploadHost) { setHosts(webHost, uploadHost); }

// Zero stands for no override, which is how transferTimeoutMs reads it.
void setTransferTimeoutForTesting(int ms) { timeoutOverride() = ms > 0 ? ms : 0; }

int transferTimeoutMs() {
    return timeoutOverride() > 0 ? timeoutOverride() : config::kWebTimeoutMs;
}

// ---- Requests -----------------------------------------------------------------------

QNetworkAccessManager* WebRequest::network() {
    // The manager is a child of the application object and dies with it. The QPointer then turns
    // null, so a later call under a new application object creates another instead of returning a
    // dangling pointer.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

WebRequest::WebRequest(QObject* owner, Handler handler)
    : QObject(owner), handler_(std::move(handler)) {
    Q_ASSERT(owner);
}

WebRequest::~WebRequest() {
    // onReplyFinished clears reply_, so it is still set here only when the request dies before its
    // outcome was handled.
    if (reply_) {
        // The owner went first: the exchange finishes on its own and cleans up after
        // itself, without reaching this request.
        QNetworkReply* reply = reply_;
        QObject::disconnect(reply, nullptr, this, nullptr);
        // A reply that has already finished will not signal again, so waiting for the signal would
        // leave it undeleted.
        if (reply->isFinished())
            reply->deleteLater();
        else
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
}

WebRequest* WebRequest::send(const QJsonObject& command, QObject* owner, Handler handler) {
    return send(jsonUrl(), command, owner, std::move(handler));
}

WebRequest* WebRequest::send(const QString& base, const QJsonObject& command, QObject* owner,
                             Handler handler) {
    auto* request = new WebRequest(owner, std::move(handler));
    request->command_ = command;
    request->start(commandUrl(base, command), QByteArray());
    return request;
}

WebRequest* WebRequest::upload(const QUrl& url, const QByteArray& body, QObject* owner,
                               Handler handler) {
    auto* request = new WebRequest(owner, std::move(handler));
    // Set before start because onReplyFinished uses it to decide whether the answer is parsed as
    // JSON.
    request->upload_ = true;
    request->start(url, body);
    return request;
}

WebRequest* WebRequest::uploadCover(quint32 userId, const QByteArray& jpeg, QObject* owner,
                                    Handler handler) {
    return upload(QUrl(coverUploadUrl(userId)), jpeg, owner, std::move(handler));
}

void WebRequest::start(const QUrl& url, const QByteArray& body) {
    url_ = url;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setTransferTimeout(transferTimeoutMs());
    reply_ = network()->post(request, body);
    // With this request as the receiver, Qt drops the connection when the request is destroyed.
    connect(reply_, &QNetworkReply::finished, this, &WebRequest::onReplyFinished);
}

void WebRequest::onReplyFinished() {
    QNetworkReply* reply = reply_;
    // Together with clearing reply_ below, this lets the outcome be delivered once at most.
    if (!reply || finished_) return;
    finished_ = true;
    // Finished before the caller acts: detached from its reply and on its way out.
    reply_ = nullptr;
    QObject::disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    // Deletion is deferred to the event loop, so members can still be used below unless a slot
    // destroys the owner directly.
    deleteLater();

    WebReply result;
    // Qt also reports HTTP error statuses such as 404 as errors, so those end Lost even when a
    // body came with them.
    const bool answered = reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    const QString text = core::CodePage::decode(body);
    if (!answered) {
        result.outcome = Outcome::Lost;
        result.text = text;
        result.error = reply->errorString();
    } else if (upload_) {
        // The text is not judged here: an upload answered with "null" is still a Success, and
        // coverName is what turns it into an empty name.
        result.outcome = Outcome::Success;
        result.text = text;
    } else {
        result = classifyReply(text);
    }

    // The handler is moved to a local so that the running closure outlives this request if the
    // handler itself deletes the owner.
    Handler handler = std::move(handler_);
    const QPointer<WebRequest> self(this);
    emit finished(result);
    // A slot connected to finished may have deleted the owner, and this request with it. The
    // handler's captures could then be dangling, so it is skipped once self is null.
    if (self && handler) handler(result);
}

}  // namespace vexilon::webapi
