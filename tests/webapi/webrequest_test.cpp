// The web API client against a scripted HTTP server on 127.0.0.1.
#include "scriptedapi.h"

#include <vexilon/core/msgconverinstance.h>
#include <vexilon/webapi/webrequest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <optional>

using namespace vexilon::webapi;
using vexilon::core::CodePage;
using webapitest::Answer;
using webapitest::ScriptedApi;
using webapitest::waitFor;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// Outcome grows. The "?" is reached only by a value outside the four names.
const char* name(Outcome o) {
    switch (o) {
    case Outcome::Lost: return "Lost";
    case Outcome::Empty: return "Empty";
    case Outcome::Refused: return "Refused";
    case Outcome::Success: return "Success";
    }
    return "?";
}

// Each test gets its own server on a free port and its own owner for the requests. The hosts, the
// time-out and the code page are settings outside the fixture, so whatever a test changes there
// has to be put back in TearDown or it would carry over into the next test.
class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ScriptedApi keeps 0 as its port when listening fails. A fatal failure in SetUp makes
        // gtest skip the test body, so no request goes out to port 0.
        ASSERT_NE(api.port(), 0) << "the test HTTP server could not listen";
        // Both hosts are the same server, which routes the command path and the upload path to one
        // handler and one list of received requests.
        setHostsForTesting(api.host(), api.host());
        CodePage::setUseCodePage(false);
    }
    void TearDown() override {
        setHostsForTesting({}, {});
        setTransferTimeoutForTesting(0);
        CodePage::setUseCodePage(false);
    }

    // Sends `command` and waits for its one outcome.
    WebReply roundTrip(const QJsonObject& command) {
        // The optional tells "no callback yet" from a reply that happens to look empty; the
        // counter catches a callback that comes more than once.
        std::optional<WebReply> got;
        int calls = 0;
        WebRequest::send(command, &owner, [&](const WebReply& r) {
            got = r;
            ++calls;
        });
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a time-out the caller gets a default WebReply and the test is
        // already marked as failed.
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }, 10000)) << "no outcome";
        // One more pass of the event loop gives a second callback that is already queued the
        // chance to run before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return got.value_or(WebReply{});
    }

    // Members are destroyed in reverse order, so the owner goes before the server and its held
    // exchanges.
    ScriptedApi api;
    QObject owner;
};

// ---- The request envelope ---------------------------------------------------------------

