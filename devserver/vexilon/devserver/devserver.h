#pragma once
// The development back end in one object: the store, the HTTP services and the three RTMP
// applications, started together on one thread.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <vexilon/devserver/registry.h>
#include <vexilon/devserver/store.h>

namespace vexilon::devserver {

class HttpService;
class RtmpServices;
class LiveFeeds;
class LiveRelay;
class RoomSite;
class RoomSocket;

// What the room server offers clients in its room information.
struct UpdateOffer {
    QString serverVer = QStringLiteral("1.1.0.0");
    QString iphoneVer = QStringLiteral("1.1.0.0");
    QString androidVer = QStringLiteral("1.1.0.0");
    QString downloadUrl;        // Android edition
    QString downloadIPhoneUrl;  // iPhone edition
    bool updateRequest = false;
};

struct Options {
    QString dataDir;  // empty: the standard application data folder
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 rtmpPort = 19350;
    quint16 httpPort = 18080;
    quint16 chatPort = 0;      // the room pages' WebSocket (0: a free port)
    QString webLibsDir;        // the browser libraries (node_modules); empty: the build's
    // Each live stream is passed on to this RTMP application (rtmp://host:port/app), named
    // by the user ID; the room pages then play <relayHls>/<user ID>.m3u8 when it is given.
    QString relayRtmp;
    QString relayHls;
    int roomCapacity = 50;
    bool serviceOff = false;
    std::optional<QString> demoPassword;
    UpdateOffer offer;
    QString publicUrl;  // empty: http://<bind address>:<http port>
    QString shareUrl;   // empty: <public url>/live/
    qint64 maxUploadBytes = 2 * 1024 * 1024;
    int passwordIterations = 20000;
    // Connections at once, for each of the RTMP and HTTP services, and from one address
    // (clamped to what the process's descriptor limit allows).
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    // Not on the command line; tests shorten or change them.
    // The first start seeds the full demo catalogue (false: the six videos of the small world).
    bool fullCatalogue = true;
    bool reserveOwnerSeat = true;
    int pingIntervalMs = 30000;
    int connectTimeoutMs = 10000;
    int httpIdleTimeoutSeconds = 10;
    int liveIdleMs = 10000;
    qint64 sessionIdleLifetimeMs = SessionKeys::kDefaultIdleLifetimeMs;
    qint64 snapshotGraceMs = Recordings::kSnapshotGraceMs;
};

QString defaultDataDir();
// Parses the command line (arguments[0] is the program). On failure or --help, returns
// false with the text to print in message; exitCode tells which it was.
bool parseOptions(const QStringList& arguments, Options* options, QString* message, int* exitCode);

class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject* parent = nullptr);
    ~DevServer() override;

    bool start(const Options& options, QString* error);
    void stop();

    quint16 rtmpPort() const { return rtmpPort_; }
    quint16 httpPort() const { return httpPort_; }
    quint16 chatPort() const { return chatPort_; }
    const Options& options() const { return options_; }

    // Set when this start seeded the demo world.
    bool seeded() const { return seeded_; }
    quint32 demoUserId() const { return demoUserId_; }
    // The generated demo password when none was given at the seeding start; empty else.
    QString generatedDemoPassword() const { return generatedPassword_; }

    Store& store() { return store_; }
    SessionKeys& sessions() { return sessions_; }
    Recordings& recordings() { return recordings_; }
    HttpService* http() const { return http_.get(); }
    RtmpServices* rtmp() const { return rtmp_.get(); }
    LiveFeeds* feeds() const { return feeds_.get(); }
    LiveRelay* relay() const { return relay_.get(); }
    QString mediaDir() const;

private:
    Options options_;
    Store store_;
    SessionKeys sessions_;
    Recordings recordings_;
    std::unique_ptr<HttpService> http_;
    std::unique_ptr<RtmpServices> rtmp_;
    std::unique_ptr<LiveFeeds> feeds_;
    std::unique_ptr<LiveRelay> relay_;
    std::unique_ptr<RoomSite> site_;
    std::unique_ptr<RoomSocket> roomSocket_;
    quint16 rtmpPort_ = 0;
    quint16 chatPort_ = 0;
    quint16 httpPort_ = 0;
    bool seeded_ = false;
    quint32 demoUserId_ = 0;
    QString generatedPassword_;
};

}  // namespace vexilon::devserver
