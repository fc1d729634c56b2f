// The back end against a hostile peer on the same machine: each attack comes from a client
// of its own, bounded in count and time, and after it a normal user still signs in, chats
// and goes live.
#include "rawpeer.h"
#include "rtmpclient.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Publishes the named stream again and again on one live connection, a new stream after
// each refusal, as fast as the server answers.
class RacingPublisher {
public:
    RacingPublisher(Server& s, const QString& streamName, const QString& key, int maxAttempts)
        : name_(streamName), left_(maxAttempts) {
        vexilon::amf0::Array args{Value::boolean(true), Value::string("IOS")};
        if (!key.isNull()) args.push_back(str(key));
        client_.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(s.server.rtmpPort()), args);
        QObject::connect(&client_.nc, &net::NetConnection::netStatus, [this](const QString& code, const Value&) {
            if (code == QLatin1String(net::kConnectSuccess)) attempt();
        });
    }
    int starts = 0;
    int refusals = 0;
    bool done() const { return left_ <= 0 || starts > 0; }

private:
    void attempt() {
        if (left_-- <= 0) return;
        auto stream = std::make_unique<net::NetStream>(&client_.nc);
        QObject::connect(stream.get(), &net::NetStream::netStatus, [this](const QString& code, const Value&) {
            if (code == QLatin1String(net::kPublishStart)) ++starts;
            if (code == QLatin1String(net::kPublishBadName)) {
                ++refusals;
                QTimer::singleShot(0, [this] { attempt(); });
            }
        });
        stream->publish(name_);
        streams_.push_back(std::move(stream));
    }
    Client client_;
    QString name_;
    int left_;
    std::vector<std::unique_ptr<net::NetStream>> streams_;
};

}  // namespace

// A peer without the owner's current session key never takes the owner's broadcast, however
// it races the owner for the moment the slot is granted.
TEST(DevserverHostile, PublishIsTakenOnlyWithTheSlotHoldersSessionKey) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 owner = s.demoId();
    // The owner's key of an earlier sign-in is stale once the owner signs in again.
    QString staleKey;
    {
        auto first = signIn(s, owner, demoDigest(), owner, false);
        staleKey = sessionKeyOf(*first);
    }
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(owner) == 0; }));
    const quint32 stranger = addUser(s, QStringLiteral("路人"), QStringLiteral("stranger-pw"));
    auto strangerRoom = signIn(s, stranger, ds::passwordDigest(QStringLiteral("stranger-pw")), stranger, false);
    ASSERT_EQ(answerWord(*strangerRoom), QLatin1String("success"));
    auto room = signIn(s, owner, demoDigest(), owner);
    ASSERT_EQ(answerWord(*room), QLatin1String("success"));
    const QString ownerKey = sessionKeyOf(*room);
    ASSERT_NE(ownerKey, staleKey);

    const struct {
        const char* what;
        QString key;
    } attackers[] = {
        {"no key at all", QString()},
        {"an empty key", QStringLiteral("")},
        {"a made-up key", QString(32, QLatin1Char('a'))},
        {"the owner's stale key", staleKey},
        {"another signed-in user's key", sessionKeyOf(*strangerRoom)},
    };
    std::vector<std::unique_ptr<RacingPublisher>> racers;
    for (const auto& a : attackers)
        racers.push_back(std::make_unique<RacingPublisher>(s, QString::number(owner), a.key, 400));
    ASSERT_TRUE(waitFor([&] { return std::all_of(racers.begin(), racers.end(), [](auto& r) { return r->refusals > 0; }); }));

    // The slot is granted while they race; the owner publishes after them.
    room->nc.call(QStringLiteral("applyLive"), {Value::number(owner), Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->videoSlotHolder(owner, 1) == owner; }));
    Publisher p;
    ASSERT_TRUE(p.publish(s, {Value::boolean(true), Value::string("IOS"), str(ownerKey)}, QString::number(owner)));
    EXPECT_EQ(p.codes.first(), QLatin1String(net::kPublishStart));
    ASSERT_NE(p.live.waitCall("recoedpathmsg"), nullptr);
    waitFor([&] { return std::all_of(racers.begin(), racers.end(), [](auto& r) { return r->done(); }); }, 8000);
    for (size_t i = 0; i < racers.size(); ++i) {
        EXPECT_EQ(racers[i]->starts, 0) << attackers[i].what;
        EXPECT_GT(racers[i]->refusals, 10) << attackers[i].what;
    }
    EXPECT_EQ(s.server.rtmp()->runningRecordings(), 1);
    room->nc.call(QStringLiteral("stopLive"), {Value::number(owner), Value::number(1)});
    p.stream->close();
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->runningRecordings() == 0; }));
    expectNormalUseWorks(s);
}