TEST_F(WebRequestTest, CommandTravelsAsJsonTextInTheQueryOfAnEmptyPost) {
    roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}});
    ASSERT_EQ(api.received.size(), 1u);
    const auto& r = api.received[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/podcast/api/podcast/podcast_api.php"));
    EXPECT_TRUE(r.rawQuery.startsWith("parameter=")) << r.rawQuery.constData();
    // Exactly the object with the single member "Tag": base address + this JSON text.
    EXPECT_EQ(r.parameter, QByteArrayLiteral("{\"Tag\":\"RecordRankInfo\"}"));
    EXPECT_EQ(r.contentType, "application/octet-stream");
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(WebRequestTest, MembersKeepTheirJsonTypes) {
    // The user ID travels as decimal text; page numbers as JSON numbers.
    roundTrip({{QStringLiteral("Tag"), QStringLiteral("BlogInfo")}, {QStringLiteral("uin"), QStringLiteral("10000")}});
    roundTrip({{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")},
               {QStringLiteral("roomid"), QStringLiteral("10000")},
               {QStringLiteral("page"), 2}});
    ASSERT_EQ(api.received.size(), 2u);
    const QJsonObject blog = api.received[0].command();
    EXPECT_TRUE(blog.value(QStringLiteral("uin")).isString());
    EXPECT_EQ(blog.value(QStringLiteral("uin")).toString(), QStringLiteral("10000"));
    // The parameter's raw text is searched, not the parsed object, so a page sent as "2" in quotes
    // would not match. The match also relies on compact JSON without a blank after the colon.
    EXPECT_TRUE(api.received[1].parameter.contains("\"page\":2")) << api.received[1].parameter.constData();
    EXPECT_TRUE(api.received[1].parameter.contains("\"roomid\":\"10000\""));
}

TEST_F(WebRequestTest, TextsWithAddressCharactersReachTheServerUnchanged) {
    // "#" would end the query, "&" and "+" change its reading, "%41" would turn into "A".
    const QString title = QStringLiteral("50%41 off #1 & more+less 中文 \"q\" \\ /?=");
    roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordInfoNew")}, {QStringLiteral("title"), title}});
    ASSERT_EQ(api.received.size(), 1u);
    // The server undoes percent escapes exactly once, so the "%" of the title has to travel as
    // "%25". Sent bare, "50%41" would come back as "50A".
    EXPECT_EQ(api.received[0].command().value(QStringLiteral("title")).toString(), title);
}

// ---- Outcomes -----------------------------------------------------------------------------

struct OutcomeCase {
    // Printed with a failed expectation, since all rows share one test.
    const char* what;
    QByteArray body;
    QHttpServerResponder::StatusCode status;
    Outcome expected;
};

TEST_F(WebRequestTest, EveryReplyEndsInItsOutcome) {
    using S = QHttpServerResponder::StatusCode;
    // An HTTP error status outweighs the body, as the 404 row shows. With status 200, no bytes at
    // all is Empty, text that is not exactly one JSON value is Lost, and valid JSON without a Flag
    // of 100 at its top level is Refused. The array row has its Flag one level too deep. "1,2"
    // would pass a parser that wraps the text in brackets to admit bare values.
    const OutcomeCase cases[] = {
        {"Flag number 100", "{\"Flag\":100,\"Count\":1}", S::Ok, Outcome::Success},
        {"Flag string 100", "{\"Flag\":\"100\"}", S::Ok, Outcome::Success},
        {"Flag 101", "{\"Flag\":101}", S::Ok, Outcome::Refused},
        {"Flag string 101", "{\"Flag\":\"101\"}", S::Ok, Outcome::Refused},
        {"no Flag", "{\"Count\":3}", S::Ok, Outcome::Refused},
        {"Flag null", "{\"Flag\":null}", S::Ok, Outcome::Refused},
        {"array", "[{\"Flag\":100}]", S::Ok, Outcome::Refused},
        {"number", "100", S::Ok, Outcome::Refused},
        {"string", "\"100\"", S::Ok, Outcome::Refused},
        {"empty body", "", S::Ok, Outcome::Empty},
        {"HTML error page", "<html><body>Fatal error</body></html>", S::Ok, Outcome::Lost},
        {"truncated JSON", "{\"Flag\":100", S::Ok, Outcome::Lost},
        {"two values", "1,2", S::Ok, Outcome::Lost},
        {"JSON with trailing text", "{\"Flag\":100} x", S::Ok, Outcome::Lost},
        {"HTTP 500 with HTML", "<h1>500</h1>", S::InternalServerError, Outcome::Lost},
        {"HTTP 404 with JSON success", "{\"Flag\":100}", S::NotFound, Outcome::Lost},
    };
    for (const auto& c : cases) {
        // The script refers to the current row. That holds because roundTrip waits for the outcome
        // before the loop moves on.
        api.script = [&](const webapitest::Received&) { return Answer{c.body, c.status}; };
        const WebReply r = roundTrip({{QStringLiteral("Tag"), QStringLiteral("ChannelInfo")}});
        // One side is made a std::string so that the names are compared by content and not as two
        // pointers.
        EXPECT_EQ(name(r.outcome), std::string(name(c.expected))) << c.what;
        if (c.expected == Outcome::Success) {
            // Going through QVariant turns both the number 100 and the string "100" into the same
            // text, so one check serves both Success rows.
            EXPECT_EQ(r.object().value(QStringLiteral("Flag")).toVariant().toString(), QStringLiteral("100")) << c.what;
        }
    }
}

TEST_F(WebRequestTest, RefusedReplyKeepsItsObjectForTheExplanation) {
    api.script = [](const webapitest::Received&) {
        return Answer{QStringLiteral("{\"Flag\":102,\"FlagString\":\"用户不存在\"}").toUtf8()};
    };
    const WebReply r = roundTrip({{QStringLiteral("Tag"), QStringLiteral("ShowUserInfo")}});
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_EQ(readText(r.member(QLatin1StringView("FlagString"))), QStringLiteral("用户不存在"));
}

TEST_F(WebRequestTest, NoServerIsLost) {
    // Listening on port 0 lets the system pick a free port. Closing the probe leaves a port number
    // where nobody listens, so the connection itself fails.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    setHostsForTesting(QStringLiteral("127.0.0.1:%1").arg(closedPort), {});
    EXPECT_EQ(roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}}).outcome, Outcome::Lost);
}

