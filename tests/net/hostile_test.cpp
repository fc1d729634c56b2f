// Servers that misbehave: the client reports Failed (before the connect was answered) or
// Closed (after), exactly once, and goes on working. Run under the sanitizer build too.

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/net/sharedobject.h>

#include "nettest.h"
#include "scriptedpeer.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::ScriptedPeer;
using nettest::waitFor;

namespace {

using Conn = ScriptedPeer::Conn;

// Plays misbehaving peers against the RTMP client and server over loopback sockets and checks that
// a bad connection ends and the next one still works. Helpers build the malformed bytes, and a
// table pairs each server script with the status the client must report. The first test runs that
// table, setting the script on a peer before the client connects, and then sends the same client
// to a sound server. The others cover a server that stops reading, clients that send bad data and
// clients that fall silent.
rtmp::Bytes chunked(const rtmp::Message& m) {
    rtmp::ChunkWriter w;
    rtmp::Bytes out;
    w.write(m, out);
    return out;
}

// Builds a _result command whose argument is a chain of objects, each the single property of the
// one around it. The bytes are written by hand, so the depth does not hang on what the encoder
// accepts. Depth 2 appends 03 00 01 'a' 03 00 01 'a' 05 00 00 09 00 00 09.
rtmp::Bytes nestedObjectsResult(int depth) {
    rtmp::Bytes b = rtmp::encodeCommand({"_result", 1, amf0::Value::null(), {}});
    for (int i = 0; i < depth; ++i) {
        // 0x03 opens an AMF0 object. The key follows without a type marker, as a two-byte length
        // of 1 and the letter.
        b.push_back(0x03);
        b.insert(b.end(), {0x00, 0x01, 'a'});
    }
    b.push_back(0x05);  // innermost value: null
    // An empty key followed by 0x09 closes an object, so this runs once for each level opened
    // above.
    for (int i = 0; i < depth; ++i)
        b.insert(b.end(), {0x00, 0x00, 0x09});
    return b;
}

// The type is tested first, so decodeCommand is given command messages only. A command that cannot
// be decoded counts as not being a connect.
bool isConnect(const rtmp::Message& m) {
    rtmp::Command c;
    return m.type == rtmp::MessageType::Command && rtmp::decodeCommand(m, c) == rtmp::MessageError::None &&
           c.name == "connect";
}

// One misbehaving server: script sets the callbacks of a fresh peer, and expected is the code of
// the one final status. While infoCode is null, the info object must carry the expected code as
// well.
struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    const char* expected;
    const char* infoCode = nullptr;  // code in the reported info object, when it matters
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"closes mid-handshake", [](ScriptedPeer& p) {
                       p.onRawInput = [](Conn& c, const QByteArray&) {
                           // The version byte 3 and then only 700 of the 1536 bytes that S1 needs,
                           // so the connection ends in the middle of a handshake that began
                           // correctly.
                           c.raw(QByteArray(1, char(3)) + QByteArray(700, 'x'));
                           c.socket->disconnectFromHost();
                           return false;
                       };
                   }, kConnectFailed});
    out.push_back({"garbage instead of a handshake", [](ScriptedPeer& p) {
                       p.onRawInput = [](Conn& c, const QByteArray&) {
                           // 3073 bytes is the full length of S0, S1 and S2 (1 + 1536 + 1536), so
                           // the client is not left waiting for more. The first byte, 0xFF, is not
                           // the version 3.
                           c.raw(QByteArray(3073, char(0xFF)));
                           return false;
                       };
                   }, kConnectFailed});
    out.push_back({"garbage after the handshake", [](ScriptedPeer& p) {
                       p.onOpen = [](Conn& c) {
                           // The fixed seed gives the same junk in every run, so a failure can be
                           // repeated.
                           QRandomGenerator rng(42);
                           QByteArray junk(64 * 1024, '\0');
                           for (auto& ch : junk)
                               ch = char(rng.bounded(256));
                           c.raw(junk);
                       };
                   }, kConnectFailed});
    out.push_back({"enormous chunk size", [](ScriptedPeer& p) {
                       // 0x7FFFFFFF is the largest value the 31-bit chunk size field can hold.
                       p.onOpen = [](Conn& c) { c.raw(chunked(rtmp::makeSetChunkSize(0x7FFFFFFF))); };
                   }, kConnectFailed});
    out.push_back({"enormous message length", [](ScriptedPeer& p) {
                       p.onOpen = [](Conn& c) {
                           // Format 0 on csid 3: timestamp 0, length 0xFFFFFF, type 20, stream 0.
                           QByteArray h = QByteArray::fromHex("03000000ffffff1400000000");
                           // Only 128 bytes, one chunk at the default size, follow of the 16777215
                           // announced, so the message is never complete.
                           c.raw(h + QByteArray(128, 'x'));
                       };
                   }, kConnectFailed});
    out.push_back({"truncated AMF object in the answer", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           if (!isConnect(m))
                               return;
                           // Transaction 1 is the number RTMP gives to connect, so the client
                           // takes this for its answer and has to read the damaged object.
                           rtmp::Bytes body = rtmp::encodeCommand(
                               {"_result", 1, amf0::Value::object(),
                                {amf0::Value::object({{"code", amf0::Value::string("NetConnection.Connect.Success")},
                                                      {"description", amf0::Value::string("a long text")}})}});
                           // The 10 bytes are the three that close the object and the last 7
                           // characters of "a long text". The length before the text still says
                           // 11, but only "a lo" is left.
                           body.resize(body.size() - 10);
                           c.send({rtmp::MessageType::Command, 0, 0, 3, body});
                       };
                   }, kConnectFailed});
    out.push_back({"a thousand nested objects", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           if (isConnect(m))
                               c.send({rtmp::MessageType::Command, 0, 0, 3, nestedObjectsResult(1000)});
                       };
                   }, kConnectFailed});
    out.push_back({"never answers connect", [](ScriptedPeer& p) {
                       // The empty handler leaves the connect unanswered, so only the client's own
                       // timeout can end the attempt.
                       p.onMessage = [](Conn&, const rtmp::Message&) {};
                   }, kConnectFailed});
    // After a successful connect the same faults end the connection as Closed.
    out.push_back({"truncated shared object message after connecting", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           // The good answer goes out first: the fault has to meet a client that
                           // is already connected, or the status would be Failed.
                           ScriptedPeer::answerNormally(c, m);
                           if (!isConnect(m))
                               return;
                           rtmp::Bytes so = rtmp::encodeSharedObject(
                               {"userlist", 1, 0, {rtmp::SharedObjectEvent::change("800", amf0::Value::string("abcdef"))}});
                           // The lengths written earlier in the message now promise three bytes
                           // more than it has.
                           so.resize(so.size() - 3);
                           c.send({rtmp::MessageType::SharedObject, 0, 0, 3, so});
                       };
                   }, kConnectClosed});
    out.push_back({"deeply nested call after connecting", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           ScriptedPeer::answerNormally(c, m);
                           if (!isConnect(m))
                               return;
                           rtmp::Bytes b = rtmp::encodeCommand({"showLoginLiveMsg", 0, amf0::Value::null(), {}});
                           // Each round writes the marker 0x0A and a count of 1, whose one element
                           // is the next array. Strict arrays have no end marker, so after the
                           // innermost null nothing needs closing, unlike in nestedObjectsResult.
                           for (int i = 0; i < 1000; ++i)
                               b.push_back(0x0A), b.insert(b.end(), {0, 0, 0, 1});  // nested strict arrays
                           b.push_back(0x05);
                           c.send({rtmp::MessageType::Command, 0, 0, 3, b});
                       };
                   }, kConnectClosed});
    out.push_back({"server says AppShutdown and closes", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           ScriptedPeer::answerNormally(c, m);
                           if (!isConnect(m))
                               return;
                           // The client must keep this reason until the socket closes: the status
                           // is still Closed, but its info object carries the AppShutdown code.
                           // That is why this row sets infoCode.
                           c.command({"onStatus", 0, amf0::Value::null(),
                                      {amf0::Value::object({{"level", amf0::Value::string("error")},
                                                            {"code", amf0::Value::string("NetConnection.Connect.AppShutdown")}})}});
                           c.socket->disconnectFromHost();
                       };
                   }, kConnectClosed, "NetConnection.Connect.AppShutdown"});
    out.push_back({"server drops the connection after connecting", [](ScriptedPeer& p) {
                       p.onMessage = [](Conn& c, const rtmp::Message& m) {
                           ScriptedPeer::answerNormally(c, m);
                           if (isConnect(m))
                               c.socket->disconnectFromHost();
                       };
                   }, kConnectClosed});
    return out;
}

