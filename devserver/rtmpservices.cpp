/*
 * Serves chat rooms, account registration and live video over RTMP, giving a connection its role
 * by the application path it connects to. A room sign-in issues a session key and adds the user to
 * a room, whose state reaches the clients as shared objects. To go live, the room's owner first
 * takes video slot 1 over the room connection, then publishes over a separate live connection that
 * carries the key. Media is then written to an FLV file and passed to the optional feeds and
 * relay. Losing the slot or closing a connection undoes these steps in reverse.
 */
#include <vexilon/devserver/rtmpservices.h>

#include <vexilon/devserver/flvwriter.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/text.h>
#include <vexilon/devserver/liverelay.h>
#include <vexilon/devserver/viewerfeed.h>
#include <vexilon/net/rtmpserver.h>

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace vexilon::devserver {

using amf0::Value;
using net::ServerConnection;
using net::SharedObjectHost;

namespace {

constexpr int kRefusedCloseMs = 3000;
// Exclusive upper bound for user IDs and room IDs taken from clients: 999999999 passes, 1000000000
// does not.
constexpr quint32 kVisitorIdOffset = 1000000000u;
// What the phone shows when its sign-in is refused (in the app's language).
constexpr char kSignInRefused[] = "用户ID或密码错误,请重新输入";
constexpr char kTooManyFailures[] = "登录失败次数太多,请稍后再试";
constexpr char kServerBusy[] = "服务器忙,请稍后再试";

Value str(const QString& s) { return Value::string(s.toStdString()); }
Value num(double d) { return Value::number(d); }
// An AMF0 date counts milliseconds since the epoch as a double, so the Qt value needs no scaling.
Value nowDate() { return Value::date(static_cast<double>(QDateTime::currentMSecsSinceEpoch())); }

// Null gives an empty string, so the result of an object lookup can be passed in directly, whether
// or not the field exists.
QString textOf(const Value* v) { return v ? QString::fromStdString(v->toString()) : QString(); }

// A user ID carried as an AMF number.
bool userIdOf(const Value* v, quint32* out) {
    if (!v || !v->isNumber()) return false;
    const double d = v->toNumber();
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined. 42.0 passes; 42.5, 0 and -1 fail and leave the output untouched.
    if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d >= kVisitorIdOffset) return false;
    *out = static_cast<quint32>(d);
    return true;
}

bool intOf(const Value* v, int* out) {
    if (!v || !v->isNumber()) return false;
    const double d = v->toNumber();
    // The bounds of one thousand million lie within a 32-bit int, so the cast below is well
    // defined. Narrower limits, such as the slot range, are the caller's job.
    if (!std::isfinite(d) || d != std::floor(d) || d < -1e9 || d > 1e9) return false;
    *out = static_cast<int>(d);
    return true;
}

// A profile text: strings as they are, numbers as their decimal text.
QString profileText(const Value& object, const char* name) {
    const Value* v = object.get(name);
    // A missing field reads as empty text, the same as a field sent empty.
    if (!v) return {};
    if (v->isNumber()) {
        const double d = v->toNumber();
        // Whole numbers go through qint64 because QString::number on a double keeps six
        // significant digits: 12345678901 would become 1.23457e+10. Below 1e15 a double holds
        // whole numbers exactly, so no digit is lost.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    return textOf(v);
}

// Tab and line breaks fall in this Unicode category too, so a text that passes is a single line.
bool hasControlCharacters(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

}  // namespace

// State of one connection, owned by sessions_ and looked up by connection pointer. Rooms hold
// plain pointers to it, so it must leave its room before it is erased.
struct RtmpServices::Session {
    enum class Kind { Room, Reg, Live };
    ServerConnection* conn = nullptr;
    Kind kind = Kind::Room;
    // Stays 0 until completeSignIn has accepted the user; 0 is not a valid user ID.
    quint32 userId = 0;
    quint32 roomId = 0;
    // Gate for remote calls and shared objects. It is set when the user joins the room's member
    // list and cleared when leaveRoom takes them off it.
    bool signedIn = false;
    QString liveKey;  // live connections: the room session key they came with
};

// Live state of one room, built by roomFor during a sign-in and erased when the last member
// leaves. What must outlast it, such as the title, is in the store.
struct RtmpServices::Room {
    quint32 id = 0;
    QString scope;
    std::unique_ptr<SharedObjectHost> userlist, talk, videolist, title, gps;
    // Not owned. A user ID appears at most once, because completeSignIn refuses a second sign-in
    // to the same room.
    std::vector<Session*> members;
    // Holds taken slots only: freeing a slot erases its entry here, while the videolist object
    // keeps an entry with user 0 for the clients.
    std::map<int, quint32> videoSlots;  // video slot -> user on it

    SharedObjectHost* host(const QString& name) const {
        if (name == QLatin1String("userlist")) return userlist.get();
        if (name == QLatin1String("talk")) return talk.get();
        if (name == QLatin1String("videolist")) return videolist.get();
        if (name == QLatin1String("title")) return title.get();
        if (name == QLatin1String("gps")) return gps.get();
        return nullptr;
    }
    Session* member(quint32 userId) const {
        for (Session* s : members)
            if (s->userId == userId) return s;
        return nullptr;
    }
    // Returns 0 when the user is on no slot, which is unambiguous because slots are numbered from
    // 1.
    int slotOf(quint32 userId) const {
        for (const auto& [slot, holder] : videoSlots)
            if (holder == userId) return slot;
        return 0;
    }
};

// One accepted stream being recorded. It lives in publishes_ under its connection and stream ID,
// from onPublishRequested until endPublish.
struct RtmpServices::Publish {
    quint32 userId = 0;
    std::uint64_t serial = 0;  // tells publishes apart across reused connection addresses
    QString fileName;
    FlvWriter writer;
};

RtmpServices::RtmpServices(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), server_(std::make_unique<net::RtmpServer>()) {
    server_->setLimits(config_.limits);
    server_->setConnectTimeout(config_.connectTimeoutMs);
    connect(server_.get(), &net::RtmpServer::connectRequested, this, &RtmpServices::onConnect);
    server_->setCallHandler([this](ServerConnection* c, const QString& m, const amf0::Array& a) {
        return onCall(c, m, a);
    });
    // Clients name only the object, such as "talk"; the room comes from their session. A
    // connection therefore reaches the objects of the room it signed in to, and none before
    // sign-in or after leaving.
    server_->setSharedObjectResolver([this](ServerConnection* c, const QString& name) -> SharedObjectHost* {
        Session* s = sessionOf(c);
        if (!s || s->kind != Session::Kind::Room || !s->signedIn) return nullptr;
        const auto it = rooms_.find(s->roomId);
        return it == rooms_.end() ? nullptr : it->second->host(name);
    });
}

RtmpServices::~RtmpServices() {
    // Close the running recordings so their files are complete.
    std::vector<std::pair<ServerConnection*, std::uint32_t>> keys;
    // The keys are copied first because endPublish erases from publishes_, which would invalidate
    // the iterator of a loop over the map itself.
    for (const auto& [key, p] : publishes_) keys.push_back(key);
    for (const auto& [c, id] : keys) endPublish(c, id);
    // Detached before the server closes, so a closed signal raised by the shutdown can't run
    // onClosed on an object being torn down.
    for (auto& [c, s] : sessions_) c->disconnect(this);
    server_->close();
    sessions_.clear();
    rooms_.clear();
}

// Returns the port the server reports after a successful start, or 0 when it could not listen.
quint16 RtmpServices::listen(const QHostAddress& address, quint16 port) {
    if (!server_->listen(address, port)) return 0;
    return server_->port();
}

int RtmpServices::connectionCount() const { return server_->connectionCount(); }

std::size_t RtmpServices::unfinishedInputBytes() const { return server_->unfinishedInputBytes(); }

int RtmpServices::memberCount(quint32 room) const {
    const auto it = rooms_.find(room);
    return it == rooms_.end() ? 0 : static_cast<int>(it->second->members.size());
}

// 0 covers both an unknown room and a free slot; it can't be mistaken for a holder because user
// IDs start at 1.
quint32 RtmpServices::videoSlotHolder(quint32 room, int slot) const {
    const auto it = rooms_.find(room);
    if (it == rooms_.end()) return 0;
    const auto s = it->second->videoSlots.find(slot);
    return s == it->second->videoSlots.end() ? 0 : s->second;
}

RtmpServices::Session* RtmpServices::sessionOf(ServerConnection* c) const {
    const auto it = sessions_.find(c);
    return it == sessions_.end() ? nullptr : it->second.get();
}

QString RtmpServices::roomInfoXml() const {
    auto el = [](const char* outer, const char* inner, const QString& text) {
        // The three-argument form of arg replaces the markers in one pass, so a percent sequence
        // inside a URL, such as %20, is not taken for another marker. Only the text is escaped;
        // the element names are literals from the calls below.
        return QStringLiteral("<%1><%2>%3</%2></%1>")
            .arg(QLatin1String(outer), QLatin1String(inner), text.toHtmlEscaped());
    };
    const UpdateOffer& o = config_.offer;
    return QStringLiteral("<RoomInfo>") + el("ShareUrl", "Url", config_.shareUrl) +
           el("ServerVer", "Ver", o.serverVer) + el("ServerIPhoneVer", "Ver", o.iphoneVer) +
           el("ServerAndroid", "Ver", o.androidVer) + el("DownloadUrl", "Url", o.downloadUrl) +
           el("DownloadIPhoneUrl", "Url", o.downloadIPhoneUrl) +
           el("UpdateRequest", "Request", o.updateRequest ? QStringLiteral("1") : QStringLiteral("0")) +
           QStringLiteral("</RoomInfo>");
}

// Returns the room, building it on first use. Callers must already have checked that the ID
// belongs to a user, as completeSignIn does.
RtmpServices::Room* RtmpServices::roomFor(quint32 id) {
    auto& slot = rooms_[id];
    if (!slot) {
        auto r = std::make_unique<Room>();
        r->id = id;
        r->scope = QString::fromLatin1(kRoomApp) + QLatin1Char('/') + QString::number(id);
        // Walks pairs of member pointer and object name, so the five hosts are built the same way.
        // The names must match those in Room::host, or clients could not reach the object.
        for (auto [member, name] : {std::pair{&Room::userlist, "userlist"}, {&Room::talk, "talk"},
                                    {&Room::videolist, "videolist"}, {&Room::title, "title"},
                                    {&Room::gps, "gps"}})
            (r.get()->*member) = std::make_unique<SharedObjectHost>(r->scope, QLatin1String(name));
        // The title survives an empty room only in the store, so a rebuilt room loads it before
        // anyone can join. The slot has the same shape as the one callSetRoomTitle writes.
        const Store::RoomRecord stored = config_.store->room(id);
        r->title->setSlot(QStringLiteral("title"),
                          Value::object({{"title", str(stored.title)}, {"describe", str(stored.describe)}}));
        slot = std::move(r);
    }
    return slot.get();
}

// Empty parts of the path are skipped, so a trailing slash changes nothing. The room application
// needs exactly one more part, the room ID; the other two applications take none.
void RtmpServices::onConnect(ServerConnection* c) {
    const QStringList parts = c->app().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString app = parts.value(0);
    auto session = std::make_unique<Session>();
    session->conn = c;
    Session* s = session.get();
    // Registered before the dispatch below, because connectRoom and connectLive look the session
    // up again and use it without a null check.
    sessions_[c] = std::move(session);
    c->userData = s;
    // Hooked up before the connection is accepted or rejected, so a refused one also has its
    // session removed when it closes.
    connect(c, &ServerConnection::closed, this, [this, c] { onClosed(c); });

    if (app == QLatin1String(kRoomApp) && parts.size() == 2) {
        quint32 roomId = 0;
        if (parseUserId(parts[1], &roomId) && roomId < kVisitorIdOffset) {
            connectRoom(c, roomId);
            return;
        }
    } else if (app == QLatin1String(kRegApp) && parts.size() == 1) {
        s->kind = Session::Kind::Reg;
        connectReg(c);
        return;
    } else if (app == QLatin1String(kLiveApp) && parts.size() == 1) {
        s->kind = Session::Kind::Live;
        connectLive(c);
        return;
    }
    // Also reached by a room path whose ID does not parse or is out of range, since that branch
    // returns only on success.
    c->reject(Value::object({{"description", Value::string("unknown application")}}));
}

// Refuses with a word the client can show. The connect has to be accepted first, as the word
// travels in a remote call; the session stays not signed in, so onCall and the shared object
// resolver give it nothing.
void RtmpServices::refuseLater(ServerConnection* c, const char* word) {
    c->accept();
    c->call(QStringLiteral("showLoginLiveMsg"), {Value::string(word)});
    // The client closes on this answer; a client that does not is closed after a while.
    QTimer::singleShot(kRefusedCloseMs, c, [c] { c->close(); });
}

// Expects the user ID, a secret and a boolean: true means the secret is a password digest, false
// means it is a session key from an earlier sign-in. All paths that get as far as checking the
// secret end in completeSignIn, except when no worker is free.
void RtmpServices::connectRoom(ServerConnection* c, quint32 roomId) {
    Session* s = sessionOf(c);
    s->kind = Session::Kind::Room;
    s->roomId = roomId;
    if (config_.serviceOff) {
        refuseLater(c, "serviceoff");
        return;
    }
    const amf0::Array& args = c->connectArgs();
    quint32 userId = 0;
    // A missing or non-boolean third argument makes both flags false, which fails the wellFormed
    // test below.
    const bool passwordSignIn = args.size() >= 3 && args[2].isBoolean() && args[2].toBoolean();
    const bool sessionSignIn = args.size() >= 3 && args[2].isBoolean() && !args[2].toBoolean();
    const QString secret = args.size() >= 2 && args[1].isString() ? textOf(&args[1]) : QString();
    // An address that keeps guessing is refused for a while before any check is made.
    const QString address = c->peerAddress().toString();
    if (!failedSignIns_.allows(address)) {
        c->reject(Value::object({{"description", Value::string(kTooManyFailures)}}));
        return;
    }
    const bool wellFormed = !args.empty() && userIdOf(&args[0], &userId) && (passwordSignIn || sessionSignIn);
    if (wellFormed && passwordSignIn && isLowerHexDigest(secret)) {
        const Store::PasswordCheck check = config_.store->preparePasswordCheck(userId, secret);
        // Both cases are decided without the slow hash: an unknown user fails, and a digest
        // already known to be good passes.
        if (!check.found || check.knownGood) {
            completeSignIn(c, roomId, userId, check.knownGood);
            return;
        }
        // The slow hash runs on a worker; the connect stays pending (and what the client
        // sends meanwhile is held in order) until it is answered.
        const bool queued = hashes_.run([check] { return Store::passwordHash(check.digest, check.salt, check.iterations); },
                                        c, [this, c, roomId, userId, check](const QByteArray& hash) {
                                            // The connection may have closed while the hash ran.
                                            // onClosed has then erased the session, and
                                            // completeSignIn would dereference null.
                                            if (sessionOf(c))
                                                completeSignIn(c, roomId, userId,
                                                               config_.store->finishPasswordCheck(check, hash));
                                        });
        // A full queue says nothing about the password, so it is not counted as a failed sign-in.
        if (!queued) c->reject(Value::object({{"description", Value::string(kServerBusy)}}));
        return;
    }
    // Handles session keys and everything malformed. A malformed connect arrives here as invalid
    // and counts against the address like a wrong password.
    completeSignIn(c, roomId, userId, wellFormed && sessionSignIn && config_.sessions->check(userId, secret));
}

// Runs either directly from connectRoom or later, when a hash is ready, so room membership and
// capacity are checked here, at the moment of joining, and not when the connect arrived.
void RtmpServices::completeSignIn(ServerConnection* c, quint32 roomId, quint32 userId, bool valid) {
    Session* s = sessionOf(c);
    // Only failed checks are charged to the address; the later refusals for a missing room, a
    // duplicate or a full room are not.
    if (!valid) failedSignIns_.take(c->peerAddress().toString());
    // A room exists exactly when a user with the same number does; that user is its owner.
    if (!valid || !config_.store->user(roomId)) {
        c->reject(Value::object({{"description", Value::string(kSignInRefused)}}));
        return;
    }
    Room* r = roomFor(roomId);
    if (r->member(userId)) {
        refuseLater(c, "exist");
        return;
    }
    if (roomIsFullFor(*r, userId)) {
        refuseLater(c, "max");
        return;
    }
    const auto user = config_.store->user(userId);
    if (!user) {
        c->reject(Value::object({{"description", Value::string(kSignInRefused)}}));
        return;
    }
    // Every sign-in gets a fresh key; the user's earlier key is stale from now on.
    const QString key = config_.sessions->issue(userId);
    // The session and the member list are complete before the accept, so input held back during
    // the connect meets a signed-in session.
    s->userId = userId;
    s->signedIn = true;
    r->members.push_back(s);
    c->accept();
    c->call(QStringLiteral("showLoginLiveMsg"),
            {Value::string("success"), num(userId), nowDate(), str(roomInfoXml()), str(key)});
    // The newcomer's answer goes out before the room hears of the newcomer.
    c->pushOut();
    // Uses the record read above, so the room sees the name and image as stored at sign-in.
    putUserSlot(r, *user);
    emit membersChanged(roomId);
}

// With a reserved seat and a capacity of 10, guests are full at 9 whether or not the owner is in:
// 9 guests alone give 9 >= 9, and 9 guests with the owner give 10 - 1 >= 9. Without the
// reservation, anyone is refused at 10.
bool RtmpServices::roomIsFullFor(const Room& r, quint32 userId) const {
    const int members = static_cast<int>(r.members.size());
    if (!config_.reserveOwnerSeat) return members >= config_.roomCapacity;
    if (userId == r.id) return false;  // the owner's seat is never taken by another
    const bool ownerIn = r.member(r.id) != nullptr;
    return members - (ownerIn ? 1 : 0) >= config_.roomCapacity - 1;
}

// The slot is named by user ID, so calling this again after a profile change replaces the entry.
// The name is escaped by gbkEscape here, while chat lines carry it as plain text.
void RtmpServices::putUserSlot(Room* r, const UserRecord& u) {
    r->userlist->setSlot(QString::number(u.id),
                         Value::object({{"userid", num(u.id)},
                                        {"username", str(gbkEscape(u.nick))},
                                        {"userimage", num(u.image)},
                                        {"money", num(u.money)},
                                        {"vip", num(u.vip)}}));
}

// Creates an account from a password digest and answers with the new ID. The connection is
// accepted at once because the answer is a remote call, and a timer closes it if the client does
// not.
void RtmpServices::connectReg(ServerConnection* c) {
    const amf0::Array& args = c->connectArgs();
    const QString digest = !args.empty() && args[0].isString() ? textOf(&args[0]) : QString();
    c->accept();
    QTimer::singleShot(kRefusedCloseMs, c, [c] { c->close(); });
    const QString address = c->peerAddress().toString();
    // Captures only the connection, by value, since it is copied into the hash callback and
    // outlives this function.
    const auto answer = [c](std::optional<quint32> id) {
        if (id) c->call(QStringLiteral("showRegMsg"), {Value::string("success"), num(*id)});
        else c->call(QStringLiteral("showRegMsg"), {Value::string("failure")});
    };
    // A malformed digest is refused before the address is charged, so it uses up none of the
    // allowance.
    if (!isLowerHexDigest(digest) || !registrations_.allows(address)) return answer(std::nullopt);
    // Charged before the hash is queued, so attempts still waiting for a worker count towards the
    // limit.
    registrations_.take(address);
    const Store::NewAccount account = config_.store->prepareAccount(digest);
    // The worker gets a copy of the account and only computes; the store is changed in the second
    // callback, when the hash is back.
    const bool queued = hashes_.run([account] { return Store::passwordHash(account.digest, account.salt, account.iterations); },
                                    c, [this, account, answer](const QByteArray& hash) {
                                        const std::optional<quint32> id =
                                            config_.store->createUserWithHash(account, hash, QString());
                                        // The default nickname contains the ID, which is known
                                        // only once the account exists, hence the second write.
                                        // User 42 becomes 用户42.
                                        if (id) {
                                            UserRecord u = *config_.store->user(*id);
                                            u.nick = QStringLiteral("用户%1").arg(*id);
                                            config_.store->updateProfile(u);
                                        }
                                        answer(id);
                                    });
    if (!queued) answer(std::nullopt);
}

// Takes any client at this point. Whether it may publish is decided in onPublishRequested, which
// knows the user from the stream name.
void RtmpServices::connectLive(ServerConnection* c) {
    // After the flag and the client kind, our client sends its room session key: a publish
    // is taken only from the signed-in holder of the room's first video slot.
    const amf0::Array& args = c->connectArgs();
    sessionOf(c)->liveKey = args.size() >= 3 && args[2].isString() ? textOf(&args[2]) : QString();
    c->accept();
    armLiveIdle(c);
    connect(c, &ServerConnection::publishRequested, this,
            [this, c](std::uint32_t id, const QString& name, const QString& type) {
                onPublishRequested(c, id, name, type);
            });
    connect(c, &ServerConnection::mediaReceived, this,
            [this, c](std::uint32_t id, std::uint8_t type, std::uint32_t ts, const QByteArray& body) {
                // Media for a stream that was not accepted, or has already ended, finds no entry
                // and is dropped.
                const auto it = publishes_.find({c, id});
                if (it == publishes_.end()) return;
                it->second->writer.write(type, ts, body);
                if (config_.feeds) config_.feeds->media(it->second->userId, type, ts, body);
                if (config_.relay) config_.relay->media(it->second->userId, type, ts, body);
            });
    // The connection stays open for another stream, so the idle wait starts again.
    connect(c, &ServerConnection::publishEnded, this, [this, c](std::uint32_t id) {
        endPublish(c, id);
        armLiveIdle(c);
    });
    // As streaming servers do after a connect: a bandwidth check, then its outcome.
    c->call(QStringLiteral("onBWCheck"));
    c->call(QStringLiteral("onBWDone"), {num(8192)});
}

void RtmpServices::armLiveIdle(ServerConnection* c) {
    // A live connection is for publishing: one that does not within a while is dropped.
    QTimer::singleShot(config_.liveIdleMs, c, [this, c] {
        // The check is made when the timer fires, so starting a publish needs no cancelling: a
        // timer that finds one running does nothing, and the end of that publish arms a new one.
        for (const auto& [key, p] : publishes_)
            if (key.first == c) return;
        c->close();
    });
}

// Admits a stream only if its name is the ID of a user who sits in their own room, holds slot 1
// there, is not already live and whose session key this connection carried. On success the
// recording is set up in file, store and publishes_ before the client is told.
void RtmpServices::onPublishRequested(ServerConnection* c, std::uint32_t streamId, const QString& name,
                                      const QString& type) {
    quint32 userId = 0;
    if (type != QLatin1String("live") || !parseUserId(name, &userId)) {
        c->rejectPublish(streamId, QStringLiteral("only live streams named by a user ID"));
        return;
    }
    // Rooms carry their owner's ID and slot 1 is the owner's, so the publisher's ID is also the
    // room to look in.
    const auto room = rooms_.find(userId);
    const bool holdsSlot = room != rooms_.end() && room->second->videoSlots.count(1) &&
                           room->second->videoSlots.at(1) == userId && room->second->member(userId);
    // One stream per user across all connections: the feeds and the relay are addressed by user ID
    // alone and could not tell two apart.
    bool alreadyLive = false;
    for (const auto& [key, p] : publishes_)
        if (p->userId == userId) alreadyLive = true;
    const Session* s = sessionOf(c);
    const bool keyed = s && config_.sessions->check(userId, s->liveKey);
    if (!holdsSlot || alreadyLive || !keyed) {
        c->rejectPublish(streamId, keyed ? QStringLiteral("the user does not hold video slot 1 of their room")
                                         : QStringLiteral("the session key does not belong to the user"));
        return;
    }
    auto p = std::make_unique<Publish>();
    p->userId = userId;
    p->serial = ++publishSerial_;
    // The time has a resolution of one second; the token is what separates two recordings the same
    // user starts within that second. endPublish relies on the four-character ending.
    p->fileName = QStringLiteral("rec_%1_%2_%3.flv")
                      .arg(userId)
                      .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")))
                      .arg(randomToken(6));
    // Opened before anything is written to the store, so a failure here leaves no records to undo.
    if (!p->writer.open(QDir(config_.mediaDir).filePath(p->fileName))) {
        c->rejectPublish(streamId, QStringLiteral("cannot record"));
        return;
    }
    VideoRecord v;
    v.owner = userId;
    v.file = p->fileName;
    v.uptime = QDateTime::currentDateTimeUtc();
    v.isPublic = true;
    v.channelId = 1;
    // Remains false while recording; endPublish calls finishVideo once the file is closed.
    v.ready = false;
    config_.store->addFile(p->fileName, QStringLiteral("video"), userId);
    config_.store->addVideo(v);
    config_.recordings->begin(p->fileName, userId);
    // Copied because the next line moves the publish into the map and leaves p null.
    const QString fileName = p->fileName;
    // Entered before the accept, so the first media of the stream finds its writer.
    publishes_[{c, streamId}] = std::move(p);
    c->acceptPublish(streamId);
    if (config_.feeds) config_.feeds->begin(userId);
    if (config_.relay) config_.relay->begin(userId);
    // The method name goes over the wire exactly as spelled, so it must match what the client
    // handles.
    c->call(QStringLiteral("recoedpathmsg"), {str(fileName)});
}

// Ends a recording and settles its records. The client's own stop, a closed connection, the timer
// in endPublishOf and the destructor can all lead here; whichever comes second finds no entry and
// returns.
void RtmpServices::endPublish(ServerConnection* c, std::uint32_t streamId) {
    const auto it = publishes_.find({c, streamId});
    if (it == publishes_.end()) return;
    // Taken out of the map before the rest runs, so the user no longer counts as live and a nested
    // call can't end the same publish twice.
    std::unique_ptr<Publish> p = std::move(it->second);
    publishes_.erase(it);
    if (config_.feeds) config_.feeds->end(p->userId);
    if (config_.relay) config_.relay->end(p->userId);
    const bool empty = p->writer.tagCount() == 0;
    // Closed before the file is removed or the video marked finished, so neither happens to a file
    // still being written.
    p->writer.close();
    config_.recordings->end(p->fileName);
    const QDir media(config_.mediaDir);
    if (empty) {
        // Nothing was sent: no video to keep.
        config_.store->removeVideo(p->fileName);
        config_.store->removeFile(p->fileName);
        QFile::remove(media.filePath(p->fileName));
        return;
    }
    config_.store->finishVideo(p->fileName);
    // Drops the four characters of ".flv", so rec_x.flv gets the cover rec_x.jpg.
    const QString cover = p->fileName.left(p->fileName.size() - 4) + QStringLiteral(".jpg");
    // The default picture is used only if no cover of that name is on record. QFile::copy does not
    // overwrite and returns false on failure, so the store lists the cover only when this copy was
    // made.
    if (!config_.store->file(cover) &&
        QFile::copy(media.filePath(QString::fromLatin1(kDefaultCoverName)), media.filePath(cover)))
        config_.store->addFile(cover, QStringLiteral("snapshot"), p->userId);
}

void RtmpServices::endPublishOf(quint32 userId) {
    // The room hears "stopLive" over the room connection while the stream's last tags may
    // still be on their way over the live connection. The publisher gets a moment to end its
    // stream itself, so those tags are recorded; then whatever is still open is ended for it.
    std::vector<std::uint64_t> serials;
    // Only the streams running now are noted. A stream the user starts after these have ended has
    // a higher serial and is left alone when the timer fires.
    for (const auto& [key, p] : publishes_)
        if (p->userId == userId) serials.push_back(p->serial);
    if (serials.empty()) return;
    QTimer::singleShot(kStopGraceMs, this, [this, serials] {
        // Looked up afresh, because the publisher may have ended the stream during the grace
        // period; its serial then matches nothing.
        std::vector<std::pair<ServerConnection*, std::uint32_t>> keys;
        for (const auto& [key, p] : publishes_)
            if (std::find(serials.begin(), serials.end(), p->serial) != serials.end()) keys.push_back(key);
        for (const auto& [c, id] : keys) {
            endPublish(c, id);
            // The stream was allowed only while the user held the slot.
            c->close();
        }
    });
}

// The order matters: publishes end first, then the user leaves the room, and the session is erased
// last because leaveRoom still works on it.
void RtmpServices::onClosed(ServerConnection* c) {
    Session* s = sessionOf(c);
    if (!s) return;
    std::vector<std::pair<ServerConnection*, std::uint32_t>> keys;
    for (const auto& [key, p] : publishes_)
        if (key.first == c) keys.push_back(key);
    for (const auto& [conn, id] : keys) endPublish(conn, id);
    if (s->kind == Session::Kind::Room && s->signedIn) leaveRoom(s);
    sessions_.erase(c);
}

// Takes a signed-in user out of their room: tells the others, frees their video slot and removes
// their shared entries. The room itself goes with its last member.
void RtmpServices::leaveRoom(Session* s) {
    const auto it = rooms_.find(s->roomId);
    if (it == rooms_.end()) return;
    Room* r = it->second.get();
    // Removed first, so the announcement below is not sent to the connection that is closing.
    std::erase(r->members, s);
    s->signedIn = false;
    config_.sessions->roomClosed(s->userId);
    // Told before the slot goes, so the others still know the name.
    std::vector<ServerConnection*> others;
    others.reserve(r->members.size());
    for (Session* other : r->members) others.push_back(other->conn);
    ServerConnection::callEach(others, QStringLiteral("commandUserLeaveRoom"), {num(s->userId)});
    while (const int slot = r->slotOf(s->userId)) freeSlot(r, slot, s->userId);
    r->userlist->removeSlot(QString::number(s->userId));
    // Only users who have reported a position have a gps entry, unlike the userlist entry, which
    // sign-in creates.
    if (!r->gps->slot(QString::number(s->userId)).isUndefined()) r->gps->removeSlot(QString::number(s->userId));
    // Copied because erasing the room on the next line leaves r dangling.
    const quint32 roomId = r->id;
    if (r->members.empty()) rooms_.erase(it);
    emit membersChanged(roomId);
}

void RtmpServices::notify(Session* s, const QString& text) {
    s->conn->call(QStringLiteral("commandNotifyMsg"), {Value::strictArray({str(text)}), nowDate()});
}

// Dispatches remote calls of signed-in room members, so the handlers can rely on a valid session
// and room. The result is null in every case, unknown methods included; outcomes travel as
// separate calls to the client or as shared object changes.
amf0::Value RtmpServices::onCall(ServerConnection* c, const QString& method, const amf0::Array& args) {
    Session* s = sessionOf(c);
    if (!s || s->kind != Session::Kind::Room || !s->signedIn) return Value::null();
    const auto it = rooms_.find(s->roomId);
    if (it == rooms_.end()) return Value::null();
    Room* r = it->second.get();
    if (method == QLatin1String("sendMsg")) callSendMsg(s, r, args);
    else if (method == QLatin1String("applyLive")) callApplyLive(s, r, args);
    else if (method == QLatin1String("stopLive")) callStopLive(s, r, args);
    else if (method == QLatin1String("setRoomTitle")) callSetRoomTitle(s, r, args);
    else if (method == QLatin1String("setCover")) callSetCover(s, r, args);
    else if (method == QLatin1String("setUserInfo")) callSetUserInfo(s, r, args);
    else if (method == QLatin1String("setUserGps")) callSetUserGps(s, r, args);
    return Value::null();
}

// Checks a chat line, rebuilds it from known fields and sends it either to one member or to the
// room. Fields the client adds beyond these are not passed on.
void RtmpServices::callSendMsg(Session* s, Room* r, const amf0::Array& args) {
    if (args.empty() || !args[0].isObjectLike()) return;
    const Value& in = args[0];
    quint32 sender = 0;
    if (!userIdOf(in.get("_userid"), &sender) || sender != s->userId) return;  // forged sender
    // Every text of the line is bounded: the line is kept in the talk object and goes to
    // each member, now and at every later sign-in.
    const QString text = textOf(in.get("_msg"));
    // A character takes up to two bytes in GBK and each escaped byte three characters, so the
    // limit below is six times that of a plain nickname.
    const QString acceptNick = textOf(in.get("_acceptnickname"));
    QString font[3];
    const char* fontKeys[3] = {"_fontWeight", "_fontStyle", "_fontTextDecoration"};
    // A receiver's name may come as the userlist has it: GBK bytes in "%XX" escapes.
    bool tooLong = text.size() > kMaxMessageLength || acceptNick.size() > kMaxNickLength * 6;
    for (int i = 0; i < 3; ++i) {
        font[i] = textOf(in.get(fontKeys[i]));
        tooLong = tooLong || font[i].size() > kMaxFontFieldLength;
    }
    if (tooLong) {
        notify(s, QStringLiteral("消息太长,没有发送"));
        return;
    }
    quint32 toId = 0;
    if (!userIdOf(in.get("_accecpUserid"), &toId)) toId = 0;  // 0 addresses the whole room
    const bool isPrivate = in.get("_isprivatetalk") && in.get("_isprivatetalk")->toBoolean();
    const auto user = config_.store->user(s->userId);
    // A missing or non-numeric colour or size is sent as 0 and does not stop the message.
    const Value* colour = in.get("_fontColor");
    const Value* size = in.get("_fontSize");
    // The sender's name and the time are the server's; the rest is the sender's.
    const Value msg = Value::object({
        {"_userid", num(s->userId)},
        {"_nickname", str(user ? user->nick : QString())},
        {"_accecpUserid", num(toId)},
        {"_acceptnickname", str(acceptNick)},
        {"_msg", str(text)},
        {"_isprivatetalk", Value::boolean(isPrivate)},
        {"_fontWeight", str(font[0])},
        {"_fontStyle", str(font[1])},
        {"_fontTextDecoration", str(font[2])},
        {"_fontColor", num(colour && colour->isNumber() ? colour->toNumber() : 0)},
        {"_fontSize", num(size && size->isNumber() ? size->toNumber() : 0)},
        {"_time", nowDate()},
    });
    if (isPrivate) {
        // A private line without a usable receiver has ID 0 and so no target. It is refused like
        // one to an absent member, and never falls back to the whole room.
        Session* target = toId ? r->member(toId) : nullptr;
        if (!target || target == s) {
            notify(s, QStringLiteral("对方不在房间,私聊没有送达"));
            return;
        }
        target->conn->call(QStringLiteral("privateMsgShow"), {msg});
        return;
    }
    // One slot holds the latest public line, and each new one replaces it. Private lines return
    // above, so they reach neither this object nor the chatLine signal.
    r->talk->setSlot(QStringLiteral("msgList"), msg);
    emit chatLine(r->id, user ? user->nick : QString(), text);
}

// Puts the caller on a video slot. The order of checks decides the code sent: a guest asking for
// slot 1 gets kErrOtherUser while the owner is on it, and kErrRank when it is free.
void RtmpServices::callApplyLive(Session* s, Room* r, const amf0::Array& args) {
    quint32 userId = 0;
    int slot = 0;
    auto refuse = [&](int code) { s->conn->call(QStringLiteral("applyLiveError"), {num(code)}); };
    if (args.size() < 2 || !userIdOf(&args[0], &userId) || userId != s->userId) return refuse(kErrOutRoom);
    if (!intOf(&args[1], &slot) || slot < 1 || slot > kVideoSlots) return refuse(kErrVideoId);
    // A user holds at most one slot per room and must stop before moving to another.
    if (r->slotOf(userId)) return refuse(kErrHasPlay);
    if (r->videoSlots.count(slot)) return refuse(kErrOtherUser);
    if (slot == 1 && userId != r->id) return refuse(kErrRank);  // slot 1 is the owner's
    // The map and the shared object change together: the server decides by the map, the clients
    // see the object.
    r->videoSlots[slot] = userId;
    r->videolist->setSlot(QString::number(slot), Value::object({{"userid", num(userId)},
                                                                {"opuserid", num(userId)},
                                                                {"olduser", num(0)},
                                                                {"date", nowDate()}}));
}

// Empties a slot for callStopLive and leaveRoom, and does nothing if it is already free. If user
// 42 stops on slot 2, clients see userid 0, with opuserid and olduser both 42.
void RtmpServices::freeSlot(Room* r, int slot, quint32 operatorId) {
    const auto it = r->videoSlots.find(slot);
    if (it == r->videoSlots.end()) return;
    // Read before the erase, which invalidates the iterator.
    const quint32 holder = it->second;
    r->videoSlots.erase(it);
    r->videolist->setSlot(QString::number(slot), Value::object({{"userid", num(0)},
                                                                {"opuserid", num(operatorId)},
                                                                {"olduser", num(holder)},
                                                                {"date", nowDate()}}));
    // Publishing is tied to slot 1, so freeing another slot has no stream to end.
    if (slot == 1) endPublishOf(holder);
}

void RtmpServices::callStopLive(Session* s, Room* r, const amf0::Array& args) {
    quint32 userId = 0;
    int slot = 0;
    if (args.size() < 2 || !userIdOf(&args[0], &userId) || userId != s->userId || !intOf(&args[1], &slot))
        return;
    // Needs no range check: a slot number that does not exist is simply not in the map. Only the
    // holder gets past this line.
    const auto it = r->videoSlots.find(slot);
    if (it == r->videoSlots.end() || it->second != userId) return;  // nothing to stop
    freeSlot(r, slot, userId);
}

// Arguments of the wrong type are ignored silently, while a guest or an overlong text gets a
// notice. Leaving out the description sets it to empty.
void RtmpServices::callSetRoomTitle(Session* s, Room* r, const amf0::Array& args) {
    if (args.empty() || !args[0].isString() || (args.size() > 1 && !args[1].isString())) return;
    const QString title = textOf(&args[0]);
    const QString describe = args.size() > 1 ? textOf(&args[1]) : QString();
    if (s->userId != r->id) {
        notify(s, QStringLiteral("只有房主可以修改直播标题"));
        return;
    }
    if (title.size() > kMaxTitleLength || describe.size() > kMaxDescribeLength) {
        notify(s, QStringLiteral("直播标题太长"));
        return;
    }
    // Written to both places: the store for when the room is rebuilt, the shared object for the
    // members present now.
    config_.store->setRoomTitle(r->id, title, describe);
    r->title->setSlot(QStringLiteral("title"), Value::object({{"title", str(title)}, {"describe", str(describe)}}));
}

void RtmpServices::callSetCover(Session* s, Room* r, const amf0::Array& args) {
    if (args.empty() || !args[0].isString()) return;
    const auto file = config_.store->file(textOf(&args[0]));
    // The test for a missing file comes before its fields are read. The file must be of kind
    // "cover" and belong to the caller, who must own the room.
    if (s->userId != r->id || !file || file->kind != QLatin1String("cover") || file->owner != s->userId) {
        notify(s, QStringLiteral("封面设置失败"));
        return;
    }
    config_.store->setRoomCover(r->id, file->name);
}

// Applies the whole profile or nothing: the fields go into a copy, which is stored only after all
// checks pass. The answer codes are 100 for success, 101 for a bad format, 102 for another user's
// profile, 103 for the nickname, 104 for other fields and 105 for a store failure.
void RtmpServices::callSetUserInfo(Session* s, Room* /*r*/, const amf0::Array& args) {
    auto answer = [&](int tag, const QString& text) {
        s->conn->call(QStringLiteral("modifyCallBack"), {num(tag), str(gbkEscape(text))});
    };
    if (args.empty() || !args[0].isObjectLike()) return answer(101, QStringLiteral("资料格式错误"));
    const Value& in = args[0];
    quint32 userId = 0;
    if (!userIdOf(in.get("_userid"), &userId) || userId != s->userId)
        return answer(102, QStringLiteral("只能修改自己的资料"));
    auto current = config_.store->user(userId);
    if (!current) return answer(105, QStringLiteral("用户不存在"));
    // Starting from the stored record keeps what the client may not set here, such as image, money
    // and vip.
    UserRecord u = *current;
    u.nick = profileText(in, "_username").trimmed();
    u.country = profileText(in, "_country");
    u.province = profileText(in, "_province");
    u.city = profileText(in, "_city");
    u.age = profileText(in, "_age").trimmed();
    u.email = profileText(in, "_email");
    u.tel = profileText(in, "_tel");
    u.homepage = profileText(in, "_homepage");
    u.blog = profileText(in, "_blog");
    u.qq = profileText(in, "_qq");
    u.address = profileText(in, "_address");
    // The nickname was trimmed above, so one made of spaces alone is caught here.
    if (u.nick.isEmpty()) return answer(103, QStringLiteral("昵称不能为空"));
    if (u.nick.size() > kMaxNickLength) return answer(103, QStringLiteral("昵称太长"));
    // The name is sent to clients through gbkEscape, so it must be expressible in GBK.
    if (!gbkCanHold(u.nick) || hasControlCharacters(u.nick))
        return answer(103, QStringLiteral("昵称含有不支持的字符"));
    if (!u.age.isEmpty()) {
        bool ok = false;
        // Age is kept as text but must read as a whole number. A client's 30 arrives as "30" and
        // passes; 30.5 becomes "30.5", fails the conversion and gives 104. An empty age is
        // allowed.
        const int age = u.age.toInt(&ok);
        if (!ok || age < 0 || age > 150) return answer(104, QStringLiteral("年龄无效"));
    }
    for (const QString* f : {&u.country, &u.province, &u.city, &u.email, &u.tel, &u.homepage, &u.blog, &u.qq,
                             &u.address})
        if (f->size() > kMaxProfileFieldLength || hasControlCharacters(*f))
            return answer(104, QStringLiteral("资料内容太长或含有无效字符"));
    if (!config_.store->updateProfile(u)) return answer(105, QStringLiteral("资料保存失败"));
    answer(100, QStringLiteral("资料修改成功"));
    // The same user can be in several rooms at once, since duplicates are refused per room only,
    // so each userlist that shows them is updated.
    for (auto& [id, room] : rooms_)
        if (room->member(userId)) putUserSlot(room.get(), u);
}

// Shares the caller's position with the room. Bad input is dropped without an answer, and the
// previous position stays.
void RtmpServices::callSetUserGps(Session* s, Room* r, const amf0::Array& args) {
    if (args.empty() || !args[0].isObjectLike()) return;
    const Value& in = args[0];
    quint32 userId = 0;
    if (!userIdOf(in.get("_userid"), &userId) || userId != s->userId) return;
    Value slot = Value::object({{"userid", num(userId)}});
    for (const char* name : {"_latitude", "_longitude", "_verticalAccuracy", "_horizontalAccuracy", "_speed",
                             "_timeStamp"}) {
        const Value* v = in.get(name);
        // A missing or non-numeric field counts as 0, so all six fields are present in the stored
        // slot.
        const double d = v && v->isNumber() ? v->toNumber() : 0;
        if (!std::isfinite(d)) return;
        slot.set(name, num(d));
    }
    // Both lookups are non-null because the loop above has set the fields. The limits are those of
    // latitude and longitude in degrees.
    if (std::fabs(slot.get("_latitude")->toNumber()) > 90 || std::fabs(slot.get("_longitude")->toNumber()) > 180)
        return;
    // One entry per user, replaced by each report and removed by leaveRoom.
    r->gps->setSlot(QString::number(userId), slot);
}

}  // namespace vexilon::devserver