TEST_F(WebRequestTest, ServerThatClosesWithoutAnswerIsLost) {
    QTcpServer closer;
    ASSERT_TRUE(closer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&closer, &QTcpServer::newConnection, [&] {
        // The socket is closed only after some of the request has arrived, so unlike the test
        // before, the connection succeeds and the reply is what is missing. deleteLater is needed
        // because the lambda runs inside the socket's own signal.
        while (QTcpSocket* s = closer.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); s->close(); s->deleteLater(); });
        }
    });
    setHostsForTesting(QStringLiteral("127.0.0.1:%1").arg(closer.serverPort()), {});
    EXPECT_EQ(roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}}).outcome, Outcome::Lost);
}

TEST_F(WebRequestTest, ServerThatNeverAnswersEndsLostByTheTimeOut) {
    setTransferTimeoutForTesting(400);
    api.script = [](const webapitest::Received&) { Answer a; a.hold = true; return a; };
    QElapsedTimer t;
    t.start();
    const WebReply r = roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}});
    EXPECT_EQ(r.outcome, Outcome::Lost);
    // The lower bound shows that the loss came from waiting and not from an immediate error. It
    // sits 50 ms under the 400 ms time-out to leave room for a timer that fires a little early.
    EXPECT_GE(t.elapsed(), 350);
    // The request did reach the server and is still held there, so the connection was not at
    // fault.
    EXPECT_EQ(api.heldCount(), 1u);

    // The upload has the same time-out.
    std::optional<WebReply> up;
    // The script set above still holds every exchange, so the upload gets no answer either and
    // only the time-out can end it.
    WebRequest::uploadCover(10000, QByteArrayLiteral("\xFF\xD8\xFF\xD9"), &owner, [&](const WebReply& w) { up = w; });
    ASSERT_TRUE(waitFor([&] { return up.has_value(); }, 5000));
    EXPECT_EQ(up->outcome, Outcome::Lost);
    EXPECT_TRUE(up->coverName().isEmpty());
}

TEST_F(WebRequestTest, BodyIsReadByTheCodePage) {
    const QString nick = QStringLiteral("演示用户");
    const QByteArray gbk = "{\"Flag\":100,\"nick\":\"" + vexilon::core::MsgConverInstance::toGbk(nick) + "\"}";
    const QByteArray utf8 = "{\"Flag\":100,\"nick\":\"" + nick.toUtf8() + "\"}";
    struct Case {
        bool codePage;
        QByteArray body;
        // All four pairings of setting and encoding: the nick is read correctly only where the two
        // agree.
        bool readsNick;
    } cases[] = {{true, gbk, true}, {false, utf8, true}, {false, gbk, false}, {true, utf8, false}};
    for (const Case& c : cases) {
        CodePage::setUseCodePage(c.codePage);
        api.script = [&](const webapitest::Received&) { return Answer{c.body}; };
        const WebReply r = roundTrip({{QStringLiteral("Tag"), QStringLiteral("ShowUserInfo")}});
        // The outcome is Success even where the nick is garbled, because the braces, the member
        // names and the Flag are ASCII and have the same bytes in both encodings.
        ASSERT_EQ(r.outcome, Outcome::Success) << "code page " << c.codePage;
        EXPECT_EQ(readText(r.member(QLatin1StringView("nick"))) == nick, c.readsNick) << "code page " << c.codePage;
    }
}

// ---- Several requests at once -------------------------------------------------------------