namespace {

using devtest::RawPeer;

vexilon::amf0::Array roomArgs(quint32 id, const QString& password) {
    return passwordArgs(id, ds::passwordDigest(password));
}

// A member that signs in with a raw peer (optionally from another loopback address).
std::unique_ptr<RawPeer> rawMember(Server& s, quint32 id, const QString& password, quint32 room,
                                   const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
    auto p = std::make_unique<RawPeer>(from);
    if (!p->open(s.server.rtmpPort())) return p;
    p->connectApp(QStringLiteral("MobileLiveRoom/%1").arg(room), roomArgs(id, password));
    waitFor([&] { return p->received("showLoginLiveMsg") || p->received("_error") || !p->connected(); });
    return p;
}

QHostAddress loopback(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }

}  // namespace

// Every text of a chat line has a bound; a longer line is refused and never stored.
TEST(DevserverHostile, ChatLinesAreBoundedInEveryText) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto room = signIn(s, a, demoDigest(), a);
    const struct {
        const char* field;
        int longest;
    } fields[] = {
        {"_msg", ds::RtmpServices::kMaxMessageLength},
        {"_acceptnickname", ds::RtmpServices::kMaxNickLength * 6},
        {"_fontWeight", ds::RtmpServices::kMaxFontFieldLength},
        {"_fontStyle", ds::RtmpServices::kMaxFontFieldLength},
        {"_fontTextDecoration", ds::RtmpServices::kMaxFontFieldLength},
    };
    for (const auto& f : fields) {
        for (const int length : {f.longest, f.longest + 1, 3 << 20}) {
            Value line = chat(a, QStringLiteral("line %1 %2").arg(QLatin1String(f.field)).arg(length));
            line.set(f.field, str(QString(length, QLatin1Char('w'))));
            const int notices = room->count("commandNotifyMsg");
            room->nc.call(QStringLiteral("sendMsg"), {line});
            const bool taken = length == f.longest;
            if (taken) {
                ASSERT_TRUE(waitFor([&] {
                    const Value* talk = room->so("talk").slotValue(QStringLiteral("msgList"));
                    const Value* v = talk ? talk->get(f.field) : nullptr;
                    return v && v->toString().size() == size_t(length);
                })) << f.field;
            } else {
                ASSERT_TRUE(waitFor([&] { return room->count("commandNotifyMsg") > notices; })) << f.field << length;
                const Value* talk = room->so("talk").slotValue(QStringLiteral("msgList"));
                const Value* v = talk ? talk->get(f.field) : nullptr;
                EXPECT_TRUE(!v || v->toString().size() <= size_t(f.longest)) << f.field;
            }
        }
    }
    // A member who comes later receives only bounded lines.
    const quint32 b = addUser(s, QStringLiteral("后来者"), QStringLiteral("pw-b"));
    auto later = signIn(s, b, ds::passwordDigest(QStringLiteral("pw-b")), a);
    const Value stored = later->slot("talk", QStringLiteral("msgList"));
    for (const auto& f : fields)
        EXPECT_LE(stored.get(f.field) ? stored.get(f.field)->toString().size() : 0u, size_t(f.longest * 3)) << f.field;
    expectNormalUseWorks(s);
}

