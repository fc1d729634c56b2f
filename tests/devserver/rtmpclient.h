/*
 * Drives a devserver inside the test process over real RTMP connections and records what comes
 * back, so a test can wait for an event and then inspect it. A Client appends status codes, server
 * calls and shared-object syncs to its containers as the event loop runs, and the wait helpers
 * poll those. The usual path is addUser, then signIn with the password's digest, then calls on the
 * room connection. Going live needs a second connection, made by Publisher with the session key
 * taken from the room's sign-in answer.
 */
#pragma once
// Helpers of the RTMP tests: a recording client over the net/ classes, sign-in and chat.

#include "testutil.h"
#include <vexilon/devserver/rtmpservices.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/text.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/netstream.h>
#include <vexilon/net/sharedobject.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using devtest::Server;
using devtest::waitFor;
using vexilon::amf0::Value;
namespace net = vexilon::net;
namespace ds = vexilon::devserver;

namespace rtmptest {

// QString converts to and from UTF-8 both here and in text(), so Chinese characters keep their
// value.
inline Value str(const QString& s) { return Value::string(s.toStdString()); }
inline QString text(const Value& v) { return QString::fromStdString(v.toString()); }
inline QString demoDigest() { return ds::passwordDigest(QString::fromLatin1(devtest::kDemoPassword)); }

// The GBK bytes of a text as upper-case "%" escapes, computed here independently.
inline QString escapedGbk(const QString& s) {
    QStringEncoder enc("GBK");
    const QByteArray b = enc.encode(s);
    QString out;
    // The cast to unsigned char keeps bytes above 0x7F from being sign-extended into longer hex.
    // Bytes D6 D0 give "%D6%D0", and ASCII is escaped too, so "A" gives "%41".
    for (const char c : b) out += QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

inline QString unescapeGbk(const QString& s) {
    QByteArray bytes;
    // Steps three characters at a time and skips the first unchecked, so every byte must be
    // escaped, as escapedGbk does. "%D6%D0" yields D6 at i = 0 and D0 at i = 3.
    for (int i = 0; i + 2 < s.size() + 1; i += 3) bytes.append(static_cast<char>(s.mid(i + 1, 2).toInt(nullptr, 16)));
    QStringDecoder dec("GBK");
    return dec.decode(bytes);
}

struct Call {
    QString method;
    vexilon::amf0::Array args;
};

// One client connection with everything the server sent to it.
class Client {
public:
    // Declared before objects, so it is destroyed after the shared objects connected to it.
    net::NetConnection nc;
    QStringList statuses;
    // Holds calls made on the connection and on its shared objects together, in order of arrival.
    std::vector<Call> calls;
    std::map<QString, std::unique_ptr<net::SharedObject>> objects;
    std::map<QString, std::vector<net::SyncList>> syncs;

    // The callbacks capture this, so a Client must stay at one address; signIn hands it out by
    // pointer.
    Client() {
        QObject::connect(&nc, &net::NetConnection::netStatus,
                         [this](const QString& code, const Value&) { statuses << code; });
        nc.setClient([this](const QString& m, const vexilon::amf0::Array& a) {
            calls.push_back({m, a});
            return Value::number(0);
        });
    }
    void connectTo(const QString& url, const vexilon::amf0::Array& args) { nc.connectTo(url, args); }
    bool waitStatus(const char* code) {
        // Codes are never removed here, so one that arrived before the wait also counts.
        return waitFor([&] { return statuses.contains(QLatin1String(code)); });
    }
    bool waitAnyStatus() {
        return waitFor([&] { return !statuses.isEmpty(); });
    }
    // nth counts from zero and drops only on a matching name: with nth = 1 the first match lowers
    // it to 0 and the second is returned. The pointer goes into calls, so a later recorded call
    // may invalidate it.
    const Call* find(const char* method, int nth = 0) const {
        for (const Call& c : calls)
            if (c.method == QLatin1String(method) && nth-- == 0) return &c;
        return nullptr;
    }
    const Call* waitCall(const char* method, int nth = 0, int timeoutMs = 5000) {
        waitFor([&] { return find(method, nth) != nullptr; }, timeoutMs);
        // Searches again instead of using the wait's result, so a timeout gives null.
        return find(method, nth);
    }
    int count(const char* method) const {
        int n = 0;
        for (const Call& c : calls) n += c.method == QLatin1String(method);
        return n;
    }
    void openObjects() {
        for (const char* name : {"userlist", "talk", "videolist", "title", "gps"}) {
            auto so = std::make_unique<net::SharedObject>(QLatin1String(name));
            const QString key = QLatin1String(name);
            // The handlers are attached before connectTo so that the first sync, which the loop
            // below waits for, cannot be missed.
            QObject::connect(so.get(), &net::SharedObject::sync,
                             [this, key](const net::SyncList& l) { syncs[key].push_back(l); });
            so->setClient([this](const QString& m, const vexilon::amf0::Array& a) {
                calls.push_back({m, a});
                return Value::undefined();
            });
            so->connectTo(&nc);
            objects[key] = std::move(so);
        }
        for (const char* name : {"userlist", "talk", "videolist", "title", "gps"})
            waitFor([&] { return !syncs[QLatin1String(name)].empty(); });
    }
    // Throws std::out_of_range unless openObjects has run.
    net::SharedObject& so(const char* name) { return *objects.at(QLatin1String(name)); }
    Value slot(const char* object, const QString& name) { return so(object).slot(name); }
};

inline QString roomUrl(const Server& s, quint32 room) {
    return QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(s.server.rtmpPort()).arg(room);
}

inline vexilon::amf0::Array passwordArgs(quint32 id, const QString& digest) {
    return {Value::number(id), str(digest), Value::boolean(true), Value::boolean(true), Value::string("Android")};
}

// Signs in and waits for the room server's answer; the client is connected on success.
inline std::unique_ptr<Client> signIn(Server& s, quint32 id, const QString& digest, quint32 room, bool objects = true) {
    // The client is returned even when sign-in fails; callers check answerWord.
    auto c = std::make_unique<Client>();
    c->connectTo(roomUrl(s, room), passwordArgs(id, digest));
    c->waitCall("showLoginLiveMsg");
    if (objects && c->find("showLoginLiveMsg") && text(c->find("showLoginLiveMsg")->args[0]) == QLatin1String("success"))
        c->openObjects();
    return c;
}

inline QString answerWord(const Client& c) {
    const Call* call = c.find("showLoginLiveMsg");
    // No answer and an answer without arguments both give an empty string, which never equals
    // "success".
    return call && !call->args.empty() ? text(call->args[0]) : QString();
}

inline QString sessionKeyOf(const Client& room) {
    const Call* call = room.find("showLoginLiveMsg");
    // The key is the fifth argument, hence the check for more than four.
    return call && call->args.size() > 4 ? text(call->args[4]) : QString();
}

inline quint32 addUser(Server& s, const QString& nick, const QString& password) {
    const auto id = s.server.store().createUser(ds::passwordDigest(password), nick);
    // Zero stands for a failed creation.
    return id.value_or(0);
}

inline Value chat(quint32 from, const QString& msg, quint32 to = 0, bool isPrivate = false) {
    return Value::object({
        {"_userid", Value::number(from)},
        {"_nickname", Value::string("whatever")},
        {"_accecpUserid", Value::number(to)},
        {"_acceptnickname", Value::string("")},
        {"_msg", str(msg)},
        {"_isprivatetalk", Value::boolean(isPrivate)},
        {"_fontWeight", Value::string("bold")},
        {"_fontStyle", Value::string("")},
        {"_fontTextDecoration", Value::string("")},
        {"_fontColor", Value::number(0xFF0000)},
        {"_fontSize", Value::number(24)},
        {"_time", Value::date(0)},
    });
}

// Keeps handling events while time passes, so messages arriving meanwhile are still recorded,
// which a plain sleep would prevent.
inline void settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

namespace rtmptest {

// A live connection with the given connect arguments and one stream that publishes `name`;
// codes collects the stream's status codes.
struct Publisher {
    Client live;
    // Null until publish has an accepted connection; destroyed before live, on which it was built.
    std::unique_ptr<net::NetStream> stream;
    QStringList codes;
    // False when the live connection was not accepted.
    bool publish(Server& s, const vexilon::amf0::Array& connectArgs, const QString& name) {
        live.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(s.server.rtmpPort()), connectArgs);
        if (!live.waitStatus(net::kConnectSuccess)) return false;
        stream = std::make_unique<net::NetStream>(&live.nc);
        QObject::connect(stream.get(), &net::NetStream::netStatus,
                         [this](const QString& code, const Value&) { codes << code; });
        stream->publish(name);
        // Any first status ends the wait, even a refusal, so true does not mean publishing
        // started; check codes for that.
        return waitFor([&] { return !codes.isEmpty(); });
    }
};

// What every user does, checked after an attack: a fresh account signs in to its own room,
// chats (the line comes back through the talk object) and goes live with its session key.
inline void expectNormalUseWorks(Server& s) {
    const QString password = QStringLiteral("normal-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const quint32 id = addUser(s, QStringLiteral("普通用户"), password);
    // A failed ASSERT leaves only this function; the calling test continues unless it checks for
    // fatal failures itself.
    ASSERT_NE(id, 0u);
    auto room = signIn(s, id, ds::passwordDigest(password), id);
    ASSERT_EQ(answerWord(*room), QLatin1String("success"));
    // Used only in the failure message, to show whether any talk sync arrived after sending.
    const size_t before = room->syncs[QStringLiteral("talk")].size();
    room->nc.call(QStringLiteral("sendMsg"), {chat(id, QStringLiteral("还在吗"))});
    ASSERT_TRUE(waitFor([&] {
        // The slot may not hold a message yet, so the field is tested before it is dereferenced.
        return room->slot("talk", QStringLiteral("msgList")).get("_msg") &&
               text(*room->slot("talk", QStringLiteral("msgList")).get("_msg")) == QStringLiteral("还在吗");
    })) << "chat line not echoed; talk syncs " << before << " -> " << room->syncs[QStringLiteral("talk")].size();
    room->nc.call(QStringLiteral("applyLive"), {Value::number(id), Value::number(1)});
    // Room and live are separate connections with no order between them, so the slot must be seen
    // as held before publishing begins.
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->videoSlotHolder(id, 1) == id; }));
    Publisher p;
    ASSERT_TRUE(p.publish(s, {Value::boolean(true), Value::string("IOS"), str(sessionKeyOf(*room))}, QString::number(id)));
    // publish accepts any status, so the first code is checked here.
    EXPECT_EQ(p.codes.first(), QLatin1String(net::kPublishStart));
    room->nc.call(QStringLiteral("stopLive"), {Value::number(id), Value::number(1)});
    p.stream->close();
}

}  // namespace

using namespace rtmptest;
