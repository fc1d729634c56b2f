// NetConnection against our own server side: connect arguments, accept/reject, status
// codes, calls in both directions, close from either end.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <memory>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/net/rtmpurl.h>

#include "nettest.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::num;
using nettest::str;
using nettest::waitFor;

namespace {

// Runs a NetConnection client against an RtmpServer in the same process, over loopback TCP, and
// compares what each end reports. The fixture's signal handlers record incoming connections,
// closes and client statuses in its members; a test starts an action, waits until the records show
// the result and then checks them. Some tests keep running a little longer, to catch a report that
// must not come. A table test at the end parses addresses without any network.
struct Status {
    QString code;
    amf0::Value info;
};

// Each test gets a fresh server and an unconnected client. The records only grow, so a test that
// connects a second time has to clear statuses itself.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so runs side by side do not collide; url() asks
        // the server for the number.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &RtmpServer::connectRequested, [this](ServerConnection* c) {
            // Kept as a QPointer, which turns null when the connection object is deleted;
            // CloseFromEitherEnd relies on that.
            requests.emplace_back(c);
            QObject::connect(c, &ServerConnection::closed, [this] { ++serverClosed; });
            // Accepting inside the signal answers the client at once. A test that clears
            // autoAccept answers later, through requests.
            if (autoAccept)
                c->accept(amf0::Value::object({{"greeting", amf0::Value::string("hi")}}));
        });
        QObject::connect(&nc, &NetConnection::netStatus, [this](const QString& code, const amf0::Value& info) {
            statuses.push_back({code, info});
        });
    }
    QString url(const QString& app = QStringLiteral("MobileLiveRoom/800")) const {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(server.port()).arg(app);
    }
    // Starts a connect and judges the first status that arrives. It needs statuses to be empty on
    // entry: with an old entry there, the wait would end at once and the old code would be judged.
    // A wait without a status gives false, as does a code other than success.
    bool connectAndWait(const amf0::Array& args = {}) {
        nc.connectTo(url(), args);
        return waitFor([&] { return !statuses.empty(); }) && statuses.front().code == QLatin1String(kConnectSuccess);
    }

    // What the handlers record outlives the server, which reports while it goes.
    bool autoAccept = true;
    std::vector<QPointer<ServerConnection>> requests;
    std::vector<Status> statuses;
    int serverClosed = 0;
    // Members are destroyed in reverse order: nc goes first, then the server, and only then the
    // vectors and the counter their handlers write to. Moving the records below these two would
    // leave the handlers with dead members.
    RtmpServer server;
    NetConnection nc;
};

TEST_F(ConnectionTest, ConnectCarriesCommandObjectAndExtraArgumentsInOrder) {
    // The types are mixed, and the whole array is compared further down, so a lost, added or
    // reordered argument shows up.
    const amf0::Array args{amf0::Value::number(800), amf0::Value::string("0123456789abcdef0123456789abcdef"),
                           amf0::Value::boolean(true), amf0::Value::boolean(true), amf0::Value::string("Android")};
    ASSERT_TRUE(connectAndWait(args));
    ASSERT_EQ(requests.size(), 1u);
    ServerConnection* c = requests.front();
    EXPECT_EQ(c->app(), QStringLiteral("MobileLiveRoom/800"));
    EXPECT_EQ(c->tcUrl(), url());
    EXPECT_EQ(c->connectArgs(), args);
    const amf0::Value& cmd = c->commandObject();
    // Object encoding 0 announces AMF0, the format the arguments are sent in.
    EXPECT_EQ(num(cmd.get("objectEncoding")), 0);
    for (const char* key : {"app", "flashVer", "tcUrl", "fpad", "capabilities", "audioCodecs", "videoCodecs",
                            "videoFunction", "objectEncoding"})
        EXPECT_NE(cmd.get(key), nullptr) << key;
    EXPECT_EQ(c->peerAddress(), QHostAddress(QHostAddress::LocalHost));

    // Success carries the server's info object with what the application merged in.
    ASSERT_EQ(statuses.size(), 1u);
    // connectAndWait has looked at the code passed with the signal; this is the code property
    // inside the info object, which must agree with it.
    EXPECT_EQ(str(statuses[0].info.get("code")), kConnectSuccess);
    EXPECT_EQ(str(statuses[0].info.get("greeting")), "hi");
    EXPECT_TRUE(nc.isConnected());
    EXPECT_EQ(nc.uri(), url());
}

TEST_F(ConnectionTest, RejectReportsRejectedOnceWithTheServersInfo) {
    autoAccept = false;
    nc.connectTo(url());
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    requests.front()->reject(amf0::Value::object({{"reason", amf0::Value::string("full")}}));
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    // Keeps running after the first report, so that a second one would be recorded before the
    // count is checked.
    nettest::spin(200);
    ASSERT_EQ(statuses.size(), 1u);  // no Closed after the rejection
    EXPECT_EQ(statuses[0].code, QLatin1String(kConnectRejected));
    EXPECT_EQ(str(statuses[0].info.get("reason")), "full");
    EXPECT_FALSE(nc.isConnected());
    // The server's side ends too, without a close() from the client.
    EXPECT_TRUE(waitFor([&] { return serverClosed == 1; }));
}