// Members that stop reading are dropped once their queue is full; the room goes on for the
// others, and the server's queues stay bounded.
TEST(DevserverHostile, MembersThatStopReadingAreDropped) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto room = signIn(s, a, demoDigest(), a);
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 6; ++i) {
        const QString pw = QStringLiteral("silent-%1").arg(i);
        const quint32 id = addUser(s, QStringLiteral("沉默%1").arg(i), pw);
        silent.push_back(rawMember(s, id, pw, a));
        ASSERT_TRUE(silent.back()->received("showLoginLiveMsg", "success")) << i;
        silent.back()->useObject("talk");
    }
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(a) == 7; }));
    settle(200);
    for (auto& p : silent) p->stopReading();

    // About 15 MB of chat lines for each member.
    const QString body(ds::RtmpServices::kMaxMessageLength - 8, QChar(0x8BF4));
    int sent = 0;
    for (int batch = 0; batch < 100 && s.server.rtmp()->memberCount(a) > 1; ++batch) {
        for (int i = 0; i < 100; ++i, ++sent)
            room->nc.call(QStringLiteral("sendMsg"), {chat(a, QString::number(sent) + body)});
        settle(30);
    }
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(a) == 1; }, 10000))
        << "still " << s.server.rtmp()->memberCount(a) << " members after " << sent << " lines";
    // The reading member is still in and hears the room.
    room->nc.call(QStringLiteral("sendMsg"), {chat(a, QStringLiteral("最后一句"))});
    EXPECT_TRUE(waitFor([&] {
        const Value* talk = room->so("talk").slotValue(QStringLiteral("msgList"));
        const Value* v = talk ? talk->get("_msg") : nullptr;
        return v && text(*v) == QStringLiteral("最后一句");
    }, 10000));
    expectNormalUseWorks(s);
}

// Connections that do nothing are dropped: a TCP connection without handshake, a handshake
// without connect, a live connection that never publishes and a room member that answers
// no ping. A member whose client answers pings stays.
TEST(DevserverHostile, IdleAndDeadConnectionsAreDropped) {
    Server s([](ds::Options& o) {
        o.connectTimeoutMs = 600;
        o.liveIdleMs = 600;
        o.pingIntervalMs = 300;
    });
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto alive = signIn(s, a, demoDigest(), a);
    ASSERT_EQ(answerWord(*alive), QLatin1String("success"));

    RawPeer noHandshake, noConnect, liveIdle;
    ASSERT_TRUE(noHandshake.open(s.server.rtmpPort(), false));
    ASSERT_TRUE(noConnect.open(s.server.rtmpPort()));
    ASSERT_TRUE(liveIdle.open(s.server.rtmpPort()));
    liveIdle.connectApp(QStringLiteral("MobileLive"), {Value::boolean(true), Value::string("IOS")});
    const quint32 b = addUser(s, QStringLiteral("不回应"), QStringLiteral("pw-dead"));
    auto dead = rawMember(s, b, QStringLiteral("pw-dead"), a);
    ASSERT_TRUE(dead->received("showLoginLiveMsg", "success"));
    dead->stopReading();  // a peer gone without a word: it no longer answers
    const struct {
        const char* what;
        RawPeer* peer;
    } idle[] = {{"no handshake", &noHandshake}, {"no connect", &noConnect}, {"live, no publish", &liveIdle}};
    for (const auto& i : idle) EXPECT_TRUE(waitFor([&] { return !i.peer->connected(); }, 4000)) << i.what;
    // The silent member's own socket no longer looks, so the server's side tells.
    EXPECT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(a) == 1; }, 4000)) << "no ping answer";
    settle(700);  // more than two ping intervals
    EXPECT_TRUE(alive->nc.isConnected());
    EXPECT_EQ(s.server.rtmp()->memberCount(a), 1);
    expectNormalUseWorks(s);
}

