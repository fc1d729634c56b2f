// ChatClass against a room server that is broken or hostile (a scripted server written on
// protocol/, bound by no rule of net/'s own server): the client must neither crash nor
// freeze nor grow without end, and every sign-in it starts must end on the screen.

#include <QElapsedTimer>
#include <time.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>
#include <vexilon/session/chatclass.h>

#include "hostileroom.h"
#include "sessiontestkit.h"

using namespace vexilon;
using namespace sessiontest;
using core::ChatActionEvent;
using core::ChatStringMsg;
using core::CommandNotifyEvent;
using session::ChatClass;

namespace {

const QString kLogin = ChatActionEvent::ACTION_LIVELOGIN;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// The most work the thread did between two runs of a 1 ms timer, in its own CPU time: a
// handler that keeps the event loop from its timers shows as a gap of its length, while the
// machine's other load (which only delays the thread) does not. The benchmark prints the
// wall-clock figures.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        last_ = cpuNs();
        timer_.start();
    }
    double longestMs() {
        tick();
        return double(longest_) / 1e6;
    }

private:
    static qint64 cpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void tick() {
        const qint64 now = cpuNs();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// A bound that a frozen loop (seconds) breaks and a busy machine does not.
constexpr double kLoopBoundMs = 250.0 * kSlowdown;

class SessionHostile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.listening()); }
    void TearDown() override {
        chat->ChatLogout();
        spin(20);
    }

    void startSignIn() {
        chat->setMyInfoPass(800, QStringLiteral("secret"), QStringLiteral("1.1.0.0"),
                            QStringLiteral("Android"));
        chat->ChatPassLogin(room.roomUrl(), 800);
    }
    bool signIn() {
        startSignIn();
        return waitUntil([&] {
            return rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS) && chat->isRoomSynchronised();
        });
    }
    // The sign-in ended for the screen: a sign-in answer or the connection notice.
    bool signInEnded() const { return !rec.actions.isEmpty() || !rec.notices.isEmpty(); }
    int listCount() { return chat->getOnlineList() ? chat->getOnlineList()->count() : -1; }

    HostileRoom room;
    Recorder rec;
    ChatClass* chat = ChatClass::getInstance();
};

QString nested(int depth) {
    QString xml = QStringLiteral("<RoomInfo><ShareUrl><Url>");
    for (int i = 0; i < depth; ++i)
        xml += QStringLiteral("<a>");
    xml += u'x';
    for (int i = 0; i < depth; ++i)
        xml += QStringLiteral("</a>");
    return xml + QStringLiteral("</Url></ShareUrl></RoomInfo>");
}

QString entityBomb() {
    QString dtd = QStringLiteral("<!DOCTYPE RoomInfo [<!ENTITY e0 \"lollollollol\">");
    for (int i = 1; i < 10; ++i)
        dtd += QStringLiteral("<!ENTITY e%1 \"&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;&e%2;\">").arg(i).arg(i - 1);
    return dtd + QStringLiteral("]><RoomInfo><ShareUrl><Url>&e9;</Url></ShareUrl></RoomInfo>");
}

}  // namespace

// ---- Room information -------------------------------------------------------------------