// Holds the answer back and checks that the client reports nothing until accept(). Then it sends
// two calls and checks that the handler sees them in the order they were made.
TEST_F(ConnectionTest, AcceptLaterHandlesWhatArrivedMeanwhileInOrder) {
    autoAccept = false;
    std::vector<QString> seen;
    server.setCallHandler([&](ServerConnection*, const QString& m, const amf0::Array&) {
        seen.push_back(m);
        return amf0::Value();
    });
    nc.connectTo(url());
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    nettest::spin(50);
    EXPECT_TRUE(statuses.empty());
    requests.front()->accept();
    ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses[0].code, QLatin1String(kConnectSuccess));
    nc.call(QStringLiteral("first"));
    nc.call(QStringLiteral("second"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(ConnectionTest, FailuresBeforeConnectingReportFailed) {
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The number has to be read before close(), since serverPort() returns 0 once the server no
    // longer listens.
    const quint16 deadPort = probe.serverPort();
    probe.close();
    struct Case {
        const char* name;
        QString address;
    };
    // The first row has a valid address and fails in the network; the other three fail on the
    // address itself. The caller must see the same status for both kinds.
    const std::vector<Case> cases{
        {"refused port", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(deadPort)},
        {"not rtmp", QStringLiteral("http://127.0.0.1/live")},
        {"no host", QStringLiteral("rtmp:///live")},
        {"garbage", QStringLiteral("::::")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One client serves all rows, so the report of the row before has to go first. It also
        // means that a failed connect must leave the object ready for the next.
        statuses.clear();
        nc.connectTo(c.address);
        // Even an address that is wrong from the start is reported only after connectTo has
        // returned, so a caller's handler does not run in the middle of its own call.
        EXPECT_TRUE(statuses.empty()) << "reported before returning";
        ASSERT_TRUE(waitFor([&] { return !statuses.empty(); }));
        nettest::spin(20);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].code, QLatin1String(kConnectFailed));
        EXPECT_EQ(str(statuses[0].info.get("code")), kConnectFailed);
        EXPECT_FALSE(nc.isConnected());
    }
}

TEST_F(ConnectionTest, ServerCallsClientMethodsByNameAndGetsAnswers) {
    std::vector<std::pair<QString, amf0::Array>> calls;
    nc.setClient([&](const QString& method, const amf0::Array& args) {
        calls.emplace_back(method, args);
        if (method == QLatin1String("onBWCheck"))
            return amf0::Value::number(0);
        // The answer repeats the method name, so the test can tell which call it belongs to.
        return amf0::Value::string("answer to " + method.toStdString());
    });
    ASSERT_TRUE(connectAndWait());
    ServerConnection* c = requests.front();
    // This call has no responder, yet the client's method must still run: three calls are recorded
    // but only two answers.
    c->call(QStringLiteral("showLoginLiveMsg"), {amf0::Value::string("success"), amf0::Value::number(800)});
    std::vector<std::pair<bool, amf0::Value>> answers;
    c->call(QStringLiteral("onBWCheck"), {}, [&](bool ok, const amf0::Value& v) { answers.emplace_back(ok, v); });
    c->call(QStringLiteral("whoKnows"), {amf0::Value::null()}, [&](bool ok, const amf0::Value& v) { answers.emplace_back(ok, v); });
    // The call without a responder was sent first and messages keep their order, so it has been
    // handled too once both answers are here.
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, QStringLiteral("showLoginLiveMsg"));
    EXPECT_EQ(calls[0].second, (amf0::Array{amf0::Value::string("success"), amf0::Value::number(800)}));
    EXPECT_EQ(calls[1].first, QStringLiteral("onBWCheck"));
    EXPECT_TRUE(answers[0].first);
    EXPECT_EQ(answers[0].second, amf0::Value::number(0));
    EXPECT_EQ(answers[1].second, amf0::Value::string("answer to whoKnows"));
}