// Connections are capped per address and in total. Over the address's cap a newcomer is
// closed on arrival; at the total, the oldest connection that has not said who it is yet
// makes way, so idle connections from many addresses never keep a client out, and signed-in
// members keep their place.
TEST(DevserverHostile, ConnectionsAreCappedPerAddressAndInTotal) {
    Server s([](ds::Options& o) {
        o.maxConnectionsPerAddress = 6;
        o.maxConnections = 14;
    });
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto member = signIn(s, a, demoDigest(), a, false);
    ASSERT_EQ(answerWord(*member), QLatin1String("success"));
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 20; ++i) {
        flood.push_back(std::make_unique<RawPeer>(loopback(2)));
        flood.back()->open(s.server.rtmpPort(), false);
    }
    settle(300);
    const auto open = [&](int from, int to) {
        return std::count_if(flood.begin() + from, flood.begin() + to, [](auto& p) { return p->connected(); });
    };
    EXPECT_EQ(open(0, 20), 6);
    EXPECT_EQ(s.server.rtmp()->connectionCount(), 7);
    for (int i = 0; i < 12; ++i) {
        flood.push_back(std::make_unique<RawPeer>(loopback(3 + i % 3)));
        flood.back()->open(s.server.rtmpPort(), false);
    }
    settle(300);
    EXPECT_EQ(s.server.rtmp()->connectionCount(), 14);
    EXPECT_EQ(open(20, 32), 12);
    EXPECT_EQ(open(0, 20), 1);
    EXPECT_TRUE(member->nc.isConnected());
    EXPECT_EQ(s.server.rtmp()->memberCount(a), 1);
    // A newcomer still signs in while the idle ones fill the server.
    const quint32 b = addUser(s, QStringLiteral("新来的"), QStringLiteral("pw-new"));
    auto newcomer = signIn(s, b, ds::passwordDigest(QStringLiteral("pw-new")), b, false);
    EXPECT_EQ(answerWord(*newcomer), QLatin1String("success"));
    member->nc.close();
    newcomer->nc.close();
    for (auto& p : flood) p->close();
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->connectionCount() == 0; }));
    // What has gone no longer counts against its address: the full share is open to it again.
    std::vector<std::unique_ptr<RawPeer>> again;
    for (int i = 0; i < 8; ++i) {
        again.push_back(std::make_unique<RawPeer>(loopback(2)));
        again.back()->open(s.server.rtmpPort(), false);
    }
    settle(300);
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](auto& p) { return p->connected(); }), 6);
    for (auto& p : again) p->close();
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->connectionCount() == 0; }));
    expectNormalUseWorks(s);
}

// Half-sent giant messages on many connections share one budget; the connections holding
// the most are dropped first, and a normal client is served meanwhile.
TEST(DevserverHostile, UnfinishedInputHasOneBudgetForAllConnections) {
    Server s;
    ASSERT_TRUE(s.started);
    const std::size_t budget = vexilon::net::ServerLimits{}.maxUnfinishedInput;
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::size_t peak = 0;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<RawPeer>(loopback(2 + i / 4)));
        ASSERT_TRUE(peers.back()->open(s.server.rtmpPort())) << i;
        peers.back()->setChunkSize(1 << 20);
        vexilon::rtmp::Message m;
        m.type = 9;
        m.csid = 6;
        m.payload.assign((8u << 20) - 64, 0x17);
        peers.back()->sendPartial(m, 7u << 20);
        waitFor([&] {
            peak = std::max(peak, s.server.rtmp()->unfinishedInputBytes());
            return false;
        }, 150);
    }
    settle(500);
    peak = std::max(peak, s.server.rtmp()->unfinishedInputBytes());
    EXPECT_LE(peak, budget);
    const auto stillOpen = std::count_if(peers.begin(), peers.end(), [](auto& p) { return p->connected(); });
    EXPECT_LT(stillOpen, 12);
    EXPECT_GE(stillOpen, 1);
    expectNormalUseWorks(s);
}