TEST_F(SessionHostile, RoomInformationThatCannotBeReadEndsTheSignInWithFailed) {
    QTemporaryDir dir;
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile f(secretPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("TOPSECRET");
    }
    const struct {
        const char* what;
        QString xml;
    } cases[] = {
        {"60,000 nested elements", nested(60000)},
        {"an entity-expansion bomb", entityBomb()},
        {"an external entity", QStringLiteral("<!DOCTYPE RoomInfo [<!ENTITY x SYSTEM \"file://%1\">]>"
                                              "<RoomInfo><ShareUrl><Url>&x;</Url></ShareUrl></RoomInfo>")
                                   .arg(secretPath)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        rec.clear();
        room.roomXml = tc.xml;
        startSignIn();
        ASSERT_TRUE(waitUntil([&] { return signInEnded(); }, 10000 * kSlowdown));
        spin(50);
        if (rec.hasAction(kLogin, ChatActionEvent::LIVELOGIN_SUCCESS)) {
            // Read without what the document pointed at outside itself.
            EXPECT_FALSE(chat->getRoomInfo()->shareUrl().contains(QStringLiteral("TOPSECRET")));
        } else {
            EXPECT_EQ(rec.countAction(kLogin, ChatActionEvent::LIVELOGIN_FAILED), 1);
            EXPECT_EQ(rec.actions.size(), 1);
            EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
            EXPECT_FALSE(chat->hasRoomConnection());
        }
        chat->ChatLogout();
    }
    // A nesting that room information may have still signs in.
    rec.clear();
    room.roomXml = nested(8);
    ASSERT_TRUE(signIn());
    EXPECT_EQ(chat->getRoomInfo()->shareUrl(), QStringLiteral("x"));
}

// Answers whose AMF0 the decoder limits refuse, and a message past the client's size limit:
// the connection ends, and the screen hears of it once.
TEST_F(SessionHostile, AnswersPastTheDecoderLimitsEndTheConnection) {
    auto answerWith = [](const rtmp::Bytes& firstArg) {
        return [firstArg](HostileRoom::Conn& c) {
            rtmp::Bytes body = rtmp::encodeCommand({"showLoginLiveMsg", 0, amf0::Value::null(), {}});
            body.insert(body.end(), firstArg.begin(), firstArg.end());
            c.send(rtmp::Message{rtmp::MessageType::Command, 0, 0, rtmp::ChunkStreamId::Command, body});
        };
    };
    rtmp::Bytes deep;
    for (int i = 0; i < 100000; ++i)
        deep.insert(deep.end(), {0x0A, 0, 0, 0, 1});  // strict arrays of one element
    deep.push_back(0x05);
    rtmp::Bytes references = {0x03, 0x00, 0x01, 'a', 0x05};
    for (int i = 0; i < 2000; ++i)  // each object holds two references to the one before
        references.insert(references.end(), {0x00, 0x01, 'b', 0x07, 0x00, 0x00, 0x00, 0x01, 'c', 0x07, 0x00, 0x00});
    references.insert(references.end(), {0x00, 0x00, 0x09});
    const rtmp::Bytes hugeArray = {0x0A, 0x80, 0x00, 0x00, 0x00, 0x05};
    const rtmp::Bytes hugeString = {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    rtmp::Bytes tooLong = {0x0C, 0x00, 0x48, 0x00, 0x00};  // a 4.5 MiB text
    tooLong.resize(tooLong.size() + (0x480000), 'x');

    const struct {
        const char* what;
        rtmp::Bytes arg;
    } cases[] = {{"100,000 nested arrays", deep},
                 {"a reference bomb", references},
                 {"an array claiming 2^31 elements", hugeArray},
                 {"a string claiming 4 GB", hugeString},
                 {"a message over 4 MiB", tooLong}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        rec.clear();
        room.onConnect = answerWith(tc.arg);
        startSignIn();
        ASSERT_TRUE(waitUntil([&] { return signInEnded(); }, 10000 * kSlowdown));
        spin(50);
        EXPECT_EQ(rec.notices, QStringList{CommandNotifyEvent::ROOM_CONNECTION_LOST});
        EXPECT_TRUE(rec.actions.isEmpty());
        EXPECT_EQ(chat->roomStatus(), QStringLiteral("OUT"));
        chat->ChatLogout();
    }
}

// ---- Large and busy rooms ---------------------------------------------------------------

TEST_F(SessionHostile, LargeUserlistIsAppliedWithoutFreezingAndCapped) {
    const int users = int(ChatClass::kMaxOnlineUsers) + 500;
    ASSERT_TRUE(signIn());
    // Encoded before the watch starts: the server's work is not the client's.
    const rtmp::Bytes sync = HostileRoom::userlistSync(*room.last(), 100000, users, 2000);
    LoopWatch watch;
    room.last()->raw(sync);
    ASSERT_TRUE(waitUntil([&] { return listCount() == ChatClass::kMaxOnlineUsers; }, 20000 * kSlowdown));
    spin(50);
    EXPECT_LT(watch.longestMs(), kLoopBoundMs);
    EXPECT_EQ(listCount(), ChatClass::kMaxOnlineUsers);
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::ONLINE_LIST_FULL), 1);

    // Sorted by money, then ID, as ever; listed users still change, one leaves, one more comes.
    session::OnlineListModel* list = chat->getOnlineList();
    for (int row = 1; row < list->count(); row += 997)
        ASSERT_TRUE(session::OnlineListModel::before(*list->at(row - 1), *list->at(row)));
    HostileRoom::send(*room.last(), QStringLiteral("userlist"),
                      {HostileRoom::userChange(100001, 5000), rtmp::SharedObjectEvent::remove("100002"),
                       HostileRoom::userChange(999999, 1)});
    ASSERT_TRUE(waitUntil([&] { return chat->getUserInfo(999999) != nullptr; }));
    EXPECT_EQ(list->at(0)->userid(), 100001u);
    EXPECT_EQ(chat->getUserInfo(100002), nullptr);
    EXPECT_EQ(listCount(), ChatClass::kMaxOnlineUsers);
}

