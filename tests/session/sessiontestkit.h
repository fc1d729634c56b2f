#pragma once
// What the session tests share: a main that keeps settings out of the real home, waiting
// on the event loop, a recorder of the session channels, and a scripted room server on
// the server side of net/.

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/chatstringmsg.h>
#include <vexilon/core/commandnotifyevent.h>
#include <vexilon/core/modifyuserinfoevent.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/protocol/amf0.h>

namespace sessiontest {

// Runs the event loop until pred() holds or timeoutMs passed; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds (to show that something does NOT happen).
void spin(int ms);

// Points HOME and XDG_* at a fresh temporary folder and runs the GoogleTest cases under a
// QCoreApplication.
int runTests(int argc, char** argv);

// Everything the session client sends on its channels, in order.
class Recorder : public QObject {
public:
    struct Action {
        QString kind;
        quint32 code = 0;
        QSharedPointer<vexilon::core::Record> record;
    };
    Recorder();
    ~Recorder() override;
    void clear();

    QList<Action> actions;
    QList<vexilon::core::RoomChatMsgEvent> chats;
    QStringList notices;                         // CommandNotifyEvent
    QList<vexilon::core::ChatStringMsg> notes;   // ChatStringMsg
    QList<vexilon::core::ModifyUserInfoEvent> modifies;

    int countAction(const QString& kind, quint32 code) const;
    int countNote(quint32 type, const QString& text) const;
    bool hasAction(const QString& kind, quint32 code) const { return countAction(kind, code) > 0; }
    // The records of the actions of this kind and code, in order.
    template <typename T>
    QList<QSharedPointer<T>> records(const QString& kind, quint32 code) const {
        QList<QSharedPointer<T>> out;
        for (const auto& a : actions)
            if (a.kind == kind && a.code == code)
                out.append(a.record.objectCast<T>());
        return out;
    }
    QList<vexilon::core::RoomChatMsgEvent> chatsOfType(const QString& type) const;
};

// A room server whose answers the test decides. Every "use" of a shared object is served by
// a host per (scope, name), created on first use.
class ScriptedServer : public QObject {
public:
    struct Call {
        QPointer<vexilon::net::ServerConnection> from;
        QString method;
        vexilon::amf0::Array args;
    };

    ScriptedServer();
    ~ScriptedServer() override;

    quint16 port() const { return server_.port(); }
    QString url(const QString& app) const;
    QString roomUrl() const { return url(QStringLiteral("MobileLiveRoom")); }
    QString regUrl() const { return url(QStringLiteral("MobileRegApp")); }

    // Called for every connect; the default accepts and answers the sign-in with
    // answerLogin(c, "success", ...defaults below).
    std::function<void(vexilon::net::ServerConnection*)> onConnect;

    void answerLogin(vexilon::net::ServerConnection* c, const QString& word);
    // The defaults of the "success" answer.
    quint32 loginUserid = 800;
    QDateTime loginTime = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    QString roomXml;
    QString sessionKey = QStringLiteral("key-1");

    // The shared object `name` in the scope of the latest connection (made on demand).
    vexilon::net::SharedObjectHost* host(const QString& name);
    vexilon::net::ServerConnection* latest() const;

    QList<QPointer<vexilon::net::ServerConnection>> connections;
    // What each connect carried, kept after the connection has gone.
    QStringList apps;
    QList<vexilon::amf0::Array> connectArgs;
    QList<Call> calls;
    QStringList used;  // shared-object names in the order of "use"
    QList<Call> callsNamed(const QString& method) const;

private:
    vexilon::net::SharedObjectHost* hostFor(const QString& scope, const QString& name);

    vexilon::net::RtmpServer server_;
    std::map<QString, vexilon::net::SharedObjectHost*> hosts_;
};

// AMF helpers for scripting.
vexilon::amf0::Value str(const QString& s);
vexilon::amf0::Value num(double n);
vexilon::amf0::Value date(const QDateTime& t);
vexilon::amf0::Value obj(std::initializer_list<std::pair<const char*, vexilon::amf0::Value>> props);
QString textOf(const vexilon::amf0::Value& v);

// A well-formed room information document with every element.
QString roomXml(const QString& updateRequest = QStringLiteral("0"));

}  // namespace sessiontest