// A room keeps its last seat for its owner; registrations and failed sign-ins are limited
// per address.
TEST(DevserverHostile, OwnersSeatAndLimitsOnRegistrationsAndFailedSignIns) {
    Server s([](ds::Options& o) { o.roomCapacity = 3; });
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < 3; ++i) {
        const QString pw = QStringLiteral("s-%1").arg(i);
        strangers.push_back(rawMember(s, addUser(s, QStringLiteral("陌生%1").arg(i), pw), pw, a));
    }
    EXPECT_TRUE(strangers[0]->received("showLoginLiveMsg", "success"));
    EXPECT_TRUE(strangers[1]->received("showLoginLiveMsg", "success"));
    EXPECT_TRUE(strangers[2]->received("showLoginLiveMsg", "max"));
    auto owner = signIn(s, a, demoDigest(), a, false);
    EXPECT_EQ(answerWord(*owner), QLatin1String("success"));
    EXPECT_EQ(s.server.rtmp()->memberCount(a), 3);

    // Registrations: a burst from one address, then "failure" for a while; another address
    // still registers.
    const auto registerFrom = [&](const QHostAddress& from) {
        RawPeer p(from);
        if (!p.open(s.server.rtmpPort())) return QByteArray("no connection");
        p.connectApp(QStringLiteral("MobileRegApp"), {str(ds::passwordDigest(QStringLiteral("reg-pw")))});
        waitFor([&] { return p.received("showRegMsg"); });
        return QByteArray(p.received("showRegMsg", "success") ? "success" : p.received("showRegMsg", "failure") ? "failure" : "none");
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(registerFrom(loopback(5)), "success") << i;
    EXPECT_EQ(registerFrom(loopback(5)), "failure");
    EXPECT_EQ(registerFrom(loopback(6)), "success");

    // Wrong passwords: after ten from one address even the right one is refused there, but
    // not from another address.
    const quint32 b = addUser(s, QStringLiteral("被猜"), QStringLiteral("right-pw"));
    for (int i = 0; i < 10; ++i) {
        auto p = rawMember(s, b, QStringLiteral("wrong-%1").arg(i), b, loopback(7));
        EXPECT_TRUE(p->received("_error")) << i;
    }
    auto blocked = rawMember(s, b, QStringLiteral("right-pw"), b, loopback(7));
    EXPECT_TRUE(blocked->received("_error"));
    EXPECT_FALSE(blocked->received("showLoginLiveMsg"));
    auto elsewhere = rawMember(s, b, QStringLiteral("right-pw"), b, loopback(8));
    EXPECT_TRUE(elsewhere->received("showLoginLiveMsg", "success"));
    expectNormalUseWorks(s);
}

// A session key ends a while after its user's last room connection closed, not while the
// user is in a room.
TEST(DevserverHostile, SessionKeysEndAWhileAfterTheLastRoomConnection) {
    Server s([](ds::Options& o) { o.sessionIdleLifetimeMs = 800; });
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    const auto keyWorks = [&](const QString& key) {
        const QJsonObject r = s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("RecordInfoNew")},
                                                {QStringLiteral("videoname"), QStringLiteral("rec_none.flv")},
                                                {QStringLiteral("uin"), QString::number(a)},
                                                {QStringLiteral("sessionkey"), key},
                                                {QStringLiteral("title"), QStringLiteral("t")}});
        return devtest::flag(r) != ds::kFlagBadSession;
    };
    auto room = signIn(s, a, demoDigest(), a, false);
    const QString key = sessionKeyOf(*room);
    settle(1000);
    EXPECT_TRUE(keyWorks(key)) << "while in the room";
    room->nc.close();
    room.reset();
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(a) == 0; }));
    EXPECT_TRUE(keyWorks(key)) << "just after leaving";
    settle(1000);
    EXPECT_FALSE(keyWorks(key)) << "a while after leaving";
    // Nor does it open a session-key sign-in any more.
    Client late;
    late.connectTo(roomUrl(s, a), {Value::number(a), str(key), Value::boolean(false)});
    ASSERT_TRUE(late.waitAnyStatus());
    EXPECT_EQ(late.statuses.first(), QLatin1String(net::kConnectRejected));
    expectNormalUseWorks(s);
}

namespace {

// A raw HTTP client: writes what the test gives and collects what comes back.
struct RawHttp {
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
    explicit RawHttp(Server& s, const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
        if (from != QHostAddress(QHostAddress::LocalHost)) socket.bind(from);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this](auto) { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, s.server.httpPort());
        waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 3000);
    }
    // Writes in slices while the server keeps the connection, up to `total` bytes of filler
    // after the head; returns how much of the filler went out.
    qint64 sendFlood(const QByteArray& head, qint64 total, const QByteArray& slice) {
        socket.write(head);
        qint64 sent = 0;
        while (sent < total && !closed && answer.isEmpty()) {
            if (socket.bytesToWrite() < 1024 * 1024) {
                socket.write(slice.left(std::min<qint64>(slice.size(), total - sent)));
                sent += std::min<qint64>(slice.size(), total - sent);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return sent;
    }
    int status() const { return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0; }
};

bool apiAnswers(Server& s) {
    return devtest::flag(s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("ChannelInfo")}})) == 100;
}

}  // namespace

