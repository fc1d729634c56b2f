// The viewers' side of the back end below the browser: the live stream as HTTP-FLV (its
// start for a newcomer, tags as they come, its end, a viewer that stops reading) and the
// room page's WebSocket (only a room ID is accepted; chat and state as they happen).
#include "rtmpclient.h"

#include <vexilon/devserver/viewerfeed.h>

#include <QTcpSocket>
#include <QWebSocket>

namespace {

using vexilon::devserver::LiveFeeds;

// The explicit lengths are needed: the literals hold zero bytes, and a QByteArray built without a
// length would stop at the first of them. Keep each count in step with its bytes (10 here, 4
// below).
const QByteArray kAvcConfig("\x17\x00\x00\x00\x00\x01\x42\x00\x1e\xff", 10);
const QByteArray kAacConfig("\xaf\x00\x12\x10", 4);
// The frame builders end in a run of one repeated character, so a test can tell frames apart by
// letter and wait for a run such as "dddd" in the received bytes. Key and inter frames are 13
// bytes and differ just in the first byte; an audio frame is 6 bytes.
QByteArray keyFrame(char n) { return QByteArray("\x17\x01\x00\x00\x00", 5) + QByteArray(8, n); }
QByteArray interFrame(char n) { return QByteArray("\x27\x01\x00\x00\x00", 5) + QByteArray(8, n); }
QByteArray aacFrame(char n) { return QByteArray("\xaf\x01", 2) + QByteArray(4, n); }

// A raw HTTP GET whose reply is read as it comes (chunked bodies are unframed here).
struct RawGet {
    QTcpSocket socket;
    QByteArray raw;
    // A nonzero receiveBuffer caps what Qt reads ahead from the kernel. Once that much lies unread
    // the socket stops reading, and the pressure reaches the sender through TCP. Zero keeps Qt's
    // unlimited buffer. The request is merely queued here and goes out when the event loop runs,
    // as it does inside waitFor.
    RawGet(quint16 port, const QByteArray& path, int receiveBuffer = 0) {
        if (receiveBuffer) socket.setReadBufferSize(receiveBuffer);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Moves what has arrived into raw, which is never trimmed. A viewer that is not pumped leaves
    // its bytes in the socket, which is how a stalled one is made.
    void pump() { raw += socket.readAll(); }
    // Searches the raw reply with its chunk framing, so a pattern may include framing bytes. Bytes
    // received earlier count too: the wait ends at once if they already match.
    bool waitContains(const QByteArray& bytes, int ms = 5000) {
        return devtest::waitFor([&] { pump(); return raw.contains(bytes); }, ms);
    }
    // Gives 0 until the start of a status line is in raw; "HTTP/1.1 404 Not Found" gives 404, the
    // three characters from offset 9.
    int status() const { return raw.startsWith("HTTP/1.1 ") ? raw.mid(9, 3).toInt() : 0; }
    // Call it once the blank line after the headers has arrived. A chunk that is still incomplete
    // is left out, so the result holds whole chunks.
    QByteArray body() const {  // chunk framing removed
        const qsizetype at = raw.indexOf("\r\n\r\n");
        QByteArray rest = raw.mid(at + 4), out;
        while (!rest.isEmpty()) {
            const qsizetype nl = rest.indexOf("\r\n");
            if (nl < 0) break;
            bool ok = false;
            // Chunk sizes are hexadecimal. For "5\r\nhello\r\n", nl is 1 and n is 5: five bytes
            // are taken from offset 3, then 1 + 2 + 5 + 2 = 10 are removed. The closing
            // "0\r\n\r\n" adds nothing and empties rest.
            const qsizetype n = rest.left(nl).toLongLong(&ok, 16);
            if (!ok || rest.size() < nl + 2 + n) break;
            out += rest.mid(nl + 2, n);
            rest.remove(0, nl + 2 + n + 2);
        }
        return out;
    }
};

}  // namespace

// Feeds tags straight into LiveFeeds, with no publisher connected, so their times and order are
// exact and the viewer's body can be compared byte for byte.
TEST(DevserverViewers, LiveStreamStartsAtTheLastKeyFrameFollowsTheTagsAndEnds) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 room = s.demoId();
    LiveFeeds& feeds = *s.server.feeds();
    const QByteArray path = "/live/" + QByteArray::number(room) + ".flv";
    // Asked before begin(), so the room exists but has no stream: the answer is a 404 rather than
    // an open reply waiting for one.
    RawGet notLive(s.server.httpPort(), path);
    ASSERT_TRUE(notLive.waitContains("not live"));
    EXPECT_EQ(notLive.status(), 404);

