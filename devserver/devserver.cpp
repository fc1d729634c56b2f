/*
 * Turns a command line into Options and runs the back end's HTTP, RTMP and room chat services in
 * one process. parseOptions only checks and fills Options; DevServer::start then opens the store,
 * seeds it when needed, settles interrupted recordings and builds the services in an order set by
 * what each needs from the earlier ones. They share the store, the live feeds and, for HTTP and
 * RTMP, the sessions and recordings, through plain pointers to what DevServer owns. Chat lines and
 * member changes travel by signal from RTMP to the WebSocket side. stop() takes everything down,
 * users before what they use.
 */
#include <vexilon/devserver/devserver.h>

#include <vexilon/devserver/flvwriter.h>
#include <vexilon/devserver/httpservice.h>
#include <vexilon/devserver/liverelay.h>
#include <vexilon/devserver/roompage.h>
#include <vexilon/devserver/roomsocket.h>
#include <vexilon/devserver/viewerfeed.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/text.h>

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>
#include <vexilon/net/rtmpurl.h>
#include <algorithm>
#include <sys/resource.h>

#include <vexilon/devserver/rtmpservices.h>

namespace vexilon::devserver {

// Uses the location shared by all applications, so the folder does not depend on the application
// name set in Qt. The home folder steps in when Qt reports no location.
QString defaultDataDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/vexilon-devserver");
}