TEST_F(SessionHostile, StreamOfNewUsersKeepsTheLoopAnswering) {
    ASSERT_TRUE(signIn());
    int sent = 0;
    const int total = 20000;  // 10,000 a second for two seconds
    QTimer server;
    server.setTimerType(Qt::PreciseTimer);
    QObject::connect(&server, &QTimer::timeout, [&] {
        for (int i = 0; i < 100 && sent < total; ++i, ++sent)
            HostileRoom::send(*room.last(), QStringLiteral("userlist"), {HostileRoom::userChange(300000 + sent)});
        if (sent >= total)
            server.stop();
    });
    LoopWatch watch;
    server.start(10);
    ASSERT_TRUE(waitUntil([&] { return listCount() == total; }, 30000 * kSlowdown));
    EXPECT_LT(watch.longestMs(), kLoopBoundMs);
}

TEST_F(SessionHostile, SharedObjectSlotsAreCapped) {
    ASSERT_TRUE(signIn());
    rec.clear();
    rtmp::SharedObjectEvents events;
    for (int i = 0; i < net::SharedObject::kMaxSlots + 100; ++i)
        events.push_back(rtmp::SharedObjectEvent::change(
            "s" + std::to_string(i), amf0::Value::object({{"title", amf0::Value::string("t")}})));
    for (std::size_t at = 0; at < events.size(); at += 10000) {
        const auto end = events.begin() + std::ptrdiff_t(std::min(events.size(), at + 10000));
        HostileRoom::send(*room.last(), QStringLiteral("title"),
                          rtmp::SharedObjectEvents(events.begin() + std::ptrdiff_t(at), end));
    }
    ASSERT_TRUE(waitUntil([&] {
        return rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::ROOM_DATA_TOO_LARGE) > 0;
    }, 20000 * kSlowdown));
    // Every slot that was kept was reported; none past the cap.
    EXPECT_EQ(rec.countAction(ChatActionEvent::ACTION_TITLEUPDATE, 0), net::SharedObject::kMaxSlots);
    EXPECT_EQ(rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::ROOM_DATA_TOO_LARGE), 1);
}