    feeds.begin(room);
    // The 30 bytes are a 16-byte "@setDataFrame" string followed by 14 bytes from "onMetaData" on.
    // The expected stream below holds just those last 14, so the feed has to drop the prefix.
    feeds.media(room, 18, 0, QByteArray("\x02\x00\x0d@setDataFrame\x02\x00\x0aonMetaData\x05", 30));
    feeds.media(room, 9, 0, kAvcConfig);
    feeds.media(room, 8, 0, kAacConfig);
    feeds.media(room, 9, 0, keyFrame('a'));
    feeds.media(room, 9, 100, interFrame('b'));
    feeds.media(room, 9, 2000, keyFrame('c'));  // the newcomer starts here
    feeds.media(room, 8, 2010, aacFrame('d'));
    RawGet viewer(s.server.httpPort(), path);
    // The audio frame 'd' is the last tag fed before the viewer joined, so once it is in, the
    // whole replay is in and can be compared.
    ASSERT_TRUE(viewer.waitContains(QByteArray(4, 'd')));
    EXPECT_EQ(viewer.status(), 200);
    EXPECT_TRUE(viewer.raw.contains("Transfer-Encoding: chunked"));
    // Metadata and both configurations were fed at time 0 but are expected at 2000, the time of
    // the key frame the newcomer starts with. Frames 'a' and 'b' precede that key frame and must
    // be absent.
    QByteArray expected = QByteArray("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13) +
                          LiveFeeds::tag(18, 2000, QByteArray("\x02\x00\x0aonMetaData\x05", 14)) +
                          LiveFeeds::tag(9, 2000, kAvcConfig) + LiveFeeds::tag(8, 2000, kAacConfig) +
                          LiveFeeds::tag(9, 2000, keyFrame('c')) + LiveFeeds::tag(8, 2010, aacFrame('d'));
    EXPECT_EQ(viewer.body().toHex(), expected.toHex());

    feeds.media(room, 9, 2100, interFrame('e'));
    ASSERT_TRUE(viewer.waitContains(QByteArray(8, 'e')));
    EXPECT_TRUE(viewer.body().endsWith(LiveFeeds::tag(9, 2100, interFrame('e'))));
    // The earlier request that got a 404 must not count as a viewer.
    EXPECT_EQ(feeds.viewerCount(room), 1);
    feeds.end(room);
    EXPECT_TRUE(viewer.waitContains("\r\n0\r\n\r\n"));  // the chunked body's end
}

TEST(DevserverViewers, AViewerThatStopsReadingIsCutOffAndTheOthersGoOn) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 room = s.demoId();
    LiveFeeds& feeds = *s.server.feeds();
    const QByteArray path = "/live/" + QByteArray::number(room) + ".flv";
    feeds.begin(room);
    feeds.media(room, 9, 0, kAvcConfig);
    RawGet stalled(s.server.httpPort(), path, 1024);  // reads nothing from here on
    RawGet reader(s.server.httpPort(), path);
    // Both viewers have to be registered before the flood, since the loop below runs while the
    // count is 2 and would otherwise end at once.
    ASSERT_TRUE(devtest::waitFor([&] { reader.pump(); return feeds.viewerCount(room) == 2; }));
    stalled.socket.setReadBufferSize(1);
    // Each frame is 65,541 bytes, so 600 of them come to about 39 MB, the most the loop sends if
    // nobody is cut off.
    const QByteArray frame = QByteArray("\x27\x01\x00\x00\x00", 5) + QByteArray(64 * 1024, 'x');
    std::uint32_t ts = 0;
    // Far more than a viewer's queue and the kernel's buffers together.
    for (int i = 0; i < 600 && feeds.viewerCount(room) == 2; ++i) {
        feeds.media(room, 9, ts += 40, frame);
        // The condition never holds, so this simply runs the event loop for about 5 ms. The reader
        // is emptied between frames; without that it would fall behind as well and could be cut
        // off too.
        devtest::waitFor([&] { reader.pump(); return false; }, 5);
    }
    // Exactly one must remain: 2 means the stalled viewer was kept, 0 that the reader was lost
    // with it.
    EXPECT_EQ(feeds.viewerCount(room), 1);
    feeds.media(room, 9, ts += 40, interFrame('z'));
    EXPECT_TRUE(reader.waitContains(QByteArray(8, 'z'), 10000));
    feeds.end(room);
}