TEST_F(WebRequestTest, RepliesInAnyOrderReachTheirOwnRequests) {
    api.script = [](const webapitest::Received&) { Answer a; a.hold = true; return a; };
    const QStringList tags{QStringLiteral("RecordRankInfo"), QStringLiteral("ChannelInfo"), QStringLiteral("BlogInfo")};
    QMap<QString, QString> got;
    // The tag is captured by value, since the callbacks run after the loop variable has gone.
    for (const QString& tag : tags)
        WebRequest::send({{QStringLiteral("Tag"), tag}}, &owner,
                         [&got, tag](const WebReply& r) { got.insert(tag, readText(r.member(QLatin1StringView("echo")))); });
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 3; }));
    // Answer the last first; each answer echoes the tag the server received.
    for (int i = 2; i >= 0; --i) {
        // Requests may arrive in another order than they were sent, so the tag is taken from what
        // the server received. The handler appends to the received list and the held list in the
        // same call, and here every exchange is held, so index i means the same request in both.
        const QString tag = api.received[i].command().value(QStringLiteral("Tag")).toString();
        api.release(i, Answer{"{\"Flag\":100,\"echo\":\"" + tag.toUtf8() + "\"}"});
        ASSERT_TRUE(waitFor([&] { return got.contains(tag); })) << tag.toStdString();
        // Releasing i = 2, 1, 0 must leave 1, 2, 3 entries: each answer completes one request and
        // no other.
        EXPECT_EQ(got.size(), 3 - i);
    }
    for (const QString& tag : tags) EXPECT_EQ(got.value(tag), tag);
}

TEST_F(WebRequestTest, ReplyAfterItsOwnerHasGoneTouchesNothing) {
    api.script = [](const webapitest::Received&) { Answer a; a.hold = true; return a; };
    struct PanelState {
        int rows = 0;
    };
    auto* panel = new QObject;
    auto* state = new PanelState;  // released with the panel; ASan reports any later use
    QObject::connect(panel, &QObject::destroyed, [state] { delete state; });
    QPointer<WebRequest> request = WebRequest::send({{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")}}, panel,
                                                    [state](const WebReply&) { ++state->rows; });
    bool signalled = false;
    QObject::connect(request, &WebRequest::finished, [&] { signalled = true; });
    // The panel may go only once the request is at the server; otherwise there would be no held
    // exchange to answer late.
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 1; }));
    delete panel;
    // Deleting the panel has deleted the request with it, which the QPointer shows by turning
    // null.
    EXPECT_TRUE(request.isNull());
    api.release(0, Answer{"{\"Flag\":100,\"0\":{\"path\":\"x.flv\"}}"});
    // Another request to the same server runs through, so the late reply was taken in.
    api.script = nullptr;
    // Without a script the server answers with its default, Flag 100.
    EXPECT_EQ(roundTrip({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}}).outcome, Outcome::Success);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(signalled);
}

TEST_F(WebRequestTest, HandlerMayReleaseTheOwner) {
    auto* panel = new QObject;
    bool done = false;
    WebRequest::send({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}}, panel, [&](const WebReply&) {
        // The owner takes its request with it, so the request is destroyed while its own callback
        // is still running. The sending code must therefore not touch the request once the handler
        // has returned.
        delete panel;  // a reply handler that closes its panel
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // These passes run whatever was still queued when the handler returned. There is nothing to
    // compare; a use of the deleted request would show as a crash or a sanitizer report.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// ---- The cover upload ---------------------------------------------------------------------

TEST_F(WebRequestTest, CoverUploadSendsTheJpegAndReadsTheStoredName) {
    // The bytes are not valid UTF-8, so a body that had passed through a text conversion would not
    // compare equal. The blank after \xE0 also ends the hex escape.
    const QByteArray jpeg = QByteArrayLiteral("\xFF\xD8\xFF\xE0 picture \xFF\xD9");
    struct Case {
        const char* what;
        QByteArray reply;
        QString name;
    } cases[] = {
        {"stored", "cover_10000_ab.jpg", QStringLiteral("cover_10000_ab.jpg")},
        {"name and three spaces", "cover_10000_ab.jpg   ", QStringLiteral("cover_10000_ab.jpg")},
        {"null: nothing stored", "null", QString()},
        {"null and spaces", "null  ", QString()},
        {"spaces only", "   ", QString()},
        {"inner blanks stay", " a b ", QStringLiteral(" a b")},
    };
    // Blanks are cut at the end only: " a b " becomes " a b". The word "null" is recognised after
    // that cut, so "null  " also means no name.
    for (const Case& c : cases) {
        api.received.clear();
        api.script = [&](const webapitest::Received&) { return Answer{c.reply, QHttpServerResponder::StatusCode::Ok, "text/plain"}; };
        std::optional<WebReply> got;
        WebRequest::uploadCover(10000, jpeg, &owner, [&](const WebReply& r) { got = r; });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); })) << c.what;
        // The outcome is Success even when nothing was stored; a caller has to look at coverName()
        // to know whether there is a cover.
        EXPECT_EQ(got->outcome, Outcome::Success) << c.what;
        EXPECT_EQ(got->coverName(), c.name) << c.what;
        ASSERT_EQ(api.received.size(), 1u);
        const auto& r = api.received[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, QStringLiteral("/Mobile/upload.php"));
        // The upload's parameter is the bare number passed as first argument, not a JSON object as
        // for commands.
        EXPECT_EQ(r.rawQuery, "parameter=10000");
        EXPECT_EQ(r.contentType, "application/octet-stream");
        EXPECT_EQ(r.body, jpeg);
    }
}