// Floods that the client only passes on (chat lines, title changes, notices) leave nothing
// behind: memory after many batches is where it was after the first ones.
TEST_F(SessionHostile, FloodsOfChatTitlesAndNoticesStayFlatInMemory) {
    ASSERT_TRUE(signIn());
    auto rssKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1LL;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1LL;
    };
    const std::string text(1000, 'x');
    int sent = 0;
    auto batch = [&] {
        HostileRoom::Conn& c = *room.last();
        for (int i = 0; i < 1000; ++i, ++sent) {
            const double t = 1700000000000.0 + 1000.0 + sent;
            HostileRoom::send(c, QStringLiteral("talk"),
                              {rtmp::SharedObjectEvent::change(
                                  "msgList", amf0::Value::object({{"_userid", amf0::Value::number(900)},
                                                                  {"_msg", amf0::Value::string(text)},
                                                                  {"_time", amf0::Value::date(t)}}))});
            HostileRoom::send(c, QStringLiteral("title"),
                              {rtmp::SharedObjectEvent::change(
                                  "t", amf0::Value::object({{"title", amf0::Value::string(text)}}))});
            c.command({"commandNotifyMsg", 0, amf0::Value::null(),
                       {amf0::Value::strictArray({amf0::Value::string(text)})}});
        }
        const int expected = sent;
        ASSERT_TRUE(waitUntil([&] { return rec.notices.size() >= 1000; }, 20000 * kSlowdown)) << expected;
        ASSERT_TRUE(waitUntil([&] { return rec.chatsOfType(core::RoomChatMsgEvent::ROOM_CHAT_MSG).size() >= 1000; },
                              20000 * kSlowdown));
        rec.clear();  // the test's own record of what arrived
    };
    for (int i = 0; i < 3; ++i)
        batch();
    const long long settled = rssKb();
    ASSERT_GT(settled, 0);
    for (int i = 0; i < 12; ++i)
        batch();
    // 36,000 messages of about 1 KB went by since: kept, they would be over 36 MB.
    EXPECT_LT(rssKb() - settled, 12 * 1024) << "kB grown";
}

// ---- A server that stops reading --------------------------------------------------------

TEST_F(SessionHostile, ChatLinesAreRefusedWhenTheServerStopsReading) {
    ASSERT_TRUE(signIn());
    room.last()->stall();
    rec.clear();
    qint64 mostUnsent = 0;
    int sentLines = 0;
    auto refused = [&] { return rec.countNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_BACKLOGGED); };
    net::NetConnection* nc = nullptr;
    for (QObject* child : chat->children())
        if (auto* c = qobject_cast<net::NetConnection*>(child))
            nc = c;
    ASSERT_NE(nc, nullptr);
    // Lines of about 1 KB until the client refuses (the kernel's buffers take some first).
    const QString text(1000, u'x');
    for (int i = 0; i < 200000 && refused() == 0; ++i) {
        auto msg = core::makeRecord<core::ChatMessage>();
        msg->setUserid(800);
        msg->setMsg(text);
        msg->setTime(QDateTime::currentDateTimeUtc());
        chat->sendChatMessage(msg);
        ++sentLines;
        mostUnsent = std::max(mostUnsent, nc->unsentBytes());
        if (i % 64 == 0)
            spin(1);
    }
    ASSERT_GT(refused(), 0) << sentLines << " lines sent without a refusal";
    // A refused line is neither echoed nor queued.
    const int echoes = rec.chatsOfType(core::RoomChatMsgEvent::ROOM_CHAT_ECHO).size();
    for (int i = 0; i < 1000; ++i) {
        auto msg = core::makeRecord<core::ChatMessage>();
        msg->setMsg(text);
        chat->sendChatMessage(msg);
        mostUnsent = std::max(mostUnsent, nc->unsentBytes());
    }
    EXPECT_EQ(rec.chatsOfType(core::RoomChatMsgEvent::ROOM_CHAT_ECHO).size(), echoes);
    EXPECT_LE(mostUnsent, ChatClass::kChatBacklogBytes + 4096);
    EXPECT_TRUE(rec.notices.isEmpty());  // still connected: the user may try again later
    EXPECT_TRUE(nc->isConnected());
}

int main(int argc, char** argv) { return sessiontest::runTests(argc, argv); }