// What is too large is refused before it is held: a body by its announced length or by the
// bytes that come, a URL and headers by their size.
TEST(DevserverHostile, HttpRefusesOversizedRequestsBeforeBufferingThem) {
    Server s;
    ASSERT_TRUE(s.started);
    const qint64 limit = s.options.maxUploadBytes;
    const QByteArray filler(256 * 1024, 'a');
    const QByteArray chunk = "40000\r\n" + filler + "\r\n";
    const struct {
        const char* what;
        QByteArray head;
        QByteArray slice;
        int status;  // the refusal, when the server gets to answer before it closes
    } cases[] = {
        {"body announced at 256 MiB",
         "POST /Mobile/upload.php?parameter=10000 HTTP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n",
         filler, 413},
        {"chunked body past the limit",
         "POST /Mobile/upload.php?parameter=10000 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk, 413},
        {"64 MiB URL", "GET /podcast/api/podcast/podcast_api.php?parameter=", filler, 414},
        {"64 MiB header", "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: ", filler, 431},
    };
    for (const auto& c : cases) {
        RawHttp raw(s);
        const qint64 sent = raw.sendFlood(c.head, 64 << 20, c.slice);
        EXPECT_TRUE(waitFor([&] { return raw.closed || raw.status() != 0; }, 5000)) << c.what;
        // Refused long before the flood was through: only the kernel's buffers and one
        // request's limit went out.
        EXPECT_LT(sent, 16 << 20) << c.what;
        if (raw.status() != 0) {
            EXPECT_TRUE(raw.status() == c.status || raw.status() == 413) << c.what << raw.status();
        }
        EXPECT_TRUE(apiAnswers(s)) << c.what;
    }
    // Just under the limit is still taken.
    EXPECT_EQ(s.upload(ds::kCoverUploadPath, QString::number(s.demoId()), QByteArray(limit, 'x')).body,
              QByteArray("null"));  // read whole and refused as not a picture
    expectNormalUseWorks(s);
}

// Clients that send nothing, or stop in the middle of their headers, are dropped after the
// idle time; connections are capped per address.
TEST(DevserverHostile, HttpDropsIdleClientsAndCapsConnectionsPerAddress) {
    Server s([](ds::Options& o) {
        o.httpIdleTimeoutSeconds = 1;
        o.maxConnectionsPerAddress = 8;
    });
    ASSERT_TRUE(s.started);
    RawHttp silent(s), halfHeader(s);
    halfHeader.socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ");
    EXPECT_TRUE(waitFor([&] { return silent.closed && halfHeader.closed; }, 5000));

    std::vector<std::unique_ptr<RawHttp>> flood;
    for (int i = 0; i < 20; ++i) flood.push_back(std::make_unique<RawHttp>(s, loopback(2)));
    for (auto& f : flood) f->socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    waitFor([&] {
        return std::all_of(flood.begin(), flood.end(), [](auto& f) { return f->closed || f->status() != 0; });
    }, 5000);
    const auto served = std::count_if(flood.begin(), flood.end(), [](auto& f) { return f->status() == 200; });
    EXPECT_EQ(served, 8);
    EXPECT_TRUE(apiAnswers(s));  // another address is served meanwhile
    expectNormalUseWorks(s);
}

// Uploads keep only real JPEG pictures, each user's covers are few, and no reply lets a
// browser guess another type.
TEST(DevserverHostile, UploadsAreDecodedAndCoversHaveAQuota) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    QTemporaryDir tmp;
    QString error;
    ASSERT_TRUE(ds::writeTestJpeg(tmp.filePath(QStringLiteral("c.jpg")), 64, 48, 2, &error));
    QFile f(tmp.filePath(QStringLiteral("c.jpg")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    const QByteArray framedPage = QByteArray("\xFF\xD8\xFF\xE0", 4) + "<html><script>alert(1)</script></html>" +
                                  QByteArray("\xFF\xD9", 2);
    const QByteArray truncated = jpeg.left(jpeg.size() - 40);
    for (const QByteArray& bad : {framedPage, truncated})
        EXPECT_EQ(s.upload(ds::kCoverUploadPath, QString::number(a), bad).body, QByteArray("null"));

    QStringList names;
    for (int i = 0; i < 50; ++i) {
        const QByteArray name = s.upload(ds::kCoverUploadPath, QString::number(a), jpeg).body;
        ASSERT_TRUE(name.startsWith("cover_")) << i << name.constData();
        names << QString::fromLatin1(name);
    }
    const QStringList kept = s.server.store().filesOf(a, QStringLiteral("cover"));
    EXPECT_LE(kept.size(), 5);
    EXPECT_TRUE(kept.contains(names.last()));
    const QStringList onDisk = QDir(s.server.mediaDir()).entryList({QStringLiteral("cover_%1_*").arg(a)}, QDir::Files);
    EXPECT_EQ(onDisk.size(), kept.size());

    for (const QString& path : {QStringLiteral("/media/") + names.last(), QStringLiteral("/"),
                                QString::fromLatin1(ds::kApiPath) + QStringLiteral("?parameter={}"),
                                QStringLiteral("/no/such/thing")}) {
        const devtest::HttpResult r = devtest::http("GET", QUrl(s.base() + path));
        EXPECT_EQ(r.headers.value("x-content-type-options"), QByteArray("nosniff")) << path.toStdString();
    }
    expectNormalUseWorks(s);
}

// Password hashes run beside the service: while many slow wrong sign-ins are being checked,
// the web API and a session-key sign-in are answered at once, and the sign-ins are answered
// in the order they came.
TEST(DevserverHostile, PasswordHashingKeepsTheServiceAnswering) {
    Server s([](ds::Options& o) { o.passwordIterations = 300000; });
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    // A key for the session-key sign-in below (its own check is quick).
    QString key;
    {
        auto first = signIn(s, a, demoDigest(), a, false);
        ASSERT_EQ(answerWord(*first), QLatin1String("success"));
        key = sessionKeyOf(*first);
        first->nc.close();
    }
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->memberCount(a) == 0; }));
    std::vector<std::unique_ptr<RawPeer>> guessers;
    for (int i = 0; i < 8; ++i) {
        guessers.push_back(std::make_unique<RawPeer>(loopback(10 + i)));
        ASSERT_TRUE(guessers.back()->open(s.server.rtmpPort()));
    }
    std::vector<int> answered;
    for (int i = 0; i < 8; ++i) {
        RawPeer* p = guessers[i].get();
        p->connectApp(QStringLiteral("MobileLiveRoom/%1").arg(a), roomArgs(a, QStringLiteral("guess-%1").arg(i)));
    }
    // Asked after all the guesses, answered before the first of them.
    EXPECT_TRUE(apiAnswers(s));
    const auto refusedSoFar = [&] {
        return std::count_if(guessers.begin(), guessers.end(), [](auto& p) { return p->received("_error"); });
    };
    EXPECT_EQ(refusedSoFar(), 0) << "the web API waited for the hashes";
    Client bySession;
    bySession.connectTo(roomUrl(s, a), {Value::number(a), str(key), Value::boolean(false)});
    ASSERT_NE(bySession.waitCall("showLoginLiveMsg"), nullptr);
    EXPECT_EQ(answerWord(bySession), QLatin1String("success"));
    EXPECT_LT(refusedSoFar(), 8) << "the session-key sign-in waited for the hashes";

    // Each guess is refused, in the order they were made.
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 8; ++i)
            if (guessers[i]->received("_error") && std::find(answered.begin(), answered.end(), i) == answered.end())
                answered.push_back(i);
        return answered.size() == 8;
    }, 60000));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(answered[i], i);
    expectNormalUseWorks(s);
}

// Idle connections from many addresses fill the HTTP services up to their total; the oldest
// idle ones make way, so a normal request is answered long before the idle time-out.
TEST(DevserverHostile, HttpIdleConnectionsMakeWayForNewcomers) {
    Server s([](ds::Options& o) {
        o.httpIdleTimeoutSeconds = 60;
        o.maxConnectionsPerAddress = 8;
        o.maxConnections = 24;
    });
    ASSERT_TRUE(s.started);
    std::vector<std::unique_ptr<RawHttp>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawHttp>(s, loopback(20 + i % 5)));
    settle(300);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(apiAnswers(s));
    EXPECT_LT(t.elapsed(), 5000);  // not the minute of the idle time-out
    const auto open = std::count_if(idle.begin(), idle.end(), [](auto& c) { return !c->closed; });
    EXPECT_LE(open, 24);
    expectNormalUseWorks(s);
}