// Each row gets a new peer and a new client, so no fault carries over to the next; the sound
// server is shared by all rows.
TEST(HostilePeerTest, ClientReportsOnceAndKeepsWorking) {
    RtmpServer good;
    ASSERT_TRUE(good.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&good, &RtmpServer::connectRequested, [](ServerConnection* c) { c->accept(); });

    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        ScriptedPeer peer;
        ASSERT_TRUE(peer.listen());
        k.script(peer);

        NetConnection nc;
        // Well below the 5000 allowed in the wait further down, so a row that ends by this timeout
        // still reports in time.
        nc.setConnectTimeout(1500);
        // Counts calls that reach the application. The deeply nested showLoginLiveMsg must fail
        // before that, so the count has to stay 0 in every row.
        int calls = 0;
        nc.setClient([&](const QString&, const amf0::Array&) {
            ++calls;
            return amf0::Value();
        });
        std::vector<QString> codes;
        amf0::Value lastInfo;
        QObject::connect(&nc, &NetConnection::netStatus, [&](const QString& code, const amf0::Value& info) {
            codes.push_back(code);
            lastInfo = info;
        });
        // Bears the name used in the truncated shared object message, and is attached on success,
        // so that row meets a client that really uses the object.
        SharedObject so(QStringLiteral("userlist"));
        QObject::connect(&nc, &NetConnection::netStatus, [&](const QString& code, const amf0::Value&) {
            if (code == QLatin1String(kConnectSuccess))
                so.connectTo(&nc);
        });
        nc.connectTo(peer.url());
        // Success is not a final report. Rows that connect first pass through it, so the wait goes
        // on until some other code is the last one.
        ASSERT_TRUE(waitFor([&] { return !codes.empty() && codes.back() != QLatin1String(kConnectSuccess); }, 5000))
            << (codes.empty() ? "no report" : codes.back().toStdString());
        // Leaves time for a second final report, which the count below would then reveal.
        nettest::spin(100);
        EXPECT_EQ(codes.back(), QLatin1String(k.expected));
        EXPECT_EQ(nettest::str(lastInfo.get("code")), k.infoCode ? k.infoCode : k.expected);
        const auto finalReports = std::count_if(codes.begin(), codes.end(), [](const QString& c) {
            return c != QLatin1String(kConnectSuccess);
        });
        EXPECT_EQ(finalReports, 1);
        EXPECT_FALSE(nc.isConnected());
        EXPECT_EQ(calls, 0);

        // The same connection object still works against a sound server.
        codes.clear();
        // The status handlers are still connected, so this attempt is recorded in codes too and
        // attaches the shared object again on success.
        nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(good.port()));
        ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
        EXPECT_EQ(codes.front(), QLatin1String(kConnectSuccess));
        nc.close();
    }
}

