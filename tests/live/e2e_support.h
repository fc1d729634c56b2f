#pragma once
// Real peers for the end-to-end tests: the development back end and Debian's nginx with
// the RTMP module, each started on 127.0.0.1 with free ports and stopped by the test.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/chatmessage.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>

#include "nginx_peer.h"

namespace e2e {

struct DevServer {
    QTemporaryDir dir;
    QProcess proc;
    quint16 rtmpPort = 0;
    quint16 httpPort = 0;
    quint32 demoId = 0;
    QString password = QStringLiteral("live-e2e-pw");
    QStringList extraArgs;
    // Keep the server's log (its standard error) for log() instead of passing it on.
    bool keepLog = false;
    QByteArray logText;

    QString log()
    {
        logText += proc.readAllStandardError();
        return QString::fromUtf8(logText);
    }

    bool start()
    {
        proc.setProgram(QStringLiteral(VEXILON_DEVSERVER_PATH));
        proc.setArguments(QStringList{QStringLiteral("--data"), dir.path(), QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                                      QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password"),
                                      password} + extraArgs);
        proc.setProcessChannelMode(keepLog ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        proc.start();
        if (!proc.waitForStarted(5000))
            return false;
        QByteArray out;
        static const QRegularExpression ready(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)"));
        static const QRegularExpression demo(QStringLiteral("demo account: id=(\\d+)"));
        // A loaded machine can take many seconds to start it (the demo password's slow hash).
        const QDeadlineTimer deadline(60000);
        while (rtmpPort == 0 && !deadline.hasExpired() && proc.state() == QProcess::Running) {
            proc.waitForReadyRead(100);
            out += proc.readAllStandardOutput();
            const QString text = QString::fromUtf8(out);
            if (auto m = demo.match(text); m.hasMatch())
                demoId = m.captured(1).toUInt();
            if (auto m = ready.match(text); m.hasMatch()) {
                rtmpPort = static_cast<quint16>(m.captured(1).toUInt());
                httpPort = static_cast<quint16>(m.captured(2).toUInt());
            }
        }
        if (rtmpPort == 0 || demoId == 0)
            qWarning("the development back end did not get ready: %s", out.constData());
        return rtmpPort != 0 && demoId != 0;
    }
    QString mediaDir() const { return QDir(dir.path()).filePath(QStringLiteral("media")); }
    ~DevServer() { stopProcess(proc); }
};

// The demo account signed in to its room at roomUrl through the session client; true once
// the room has said "success" and the five shared objects have their first contents.
inline bool signIn(vexilon::session::ChatClass* chat, const DevServer& server, const QString& roomUrl)
{
    using vexilon::core::ChatActionEvent;
    bool in = false;
    QObject ctx;
    ChatActionEvent::ChatActionDispatcher().subscribe(&ctx, [&](const ChatActionEvent& e) {
        if (e._actionkind == ChatActionEvent::ACTION_LIVELOGIN && e._actionsubKind == ChatActionEvent::LIVELOGIN_SUCCESS)
            in = true;
    });
    chat->setMyInfoPass(server.demoId, server.password, QStringLiteral("1.1.0.0"), QStringLiteral("IOS"));
    chat->ChatPassLogin(roomUrl, server.demoId);
    return QTest::qWaitFor([&] { return in && chat->isRoomSynchronised(); }, 10000);
}

// Whether the back end has finished a recording: its first tag, the metadata, carries the
// seek index that is written when the stream ends. The file grows while the stream is on, and
// a file probed before it is finished lacks the tags still in the writer's buffer.
inline bool finishedRecording(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4096).contains("filepositions");
}

// ffprobe's JSON for a file: streams (with packet counts) and format.
inline QJsonObject probe(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                        QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                                        QStringLiteral("-of"), QStringLiteral("json"), file});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// What ffmpeg says when it decodes the whole file: empty for a clean recording. A missing
// ffmpeg is an error, never a pass.
inline QString decodeErrors(const QString& file)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-i"), file, QStringLiteral("-f"), QStringLiteral("null"),
                                       QStringLiteral("-")});
    if (!p.waitForStarted(5000))
        return QStringLiteral("ffmpeg cannot be started");
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    if (p.exitCode() != 0 && out.isEmpty())
        return QStringLiteral("ffmpeg exit code %1").arg(p.exitCode());
    return out;
}

struct Recording {
    QString videoCodec, audioCodec;
    double duration = 0;
    double videoPackets = 0, audioPackets = 0;
};

inline Recording summarise(const QJsonObject& info)
{
    Recording r;
    for (const auto& v : info.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject o = v.toObject();
        const double packets = o.value(QStringLiteral("nb_read_packets")).toString().toDouble();
        if (o.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video")) {
            r.videoCodec = o.value(QStringLiteral("codec_name")).toString();
            r.videoPackets = packets;
        } else {
            r.audioCodec = o.value(QStringLiteral("codec_name")).toString();
            r.audioPackets = packets;
        }
    }
    r.duration = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return r;
}

// Another user in the room, written directly on net/: registers an account, enters the
// room, and reads the chat through the talk object.
struct Viewer {
    vexilon::net::NetConnection reg;
    vexilon::net::NetConnection nc;
    std::unique_ptr<vexilon::net::SharedObject> talk;
    quint32 id = 0;
    bool in = false;
    QStringList lines;  // chat lines seen on the talk object

    static QString md5Hex(const QString& s)
    {
        return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
    }

    bool registerAndEnter(quint16 rtmpPort, quint32 room, const QString& password = QStringLiteral("viewer-pw"))
    {
        using vexilon::amf0::Value;
        reg.setClient([this](const QString& method, const vexilon::amf0::Array& args) {
            if (method == QLatin1String("showRegMsg") && args.size() >= 2)
                id = static_cast<quint32>(args[1].toNumber(0));
            return Value();
        });
        reg.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileRegApp").arg(rtmpPort),
                      {Value::string(md5Hex(password).toStdString())});
        if (!QTest::qWaitFor([&] { return id != 0; }, 10000))
            return false;
        reg.close();
        nc.setClient([this](const QString& method, const vexilon::amf0::Array& args) {
            if (method == QLatin1String("showLoginLiveMsg") && !args.empty() && args[0].toString() == "success")
                in = true;
            return Value();
        });
        nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(rtmpPort).arg(room),
                     {Value::number(id), Value::string(md5Hex(password).toStdString()), Value::boolean(true),
                      Value::boolean(true), Value::string("PC")});
        if (!QTest::qWaitFor([&] { return in; }, 10000))
            return false;
        talk = std::make_unique<vexilon::net::SharedObject>(QStringLiteral("talk"));
        QObject::connect(talk.get(), &vexilon::net::SharedObject::sync, talk.get(), [this](const vexilon::net::SyncList&) {
            const Value m = talk->slot(QStringLiteral("msgList"));
            const Value* text = m.isObjectLike() ? m.get("_msg") : nullptr;
            if (text)
                lines << vexilon::net::amfText(*text);
        });
        return talk->connectTo(&nc);
    }

    void say(const QString& text)
    {
        auto line = vexilon::core::makeRecord<vexilon::core::ChatMessage>();
        line->setUserid(id);
        line->setNickname(QStringLiteral("viewer"));
        line->setTime(QDateTime::currentDateTime());
        line->setMsg(text);
        nc.call(QStringLiteral("sendMsg"), {vexilon::net::toAmf(line->fields())});
    }
};

}  // namespace e2e
