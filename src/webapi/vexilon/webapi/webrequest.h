#pragma once
// The web API client: one request type for every command and upload of the application.
//
// A command is a JSON object whose "Tag" names it. It travels as the value of the query key
// "parameter" of an HTTP POST (Content-Type application/octet-stream, empty body); the
// reply body is read as GBK or UTF-8 by the process-wide code page (core::CodePage) and
// ends the request in exactly one outcome:
//   Lost     no HTTP answer (network failure, time-out, HTTP error status) or not JSON;
//   Empty    an empty body;
//   Refused  JSON that is not an object, or an object whose "Flag" is not 100;
//   Success  "Flag" 100 (number or decimal string); reply.object() holds the members.
//
// A request belongs to an owner QObject (a panel's controller, a list row). If the owner
// goes first, the request goes with it: its handler never runs and nothing it captured is
// touched; the HTTP exchange itself is left to finish on its own (a delete that reached the
// server is not taken back). Requests are independent: any number may be outstanding, and
// each outcome goes to the request that caused it, in whatever order replies arrive.
//
//   WebRequest::send({{"Tag", "BlogInfo"}, {"uin", QString::number(userId)}}, this,
//                    [this](const WebReply& r) {
//                        if (r.outcome == Outcome::Success)
//                            showCount(readUInt(r.object()["Result"].toObject()["video_num"]));
//                    });
//
//   // The cover picture; r.coverName() is the stored cover's name, empty when none.
//   WebRequest::uploadCover(userId, jpegBytes, this, [](const WebReply& r) {
//       if (r.outcome == Outcome::Success && !r.coverName().isEmpty())
//           ChatClass::getInstance()->setCover(r.coverName());
//   });
//
// Everything runs on the UI thread. Every request and upload has a transfer time-out
// (build setting VEXILON_WEB_TIMEOUT_MS): one that moves no bytes for that long ends Lost.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vexilon::webapi {

enum class Outcome { Lost, Empty, Refused, Success };

struct WebReply {
    Outcome outcome = Outcome::Lost;
    // The body as text (decoded by the code page); also for Lost when a body came.
    QString text;
    // The parsed body: an object for Success, any JSON value for Refused, null otherwise.
    QJsonValue value;
    // Lost without an HTTP answer that could be used: the network's reason (for logs).
    QString error;

    QJsonObject object() const { return value.toObject(); }
    // A member of the reply object (undefined when absent or not an object).
    QJsonValue member(QLatin1StringView key) const { return object().value(key); }

    // The cover upload's answer: the stored cover's name, which is the text with its
    // trailing spaces cut; empty when the upload stored nothing ("null", or no name at all).
    QString coverName() const;
};

// ---- Reading members: tolerant of how the server writes them --------------------------
// "Flag" is 100: the JSON number 100 or a string holding 100.
bool isSuccessFlag(const QJsonValue& flag);
// A numeric member: a JSON number (fraction dropped) or a string holding a decimal integer.
// Absent, null, negative, out of range or anything else reads as 0.
quint32 readUInt(const QJsonValue& v);
// The same for identifiers carried as 64-bit floating point numbers (whole numbers).
double readNumber(const QJsonValue& v);
// A text member; a number is taken as its decimal text. Absent, null and anything else
// read as empty text.
QString readText(const QJsonValue& v);

// The outcome of a reply body (already decoded to text), by the rules above.
WebReply classifyReply(const QString& body);

// The stored video entry of the web API's listings.
struct VideoEntry {
    QString path;        // the video's full address, opened unchanged by the player
    quint32 id = 0;
    QString uptime;
    quint32 roomid = 0;  // the owner's user ID
    QString nick;
    QString videoTitle;  // empty when null or absent
    quint32 isPublic = 0;

    static VideoEntry fromJson(const QJsonValue& entry);
    QString coverUrl() const;
};
// The cover picture of a stored video: its address less the last four characters, then
// ".jpg". Empty for an empty address.
QString coverUrlOf(const QString& videoUrl);

// ---- Addresses -----------------------------------------------------------------------
// "http://" + web host + "/podcast/api/podcast/podcast_api.php?parameter=".
QString jsonUrl();
// "http://" + upload host + "/Mobile/upload.php?parameter=" + the user ID.
QString coverUploadUrl(quint32 userId);
// The address of a command: `base` followed by the command's JSON text, with the characters
// that would change the address's meaning ("%", "#", "&", "+", blanks, non-ASCII as UTF-8)
// percent-encoded so that the server reads back exactly that JSON text.
QUrl commandUrl(const QString& base, const QJsonObject& command);

// Test hooks: other hosts (host:port) for the web API and the upload service, and another
// transfer time-out. An empty host or a time-out <= 0 goes back to the build setting.
void setHostsForTesting(const QString& webHost, const QString& uploadHost);
// The web API's and the upload service's "host:port" for this run (another back end's);
// empty texts go back to the built-in hosts.
void setHosts(const QString& webHost, const QString& uploadHost);
void setTransferTimeoutForTesting(int ms);
int transferTimeoutMs();

class WebRequest : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const WebReply&)>;

    // Sends a web API command to jsonUrl() (or to `base`, a base address ending in
    // "?parameter="). The request is a child of `owner`, which must not be null.
    static WebRequest* send(const QJsonObject& command, QObject* owner, Handler handler = {});
    static WebRequest* send(const QString& base, const QJsonObject& command, QObject* owner,
                            Handler handler = {});

    // POSTs `body` (Content-Type application/octet-stream) to `url`. Success means that
    // the HTTP exchange completed; reply.text is the answer. Lost otherwise.
    static WebRequest* upload(const QUrl& url, const QByteArray& body, QObject* owner,
                              Handler handler = {});
    // The cover picture of `userId` (JPEG bytes) to the upload service.
    static WebRequest* uploadCover(quint32 userId, const QByteArray& jpeg, QObject* owner,
                                   Handler handler = {});

    ~WebRequest() override;

    QUrl url() const { return url_; }
    QJsonObject command() const { return command_; }
    bool isUpload() const { return upload_; }
    bool isFinished() const { return finished_; }

    // The application's one network access manager for the web API.
    static QNetworkAccessManager* network();

signals:
    // Emitted once, before the handler runs; the request deletes itself afterwards.
    void finished(const vexilon::webapi::WebReply& reply);

private:
    WebRequest(QObject* owner, Handler handler);
    void start(const QUrl& url, const QByteArray& body);
    void onReplyFinished();

    QUrl url_;
    QJsonObject command_;
    bool upload_ = false;
    bool finished_ = false;
    Handler handler_;
    QPointer<QNetworkReply> reply_;
};

}  // namespace vexilon::webapi

Q_DECLARE_METATYPE(vexilon::webapi::WebReply)