// A server that stops reading cannot make the client buffer without end: past the bound the
// connection is given up and reported Closed, once.
TEST(HostilePeerTest, ClientGivesUpAServerThatStopsReading) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    // The stall comes after the normal answer, so the client first reports success and only its
    // later calls pile up.
    peer.onMessage = [](Conn& c, const rtmp::Message& m) {
        ScriptedPeer::answerNormally(c, m);
        if (isConnect(m))
            c.stall();
    };
    // 262144 bytes, about 260 calls of a little over 1000 bytes each, on top of what the system's
    // socket buffers take in first.
    constexpr qint64 kBound = 256 * 1024;
    NetConnection nc;
    nc.setMaxUnsentBytes(kBound);
    std::vector<QString> codes;
    QObject::connect(&nc, &NetConnection::netStatus,
                     [&](const QString& code, const amf0::Value&) { codes.push_back(code); });
    nc.connectTo(peer.url());
    ASSERT_TRUE(waitFor([&] { return !codes.empty(); }));
    ASSERT_EQ(codes.front(), QLatin1String(kConnectSuccess));

    const amf0::Value line = amf0::Value::string(std::string(1000, 'x'));
    qint64 mostUnsent = 0;
    int calls = 0;
    // Ends as soon as a second status is recorded. The limit of 200000 calls, some 200 MB of text,
    // only stops a client that never gives up.
    for (; calls < 200000 && codes.size() == 1; ++calls) {
        nc.call(QStringLiteral("sendMsg"), {line});
        mostUnsent = std::max(mostUnsent, nc.unsentBytes());
        // The event loop has to run now and then to move data to the socket and to notice its
        // state; doing so on every 64th call keeps the test quick.
        if (calls % 64 == 0)
            nettest::spin(1);
    }
    nettest::spin(50);
    ASSERT_EQ(codes.size(), 2u) << calls << " calls without an end";
    EXPECT_EQ(codes.back(), QLatin1String(kConnectClosed));
    // The extra 2048 leaves room for one message beyond the bound: 1000 characters with the method
    // name and headers.
    EXPECT_LE(mostUnsent, kBound + 2048);
    EXPECT_FALSE(nc.isConnected());
}