// Returns true when *o is filled and the server may start. On false, *message holds the text to
// show and *exitCode is 0 for help or 2 for a mistake; *o may then be half filled and should not
// be used. As Qt's parser expects, the first entry of arguments is the program name.
bool parseOptions(const QStringList& arguments, Options* o, QString* message, int* exitCode) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Development back end: room, registration and live servers (RTMP applications "
        "MobileLiveRoom, MobileRegApp, MobileLive on one port) and the web API, uploads and "
        "stored files (HTTP). Prints \"ready rtmp=PORT http=PORT chat=PORT\" once all listen."));
    p.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder (default %1).").arg(defaultDataDir()),
                                  QStringLiteral("DIR"));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                  QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption rtmp(QStringLiteral("rtmp-port"),
                                  QStringLiteral("RTMP port, 0 picks a free one (default 19350)."),
                                  QStringLiteral("N"), QStringLiteral("19350"));
    const QCommandLineOption http(QStringLiteral("http-port"),
                                  QStringLiteral("HTTP port, 0 picks a free one (default 18080)."),
                                  QStringLiteral("N"), QStringLiteral("18080"));
    // Has no default value here because it depends on the HTTP port, which is known only after
    // parsing.
    const QCommandLineOption chat(QStringLiteral("chat-port"),
                                  QStringLiteral("WebSocket port of the room pages' chat, 0 picks a free "
                                                 "one (default: the HTTP port + 1, or a free one when "
                                                 "the HTTP port is 0)."),
                                  QStringLiteral("N"));
    const QCommandLineOption webLibs(QStringLiteral("web-libs"),
                                     QStringLiteral("Folder of the room page's browser libraries (the "
                                                    "project's node_modules; default the build's)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption capacity(QStringLiteral("room-capacity"),
                                      QStringLiteral("Users per room before \"max\" (default 50)."),
                                      QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption serviceOff(QStringLiteral("service-off"),
                                        QStringLiteral("Answer every room sign-in with \"serviceoff\"."));
    const QCommandLineOption demoPassword(
        QStringLiteral("demo-password"),
        QStringLiteral("Password of the demo account (set on every start when given; generated "
                       "and printed once at the first start when not). Other local users can read "
                       "a command line: prefer --demo-password-file or VEXILON_DEMO_PASSWORD."),
        QStringLiteral("P"));
    const QCommandLineOption demoPasswordFile(
        QStringLiteral("demo-password-file"),
        QStringLiteral("Read the demo account's password from the first line of FILE."), QStringLiteral("FILE"));
    const QCommandLineOption offerVersion(QStringLiteral("offer-version"),
                                          QStringLiteral("Offered version for both editions (default 1.1.0.0)."),
                                          QStringLiteral("V"));
    const QCommandLineOption offerAndroid(QStringLiteral("offer-android-version"),
                                          QStringLiteral("Offered Android version."), QStringLiteral("V"));
    const QCommandLineOption offerIphone(QStringLiteral("offer-iphone-version"),
                                         QStringLiteral("Offered iPhone version."), QStringLiteral("V"));
    const QCommandLineOption downloadUrl(QStringLiteral("download-url"),
                                         QStringLiteral("Download address of the Android edition."),
                                         QStringLiteral("URL"));
    const QCommandLineOption downloadIphone(QStringLiteral("download-iphone-url"),
                                            QStringLiteral("Download address of the iPhone edition."),
                                            QStringLiteral("URL"));
    const QCommandLineOption updateRequest(QStringLiteral("update-request"),
                                           QStringLiteral("Ask clients to update to the offered version."));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("Address prefix of stored files in replies "
                                                      "(default http://<bind>:<http port>)."),
                                       QStringLiteral("URL"));
    const QCommandLineOption shareUrl(QStringLiteral("share-url"),
                                      QStringLiteral("Share address base (default <public url>/live/)."),
                                      QStringLiteral("URL"));
    const QCommandLineOption maxUpload(QStringLiteral("max-upload"),
                                       QStringLiteral("Largest accepted upload in bytes (default 2097152)."),
                                       QStringLiteral("BYTES"), QStringLiteral("2097152"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections at once for each of RTMP and HTTP (default 512; fewer when the "
                       "descriptor limit is low)."),
        QStringLiteral("N"), QStringLiteral("512"));
    const QCommandLineOption maxPerAddress(QStringLiteral("max-connections-per-address"),
                                           QStringLiteral("Connections at once from one address, for each "
                                                          "of RTMP and HTTP (default 64)."),
                                           QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption relayRtmp(
        QStringLiteral("relay-rtmp"),
        QStringLiteral("Pass each live stream on, as it arrives, to this RTMP application of a streaming "
                       "engine (e.g. nginx with its RTMP module), under the broadcaster's user ID; a lost "
                       "connection is logged and tried again."),
        QStringLiteral("URL"));
    const QCommandLineOption relayHls(
        QStringLiteral("relay-hls"),
        QStringLiteral("With --relay-rtmp: the engine's HLS address; the room pages play "
                       "URL/<user ID>.m3u8 instead of the back end's own HTTP-FLV."),
        QStringLiteral("URL"));
    p.addOptions({data, bind, rtmp, http, chat, webLibs, relayRtmp, relayHls, capacity, serviceOff, demoPassword, demoPasswordFile, offerVersion,
                  offerAndroid, offerIphone, downloadUrl, downloadIphone, updateRequest, publicUrl, shareUrl,
                  maxUpload, maxConnections, maxPerAddress});
    // parse() reports mistakes instead of ending the process as process() would, which leaves
    // printing and exiting to the caller. It also means that help has to be handled by hand below.
    if (!p.parse(arguments)) {
        *message = p.errorText();
        *exitCode = 2;
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        *message = p.helpText();
        *exitCode = 0;
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        *exitCode = 2;
        return false;
    }
    // Returns false itself, so that a check can record its message and leave in a single return
    // statement.
    auto fail = [&](const QString& text) {
        *message = text;
        *exitCode = 2;
        return false;
    };
    // Reads a port from 0 to 65535 and leaves *out alone on failure. The range is checked before
    // the cast: 65536 would otherwise wrap to 0, which means "pick a free port". Negative numbers
    // and other text already fail in toUInt.
    auto port = [&](const QCommandLineOption& opt, quint16* out) {
        bool ok = false;
        const uint v = p.value(opt).toUInt(&ok);
        if (!ok || v > 65535) return false;
        *out = static_cast<quint16>(v);
        return true;
    };
    o->dataDir = p.isSet(data) ? p.value(data) : defaultDataDir();
    if (!o->bindAddress.setAddress(p.value(bind))) return fail(QStringLiteral("bad --bind address"));
    if (!port(rtmp, &o->rtmpPort)) return fail(QStringLiteral("bad --rtmp-port"));
    if (!port(http, &o->httpPort)) return fail(QStringLiteral("bad --http-port"));
    if (p.isSet(chat)) {
        if (!port(chat, &o->chatPort)) return fail(QStringLiteral("bad --chat-port"));
    } else {
        // Needs the HTTP port parsed above. 18080 gives 18081; 0 stays 0, as the real HTTP port is
        // not known yet; 65535 has no next port and gives 0 as well.
        o->chatPort = o->httpPort == 0 || o->httpPort == 65535 ? 0 : static_cast<quint16>(o->httpPort + 1);
    }
    if (p.isSet(webLibs)) o->webLibsDir = p.value(webLibs);
    if (p.isSet(relayRtmp)) {
        o->relayRtmp = p.value(relayRtmp);
        // Parsed only as a check, so that a bad address or one without an application name stops
        // the start. The text is kept as it was given.
        const auto url = net::RtmpUrl::parse(o->relayRtmp);
        if (!url || url->app.isEmpty()) return fail(QStringLiteral("bad --relay-rtmp (rtmp://host[:port]/app)"));
    }
    if (p.isSet(relayHls)) {
        // Relies on --relay-rtmp having been handled first. Without that relay the engine would
        // receive no stream to package.
        if (o->relayRtmp.isEmpty()) return fail(QStringLiteral("--relay-hls needs --relay-rtmp"));
        // Strict mode refuses a malformed address instead of mending it. A query or fragment is
        // refused because the user ID and ".m3u8" are to follow the address, and would end up
        // inside it.
        const QUrl url(p.value(relayHls), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
            url.host().isEmpty() || url.hasQuery() || url.hasFragment())
            return fail(QStringLiteral("bad --relay-hls (http[s]://host[:port]/path)"));
        o->relayHls = p.value(relayHls);
        while (o->relayHls.endsWith(QLatin1Char('/'))) o->relayHls.chop(1);
    }
    bool ok = false;
    o->roomCapacity = p.value(capacity).toInt(&ok);
    if (!ok || o->roomCapacity < 1) return fail(QStringLiteral("bad --room-capacity"));
    o->serviceOff = p.isSet(serviceOff);
    // Left unset when no source gives a password, which is different from an empty one. The option
    // wins over the file and the file over the environment; a source that loses is not read.
    std::optional<QString> givenPassword;
    if (p.isSet(demoPassword)) {
        givenPassword = p.value(demoPassword);
    } else if (p.isSet(demoPasswordFile)) {
        QFile f(p.value(demoPasswordFile));
        if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read --demo-password-file"));
        // Takes one line of at most 4096 bytes. Both line end characters are dropped, so a file
        // with Windows line ends works too, but spaces stay part of the password.
        givenPassword = QString::fromUtf8(f.readLine(4096)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    } else if (qEnvironmentVariableIsSet("VEXILON_DEMO_PASSWORD")) {
        givenPassword = qEnvironmentVariable("VEXILON_DEMO_PASSWORD");
    }
    if (givenPassword) {
        const QString pw = *givenPassword;
        // An empty digest marks a password that cannot be used. An empty password is refused
        // because start() would take it for none given and generate one at the first start.
        if (pw.isEmpty() || passwordDigest(pw).isEmpty())
            return fail(QStringLiteral("--demo-password must be non-empty Latin-1 text"));
        o->demoPassword = pw;
    }
    if (p.isSet(offerVersion)) {
        o->offer.serverVer = o->offer.androidVer = o->offer.iphoneVer = p.value(offerVersion);
    }
    if (p.isSet(offerAndroid)) o->offer.androidVer = p.value(offerAndroid);
    if (p.isSet(offerIphone)) o->offer.iphoneVer = p.value(offerIphone);
    if (p.isSet(downloadUrl)) o->offer.downloadUrl = p.value(downloadUrl);
    if (p.isSet(downloadIphone)) o->offer.downloadIPhoneUrl = p.value(downloadIphone);
    o->offer.updateRequest = p.isSet(updateRequest);
    if (p.isSet(publicUrl)) o->publicUrl = p.value(publicUrl);
    if (p.isSet(shareUrl)) o->shareUrl = p.value(shareUrl);
    // ok is reused by each numeric check and set afresh by each conversion, so it must be tested
    // before the next one.
    o->maxUploadBytes = p.value(maxUpload).toLongLong(&ok);
    if (!ok || o->maxUploadBytes < 1) return fail(QStringLiteral("bad --max-upload"));
    o->maxConnections = p.value(maxConnections).toInt(&ok);
    if (!ok || o->maxConnections < 1) return fail(QStringLiteral("bad --max-connections"));
    o->maxConnectionsPerAddress = p.value(maxPerAddress).toInt(&ok);
    if (!ok || o->maxConnectionsPerAddress < 1) return fail(QStringLiteral("bad --max-connections-per-address"));
    return true;
}

namespace {

// Connections one service may hold: what was asked, within a share of the descriptors this
// process may open (two services, the database, recordings and files being served).
int connectionBudget(int wanted) {
    // Works from the soft limit, the one in force. 64 descriptors are kept back and the rest is
    // halved: a limit of 1024 gives (1024 - 64) / 2 = 480, so a wish for 512 becomes 480 and a
    // wish for 100 stays 100. A very low limit still gives 1. wanted must be at least 1, as clamp
    // needs its lower bound not to exceed the upper. An unreadable or unlimited limit leaves the
    // wish as it is.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return wanted;
    const long spare = static_cast<long>(lim.rlim_cur) - 64;
    return static_cast<int>(std::clamp<long>(spare / 2, 1, wanted));
}

// The data folder holds the account database, the log with a generated password and the
// recordings: only its owner may read it. Folders left by an older start are mended too.
void restrictToOwner(const QString& dir) {
    // A folder needs the execute bit to be entered; files get read and write only.
    const auto ownerDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto ownerFile = QFile::ReadOwner | QFile::WriteOwner;
    // The top folder is closed first, so other users are already kept out while the walk below
    // deals with its contents.
    QFile::setPermissions(dir, ownerDir);
    // Hidden entries are included, as they may hold data too. The walk does not enter folders
    // reached through symbolic links.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // Setting permissions acts on a link's target, which may lie outside the data folder.
        if (info.isSymLink()) continue;
        QFile::setPermissions(info.filePath(), info.isDir() ? ownerDir : ownerFile);
    }
}

}  // namespace

DevServer::DevServer(QObject* parent) : QObject(parent) {}

// Goes through stop() so that the services go in its order, rather than in the order the members
// happen to be declared.
DevServer::~DevServer() { stop(); }

// Depends on options_.dataDir, so it is meaningful only once start() has stored the options.
QString DevServer::mediaDir() const { return QDir(options_.dataDir).filePath(QStringLiteral("media")); }

// Returns true once all three services listen; the port members then hold the real ports. On
// false, *error has the reason if the caller passed a pointer. Once the services are being built,
// a failure also calls stop(), so that no listener opened earlier stays behind.
bool DevServer::start(const Options& options, QString* error) {
    // Allows a second start on the same object: the old services let go of their ports and the
    // store before new ones are made.
    stop();
    options_ = options;
    if (options_.dataDir.isEmpty()) options_.dataDir = defaultDataDir();
    // Set before anything in this start hands the store a password digest.
    store_.setPasswordIterations(options_.passwordIterations);
    if (!store_.open(options_.dataDir, error)) return false;
    if (!QDir().mkpath(mediaDir())) {
        if (error) *error = QStringLiteral("cannot create %1").arg(mediaDir());
        return false;
    }
    // Runs after the media folder is made, so that folder is covered as well.
    restrictToOwner(options_.dataDir);

    // These describe the current start only, so what an earlier start of the same object left is
    // cleared.
    seeded_ = false;
    generatedPassword_.clear();
    // Serves a store that was seeded before; on a first start the ID from the seeding replaces it.
    demoUserId_ = store_.firstUserId();
    if (store_.meta(QStringLiteral("seeded")).isEmpty()) {
        QString password = options_.demoPassword.value_or(QString());
        // Seeding receives only a digest, so the plain text is kept in generatedPassword_ or it
        // could not be shown to anyone.
        if (password.isEmpty()) generatedPassword_ = password = randomToken(10);
        SeedResult result;
        if (!seedDemoWorld(store_, mediaDir(), passwordDigest(password), &result, error,
                           options_.fullCatalogue)) return false;
        seeded_ = true;
        demoUserId_ = result.demoId;
    } else if (options_.demoPassword) {
        // On later starts a given password replaces the stored one. When none is given, the
        // account keeps what it has.
        store_.setPasswordDigest(demoUserId_, passwordDigest(*options_.demoPassword));
    }

    // A recording cut off by a crash keeps what was written; an empty one goes.
    const QStringList unfinished = store_.unfinishedVideos();
    for (const QString& name : unfinished) {
        const QString path = QDir(mediaDir()).filePath(name);
        // A file no longer than the preamble holds no media. A missing file has size 0 and takes
        // the same path, which also clears its records from the store.
        if (QFileInfo(path).size() > FlvWriter::kPreambleBytes) {
            store_.finishVideo(name);
        } else {
            store_.removeVideo(name);
            store_.removeFile(name);
            QFile::remove(path);
        }
    }

    // The pointers lead to members of this object, so the service must be gone before they are
    // closed or destroyed; stop() sees to that.
    HttpService::Config hc;
    hc.store = &store_;
    hc.sessions = &sessions_;
    hc.recordings = &recordings_;
    hc.mediaDir = mediaDir();
    hc.maxUploadBytes = options_.maxUploadBytes;
    hc.maxConnections = connectionBudget(options_.maxConnections);
    hc.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
    hc.idleTimeoutSeconds = options_.httpIdleTimeoutSeconds;
    http_ = std::make_unique<HttpService>(hc);
    // Made before the room site and the RTMP services, which both keep a pointer to it.
    feeds_ = std::make_unique<LiveFeeds>();
    // Without a relay address relay_ stays null, and that null is what the RTMP services are
    // given.
    if (!options_.relayRtmp.isEmpty()) relay_ = std::make_unique<LiveRelay>(options_.relayRtmp);
    RoomSite::Config sc;
    sc.store = &store_;
    sc.feeds = feeds_.get();
    sc.relayHls = options_.relayHls;
    // Reads rtmp_ at the moment of the call, not now: the RTMP services are created further down
    // and are released before HTTP in stop(). In both spans the count is 0.
    sc.onlineCount = [this](quint32 room) { return rtmp_ ? rtmp_->memberCount(room) : 0; };
    sc.webLibsDir = options_.webLibsDir.isEmpty() ? QStringLiteral(VEXILON_WEB_LIBS_DIR) : options_.webLibsDir;
    site_ = std::make_unique<RoomSite>(sc);
    // Attached before listening, so that even the first request finds the room pages.
    http_->setRoomSite(site_.get());
    // Returns the port really opened, or 0 for failure. It differs from the option when that was
    // 0, so later code uses httpPort_.
    httpPort_ = http_->listen(options_.bindAddress, options_.httpPort);
    if (httpPort_ == 0) {
        if (error) *error = QStringLiteral("cannot listen for HTTP on port %1").arg(options_.httpPort);
        stop();
        return false;
    }
    QString host = options_.bindAddress.toString();
    if (options_.bindAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Can be built only after listening, because a port given as 0 is known only then.
    const QString base = options_.publicUrl.isEmpty()
                             ? QStringLiteral("http://%1:%2").arg(host).arg(httpPort_)
                             : options_.publicUrl;
    http_->setPublicBase(base);

    RtmpServices::Config rc;
    rc.store = &store_;
    rc.sessions = &sessions_;
    rc.recordings = &recordings_;
    rc.mediaDir = mediaDir();
    rc.roomCapacity = options_.roomCapacity;
    rc.serviceOff = options_.serviceOff;
    rc.offer = options_.offer;
    rc.shareUrl = options_.shareUrl.isEmpty() ? base + QStringLiteral("/live/") : options_.shareUrl;
    rc.reserveOwnerSeat = options_.reserveOwnerSeat;
    rc.limits.maxConnections = connectionBudget(options_.maxConnections);
    rc.limits.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
    rc.limits.pingIntervalMs = options_.pingIntervalMs;
    rc.connectTimeoutMs = options_.connectTimeoutMs;
    rc.liveIdleMs = options_.liveIdleMs;
    rc.feeds = feeds_.get();
    rc.relay = relay_.get();
    // The lifetimes are in place before RTMP listens and clients can sign in.
    sessions_.setIdleLifetime(options_.sessionIdleLifetimeMs);
    recordings_.setSnapshotGrace(options_.snapshotGraceMs);
    rtmp_ = std::make_unique<RtmpServices>(rc);
    rtmpPort_ = rtmp_->listen(options_.bindAddress, options_.rtmpPort);
    // HTTP is already listening here, so stop() is needed to release its port as well. The message
    // is written first.
    if (rtmpPort_ == 0) {
        if (error) *error = QStringLiteral("cannot listen for RTMP on port %1").arg(options_.rtmpPort);
        stop();
        return false;
    }

    RoomSocket::Limits wl;
    wl.maxConnections = connectionBudget(options_.maxConnections);
    wl.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
    // The callback uses site_ without a check. That holds because the site is made before this
    // socket and, in stop(), released after it.
    roomSocket_ = std::make_unique<RoomSocket>(wl, [this](quint32 room) { return site_->roomState(room); });
    chatPort_ = roomSocket_->listen(options_.bindAddress, options_.chatPort);
    if (chatPort_ == 0) {
        if (error) *error = QStringLiteral("cannot listen for the room chat on port %1").arg(options_.chatPort);
        stop();
        return false;
    }
    // The site is told the opened port, since the requested one may have been 0.
    site_->setChatPort(chatPort_);
    // A plain pointer for the lambdas. The socket is also the context object of the connections,
    // so Qt drops them when it is destroyed and the pointer is not used after that.
    RoomSocket* socket = roomSocket_.get();
    // The local time is read once a second: every read of it asks the system for its time zone.
    connect(rtmp_.get(), &RtmpServices::chatLine, socket,
            [socket, second = qint64(-1), time = QString()](quint32 room, const QString& nick, const QString& text) mutable {
                // second and time live in the lambda between calls, hence mutable. Whole seconds
                // are compared: 5100 and 5900 ms both give 5 and share one text, while 6000 gives
                // 6 and reads the clock again. The initial -1 matches no real second, so the first
                // line reads it too.
                const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
                if (now != second) {
                    second = now;
                    time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
                }
                socket->chatLine(room, nick, text, time);
            });
    // A change of members and a change of the live stream both end in the same notice for the
    // room.
    connect(rtmp_.get(), &RtmpServices::membersChanged, socket, &RoomSocket::stateChanged);
    connect(feeds_.get(), &LiveFeeds::liveChanged, socket, [socket](quint32 room) { socket->stateChanged(room); });
    return true;
}

// May be called at any time and repeatedly, as resetting an empty pointer does nothing. The room
// socket goes first because it asks the site for room states; RTMP goes before the relay and feeds
// it points to, HTTP before the site, and the site before the feeds.
void DevServer::stop() {
    roomSocket_.reset();
    rtmp_.reset();
    http_.reset();
    site_.reset();
    relay_.reset();
    feeds_.reset();
    // Zero means not listening, the same value that listen() returns for failure.
    rtmpPort_ = httpPort_ = chatPort_ = 0;
    // Comes last because the services hold pointers to the store and may still use it while they
    // shut down.
    store_.close();
}

}  // namespace vexilon::devserver
