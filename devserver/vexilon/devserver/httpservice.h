#pragma once
// The HTTP side: the JSON web API, the two JPEG uploads and the stored files.

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>

#include <vexilon/devserver/httpfront.h>

namespace vexilon::devserver {

class Store;
struct VideoRecord;
class SessionKeys;
class Recordings;
class RoomSite;

inline constexpr char kApiPath[] = "/podcast/api/podcast/podcast_api.php";
inline constexpr char kCoverUploadPath[] = "/Mobile/upload.php";
inline constexpr char kSnapshotUploadPath[] = "/Mobile/upload_recordsnap.php";
inline constexpr char kMediaPath[] = "/media/";
// The web site: "/" (recent videos and a room search) and "/live/<room>" (a room's page,
// the address that the share address leads to).
inline constexpr char kRoomPagePath[] = "/live/";

// Reply codes of the web API ("Flag").
enum ApiFlag : int {
    kFlagOk = 100,
    kFlagBadRequest = 101,
    kFlagNotFound = 102,
    kFlagBadSession = 103,
    kFlagNotOwner = 104,
    kFlagFailed = 105,
};

class HttpService : public QObject {
    Q_OBJECT
public:
    struct Config {
        Store* store = nullptr;
        SessionKeys* sessions = nullptr;
        Recordings* recordings = nullptr;
        QString mediaDir;          // where the server's generated files live
        qint64 maxUploadBytes = 2 * 1024 * 1024;
        int maxConnections = 256;
        int maxConnectionsPerAddress = 32;
        int idleTimeoutSeconds = 10;
    };

    explicit HttpService(Config config, QObject* parent = nullptr);
    ~HttpService() override;

    // Returns the port in use, 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);
    // The address prefix of the stored files, e.g. "http://127.0.0.1:18080".
    void setPublicBase(const QString& base) { publicBase_ = base; }
    QString publicBase() const { return publicBase_; }
    QString mediaUrl(const QString& fileName) const;
    // The viewers' pages and live streams, when the back end has them.
    void setRoomSite(RoomSite* site) { site_ = site; }

    // The web API, callable without HTTP (the HTTP route decodes the query and calls it).
    QJsonObject handleCommand(const QByteArray& jsonText);

private:
    HttpReply route(const HttpRequest& request);
    HttpReply api(const HttpRequest& request);
    HttpReply coverUpload(const HttpRequest& request);
    HttpReply snapshotUpload(const HttpRequest& request);
    HttpReply media(const QString& name, const HttpRequest& request);
    HttpReply sitePage(const HttpRequest& request);
    HttpReply roomPage(const QString& room);

    QJsonObject videoEntry(const VideoRecord& v, bool full) const;
    QString videoListHtml(const QList<VideoRecord>& videos) const;
    QJsonObject cmdRankInfo();
    QJsonObject cmdChannelInfo();
    QJsonObject cmdBlogInfo(const QJsonObject& req);
    QJsonObject cmdVideoList(const QJsonObject& req, bool byChannel);
    QJsonObject cmdHistory(const QJsonObject& req);
    QJsonObject cmdUpdateHistory(const QJsonObject& req);
    QJsonObject cmdRecordInfo(const QJsonObject& req);
    QJsonObject cmdShowUserInfo(const QJsonObject& req);

    Config config_;
    QString publicBase_;
    RoomSite* site_ = nullptr;
    std::unique_ptr<HttpFront> front_;
};

// The value of "parameter" in a raw (still percent-encoded) query: everything after
// "parameter=", so that "&" and "=" inside the JSON text survive. Empty when absent.
QByteArray parameterValue(const QByteArray& rawQuery);

}  // namespace vexilon::devserver