// The server side against hostile clients: it drops them and keeps serving others.
TEST(HostilePeerTest, ServerDropsBadClientsAndKeepsServing) {
    RtmpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int closed = 0;
    QObject::connect(&server, &RtmpServer::connectRequested, [&](ServerConnection* c) {
        QObject::connect(c, &ServerConnection::closed, [&] { ++closed; });
        c->accept();
    });
    server.setCallHandler([](ServerConnection*, const QString&, const amf0::Array&) { return amf0::Value(); });

    struct Bad {
        const char* name;
        QByteArray afterHandshake;  // empty: garbage instead of the handshake
    };
    rtmp::Bytes nested = nestedObjectsResult(1000);
    nested[1] = 0x00;  // any command name will do
    const std::vector<Bad> bads{
        {"garbage handshake", {}},
        {"enormous chunk size", [] {
             auto b = chunked(rtmp::makeSetChunkSize(0x7FFFFFFF));
             // This constructor copies the bytes, so the result stays valid when b goes at the end
             // of the lambda.
             return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
         }()},
        {"enormous message", QByteArray::fromHex("03000000ffffff1400000000")},
        {"nested objects", [&] {
             // The nesting alone takes 1000 × 4 bytes to open, 1 for the null and 1000 × 3 to
             // close, 7001 in all. A small message is enough to bring the depth.
             auto b = chunked({rtmp::MessageType::Command, 0, 0, 3, nestedObjectsResult(1000)});
             return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
         }()},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }));
        if (bad.afterHandshake.isEmpty()) {
            // 1537 bytes is the length of C0 and C1 together (1 + 1536), so the server has a whole
            // first step to judge, with 0x42 where the version 3 belongs.
            s.write(QByteArray(1537, char(0x42)));
        } else {
            // A plain socket has to do the client's part of the handshake itself: start() gives
            // the opening bytes, feed() takes what the server sent and returns what to write back.
            rtmp::ClientHandshake hs;
            auto c0c1 = hs.start();
            s.write(reinterpret_cast<const char*>(c0c1.data()), qint64(c0c1.size()));
            // The condition does the reading and replying, so each time waitFor tests it the
            // handshake moves on, however the server's bytes are split.
            ASSERT_TRUE(waitFor([&] {
                if (s.bytesAvailable() > 0) {
                    const QByteArray in = s.readAll();
                    auto reply = hs.feed(rtmp::ByteView(reinterpret_cast<const std::uint8_t*>(in.constData()),
                                                        std::size_t(in.size())));
                    s.write(reinterpret_cast<const char*>(reply.data()), qint64(reply.size()));
                }
                return hs.done();
            }));
            // A proper connect first where the fault comes after it.
            rtmp::ChunkWriter w;
            rtmp::Bytes conn;
            w.write(rtmp::makeCommand({"connect", 1, amf0::Value::object({{"app", amf0::Value::string("live")}}), {}}),
                    conn);
            s.write(reinterpret_cast<const char*>(conn.data()), qint64(conn.size()));
            // Sent without waiting for the answer to connect. TCP keeps the order, so the server
            // still handles the connect first.
            s.write(bad.afterHandshake);
        }
        // The test does not close the socket, so only the server can bring it to this state.
        EXPECT_TRUE(waitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
    }
    EXPECT_EQ(closed, 3);  // the three that got as far as connect

    // An ordinary client comes last, after all the bad ones, to show that the server still accepts
    // connections.
    NetConnection nc;
    nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.port()));
    EXPECT_TRUE(waitFor([&] { return nc.isConnected(); }));
}

}  // namespace

namespace {

// Clients that connect and then say nothing do not keep their sockets.
TEST(HostilePeerTest, ServerDropsSilentClients) {
    RtmpServer server;
    // Far below the 3000 allowed for the drop at the end, so a loaded machine still has time to
    // notice it.
    server.setConnectTimeout(300);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int requested = 0;
    QObject::connect(&server, &RtmpServer::connectRequested, [&](ServerConnection*) { ++requested; });

    // The two sockets stop at different stages, so the time limit has to cover both the handshake
    // and the wait for the connect after it.
    QTcpSocket silent;  // no handshake at all
    silent.connectToHost(QHostAddress::LocalHost, server.port());
    QTcpSocket halfway;  // handshake, then no connect
    halfway.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(waitFor([&] { return halfway.state() == QAbstractSocket::ConnectedState; }));
    rtmp::ClientHandshake hs;
    auto c0c1 = hs.start();
    halfway.write(reinterpret_cast<const char*>(c0c1.data()), qint64(c0c1.size()));
    // Answers from readyRead while the waits run; once hs is done, this client sends nothing more
    // of its own.
    QObject::connect(&halfway, &QTcpSocket::readyRead, [&] {
        const QByteArray in = halfway.readAll();
        auto reply = hs.feed(rtmp::ByteView(reinterpret_cast<const std::uint8_t*>(in.constData()), std::size_t(in.size())));
        halfway.write(reinterpret_cast<const char*>(reply.data()), qint64(reply.size()));
    });
    ASSERT_TRUE(waitFor([&] { return hs.done(); }));
    EXPECT_TRUE(waitFor([&] {
        return silent.state() == QAbstractSocket::UnconnectedState && halfway.state() == QAbstractSocket::UnconnectedState;
    }, 3000));
    // Neither client sent a connect command, so the application must not hear of them.
    EXPECT_EQ(requested, 0);
}

}  // namespace