TEST_F(ConnectionTest, ClientCallsWithAndWithoutResponder) {
    std::vector<std::pair<QString, amf0::Array>> received;
    // Only add gives a real result, 2 + 3 = 5; other methods return a default value.
    server.setCallHandler([&](ServerConnection*, const QString& m, const amf0::Array& a) {
        received.emplace_back(m, a);
        if (m == QLatin1String("add"))
            return amf0::Value::number(a.at(0).toNumber() + a.at(1).toNumber());
        return amf0::Value();
    });
    ASSERT_TRUE(connectAndWait());
    nc.call(QStringLiteral("applyLive"), {amf0::Value::number(800), amf0::Value::number(1)});
    std::vector<std::pair<bool, amf0::Value>> replies;
    nc.call(QStringLiteral("add"), {amf0::Value::number(2), amf0::Value::number(3)},
            [&](bool ok, const amf0::Value& v) { replies.emplace_back(ok, v); });
    // The one reply is enough to wait for: applyLive was sent before add, so it has been received
    // by then.
    ASSERT_TRUE(waitFor([&] { return replies.size() == 1; }));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, QStringLiteral("applyLive"));
    EXPECT_EQ(received[0].second, (amf0::Array{amf0::Value::number(800), amf0::Value::number(1)}));
    EXPECT_TRUE(replies[0].first);
    EXPECT_EQ(replies[0].second, amf0::Value::number(5));

    // Without a handler on the server, a call that wants an answer gets `_error`.
    server.setCallHandler(nullptr);
    // A handler can be set on the server and on the single connection; both are cleared, so that
    // neither can answer.
    requests.front()->setCallHandler(nullptr);
    nc.call(QStringLiteral("nobody"), {}, [&](bool ok, const amf0::Value& v) { replies.emplace_back(ok, v); });
    ASSERT_TRUE(waitFor([&] { return replies.size() == 2; }));
    EXPECT_FALSE(replies[1].first);
    EXPECT_EQ(str(replies[1].second.get("code")), "NetConnection.Call.Failed");
}

TEST_F(ConnectionTest, CloseFromEitherEnd) {
    // Client closes: silent on the client, closed() on the server.
    ASSERT_TRUE(connectAndWait());
    nc.close();
    EXPECT_FALSE(nc.isConnected());
    ASSERT_TRUE(waitFor([&] { return serverClosed == 1; }));
    nettest::spin(50);
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(requests.front().isNull()) << "server connection deletes itself after closed()";

    // Server closes: Closed on the client, once; calls afterwards go nowhere.
    statuses.clear();
    ASSERT_TRUE(connectAndWait());
    ASSERT_EQ(requests.size(), 2u);
    requests.back()->close();
    // Entry 0 is the success of this second connect, entry 1 the close by the server.
    ASSERT_TRUE(waitFor([&] { return statuses.size() == 2; }));
    nettest::spin(50);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].code, QLatin1String(kConnectClosed));
    EXPECT_FALSE(nc.isConnected());
    // There is no result to check here; the call has to return normally and must not disturb the
    // reconnect below.
    nc.call(QStringLiteral("afterwards"));

    // The same object connects again.
    statuses.clear();
    ASSERT_TRUE(connectAndWait());
}

TEST_F(ConnectionTest, DeletingTheConnectionFromItsStatusHandlerIsSafe) {
    // Lives on the heap because the handler deletes it while its own signal is being emitted; the
    // emitting code must not touch the object after that.
    auto* own = new NetConnection;
    bool gotClosed = false;
    QObject::connect(own, &NetConnection::netStatus, [&](const QString& code, const amf0::Value&) {
        if (code == QLatin1String(kConnectClosed)) {
            gotClosed = true;
            delete own;
        }
    });
    own->connectTo(url());
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1 && own->isConnected(); }));
    requests.front()->close();
    ASSERT_TRUE(waitFor([&] { return gotClosed; }));
    // Lets events that were still pending when the object was deleted run before the test ends.
    nettest::spin(20);
}

TEST(RtmpUrlTest, Parse) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* app;
    };
    // Without a port 1935 is used. The brackets of an IPv6 host and slashes at the end of the app
    // are dropped, while a query stays part of the app. 99999 is above 65535, the highest port, so
    // that address is refused as a whole.
    const Case cases[] = {
        {"rtmp://127.0.0.1:19350/MobileLiveRoom/800", true, "127.0.0.1", 19350, "MobileLiveRoom/800"},
        {"rtmp://example.org/live", true, "example.org", 1935, "live"},
        {"RTMP://[::1]:2000/a/b/", true, "::1", 2000, "a/b"},
        {"rtmp://h/app?token=1", true, "h", 1935, "app?token=1"},
        {"rtmp://h", true, "h", 1935, ""},
        {"http://h/live", false, "", 0, ""},
        {"rtmp:///live", false, "", 0, ""},
        {"rtmp://h:99999/live", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto u = RtmpUrl::parse(QString::fromUtf8(c.url));
        // Has to be an ASSERT: the lines below dereference u, which is empty when parsing fails.
        ASSERT_EQ(u.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(u->host, QString::fromUtf8(c.host));
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->app, QString::fromUtf8(c.app));
        // Unlike host and app, tcUrl keeps the address exactly as given, with the upper-case
        // scheme and the last slash of the third row.
        EXPECT_EQ(u->tcUrl, QString::fromUtf8(c.url));
    }
}

}  // namespace