TEST(DevserverViewers, RoomSocketTakesOnlyARoomIdAndTellsStateAndChat) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 room = s.demoId();
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(s.server.chatPort()));
    struct Peer {
        QWebSocket ws;
        QStringList got;
        bool closed = false;
        explicit Peer(const QUrl& u) {
            QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& m) { got << m; });
            QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
            ws.open(u);
            devtest::waitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; });
        }
        // Needs at least one message in got, as QList::last() may not be called on an empty list;
        // the test waits for the first before using it.
        QJsonObject last() const { return QJsonDocument::fromJson(got.last().toUtf8()).object(); }
    };
    // Anything but one room ID of a room that exists closes the socket unanswered.
    const std::vector<std::function<void(QWebSocket&)>> hostile = {
        [](QWebSocket& w) { w.sendTextMessage(QStringLiteral("abc")); },
        [](QWebSocket& w) { w.sendTextMessage(QStringLiteral("99999")); },
        [](QWebSocket& w) { w.sendTextMessage(QStringLiteral("10000 OR 1")); },
        [](QWebSocket& w) { w.sendBinaryMessage(QByteArray("10000")); },
        [](QWebSocket& w) { w.sendTextMessage(QString(100000, QLatin1Char('1'))); },
    };
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // A new socket for each case, because the one before was closed. Checking the connected
        // state first tells a refused handshake from a close caused by the message.
        Peer p(url);
        ASSERT_EQ(p.ws.state(), QAbstractSocket::ConnectedState) << i;
        hostile[i](p.ws);
        EXPECT_TRUE(devtest::waitFor([&] { return p.closed; })) << i;
        EXPECT_TRUE(p.got.isEmpty()) << i;
    }

    Peer viewer(url);
    viewer.ws.sendTextMessage(QString::number(room));
    ASSERT_TRUE(devtest::waitFor([&] { return !viewer.got.isEmpty(); }));
    EXPECT_EQ(viewer.last(), (QJsonObject{{QStringLiteral("t"), QStringLiteral("state")},
                                          {QStringLiteral("live"), false}, {QStringLiteral("online"), 0}}));
    auto owner = signIn(s, room, demoDigest(), room);
    ASSERT_EQ(answerWord(*owner), QStringLiteral("success"));
    ASSERT_TRUE(devtest::waitFor([&] { return viewer.last().value(QStringLiteral("online")).toInt() == 1; }));
    owner->nc.call(QStringLiteral("sendMsg"), {chat(room, QStringLiteral("<i>hi</i> @01"))});
    // Sent after the public line; the loop over viewer.got further down checks that its text never
    // reached the page.
    owner->nc.call(QStringLiteral("sendMsg"), {chat(room, QStringLiteral("secret"), 12345, true)});
    ASSERT_TRUE(devtest::waitFor([&] { return viewer.last().value(QStringLiteral("t")) == QLatin1String("chat"); }));
    // The text must arrive unchanged, markup included, so whatever displays it has to do the
    // escaping.
    EXPECT_EQ(viewer.last().value(QStringLiteral("msg")).toString(), QStringLiteral("<i>hi</i> @01"));
    EXPECT_EQ(viewer.last().value(QStringLiteral("nick")).toString(), QStringLiteral("演示用户"));
    s.server.feeds()->begin(room);
    ASSERT_TRUE(devtest::waitFor([&] { return viewer.last().value(QStringLiteral("live")).toBool(); }));
    s.server.feeds()->end(room);
    ASSERT_TRUE(devtest::waitFor([&] { return viewer.got.size() >= 4 && !viewer.last().value(QStringLiteral("live")).toBool(); }));
    for (const QString& m : viewer.got) EXPECT_FALSE(m.contains(QStringLiteral("secret")));

    // A newcomer gets the recent lines; a second message from it ends its socket.
    Peer late(url);
    late.ws.sendTextMessage(QString::number(room));
    // Two messages are expected, with the kept chat line last.
    ASSERT_TRUE(devtest::waitFor([&] { return late.got.size() >= 2; }));
    EXPECT_TRUE(late.got.last().contains(QStringLiteral("hi")));
    late.ws.sendTextMessage(QString::number(room));
    EXPECT_TRUE(devtest::waitFor([&] { return late.closed; }));
}

TEST(DevserverViewers, RoomSocketsFromOneAddressAreCapped) {
    Server s([](vexilon::devserver::Options& o) { o.maxConnectionsPerAddress = 3; });
    ASSERT_TRUE(s.started);
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int closed = 0;
    // Four sockets against a limit of three: one must be closed, whichever it is.
    for (int i = 0; i < 4; ++i) {
        auto w = std::make_unique<QWebSocket>();
        QObject::connect(w.get(), &QWebSocket::disconnected, [&] { ++closed; });
        w->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(s.server.chatPort())));
        sockets.push_back(std::move(w));
    }
    EXPECT_TRUE(devtest::waitFor([&] { return closed == 1; }));
    // Lets another 300 ms pass so that a second, later close would be noticed; the wait above ends
    // at the first.
    devtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(closed, 1);
}