// ---- Reading members ---------------------------------------------------------------------

TEST(WebMembers, NumbersAndTextsAreReadTolerantly) {
    const QJsonObject o = QJsonDocument::fromJson(R"({"n":12,"s":"34","neg":-1,"big":4294967296,
        "frac":7.9,"word":"abc","nul":null,"t":"text","obj":{},"sp":" 5 "})").object();
    // readUInt gives 0 for whatever does not fit: -1, and 4294967296, which is one more than
    // quint32 can hold. Fractions are cut, not rounded, so 7.9 gives 7. Blanks around digits are
    // ignored for the number but kept in the text.
    struct Case {
        const char* key;
        quint32 uint;
        QString text;
    } cases[] = {
        {"n", 12, QStringLiteral("12")},     {"s", 34, QStringLiteral("34")},
        {"neg", 0, QStringLiteral("-1")},    {"big", 0, QStringLiteral("4294967296")},
        {"frac", 7, QStringLiteral("7.9")},  {"word", 0, QStringLiteral("abc")},
        {"nul", 0, QString()},               {"absent", 0, QString()},
        {"t", 0, QStringLiteral("text")},    {"obj", 0, QString()},
        {"sp", 5, QStringLiteral(" 5 ")},
    };
    for (const Case& c : cases) {
        // For the key "absent" this is an undefined value, not a JSON null; both must read as 0
        // and as empty text.
        const QJsonValue v = o.value(QLatin1String(c.key));
        EXPECT_EQ(readUInt(v), c.uint) << c.key;
        EXPECT_EQ(readText(v), c.text) << c.key;
    }
    // readNumber keeps the value that readUInt turns into 0. An exact comparison is fine, as a
    // double holds this power of two exactly.
    EXPECT_EQ(readNumber(QJsonValue(4294967296.0)), 4294967296.0);
}

TEST(WebMembers, VideoEntryAndItsCover) {
    const QJsonObject full = QJsonDocument::fromJson(R"({"path":"http://h/media/a_1.flv","id":"7",
        "uptime":"2026-12-01 10:00:00","roomid":10001,"nick":"小明","video_title":null,"public":1})").object();
    const VideoEntry v = VideoEntry::fromJson(full);
    EXPECT_EQ(v.path, QStringLiteral("http://h/media/a_1.flv"));
    EXPECT_EQ(v.coverUrl(), QStringLiteral("http://h/media/a_1.jpg"));
    // The id comes as a string and the roomid below as a number; both end up as unsigned integers.
    EXPECT_EQ(v.id, 7u);
    EXPECT_EQ(v.roomid, 10001u);
    EXPECT_EQ(v.nick, QStringLiteral("小明"));
    EXPECT_TRUE(v.videoTitle.isEmpty());
    EXPECT_EQ(v.isPublic, 1u);
    EXPECT_TRUE(VideoEntry::fromJson(QJsonObject{}).videoTitle.isEmpty());
    // The rule takes four characters whatever they are; an empty address has no cover.
    EXPECT_EQ(coverUrlOf(QStringLiteral("http://h/v.mp4")), QStringLiteral("http://h/v.jpg"));
    EXPECT_EQ(coverUrlOf(QString()), QString());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's sockets, timers and event loop need an application object, so it is created before the
    // first test and outlives the last.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
