// The back end against a hostile peer on the same machine: each attack comes from a client
// of its own, bounded in count and time, and after it a normal user still signs in, chats
// and goes live.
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
    Client live;
    live.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(s.server.rtmpPort()),
                   {Value::boolean(true), Value::string("IOS"), str(ownerKey)});
    ASSERT_TRUE(live.waitStatus(net::kConnectSuccess));
    net::NetStream stream(&live.nc);
    QStringList codes;
    QObject::connect(&stream, &net::NetStream::netStatus, [&](const QString& code, const Value&) { codes << code; });
    stream.publish(QString::number(owner));
    ASSERT_TRUE(waitFor([&] { return !codes.isEmpty(); }));
    EXPECT_EQ(codes.first(), QLatin1String(net::kPublishStart));
    ASSERT_NE(live.waitCall("recoedpathmsg"), nullptr);
    waitFor([&] { return std::all_of(racers.begin(), racers.end(), [](auto& r) { return r->done(); }); }, 8000);
    for (size_t i = 0; i < racers.size(); ++i) {
        EXPECT_EQ(racers[i]->starts, 0) << attackers[i].what;
        EXPECT_GT(racers[i]->refusals, 10) << attackers[i].what;
    }
    EXPECT_EQ(s.server.rtmp()->runningRecordings(), 1);
    room->nc.call(QStringLiteral("stopLive"), {Value::number(owner), Value::number(1)});
    stream.close();
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->runningRecordings() == 0; }));
    expectNormalUseWorks(s);
}
