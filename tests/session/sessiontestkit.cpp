/*
 * Keeps a session test in a single thread: the scripted server, the client under test and the
 * recorder share one event loop, and things move only while waitUntil() or spin() pumps it.
 * runTests() has to come first, since it redirects the settings folders before the application
 * object exists. From then on a connect is logged and answered by ScriptedServer, the client
 * reacts on its channels, and Recorder copies what it sends into lists. Tests wait on those lists,
 * then count or filter them.
 */
#include "sessiontestkit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <vexilon/net/amfvariant.h>

using namespace vexilon;

namespace sessiontest {

// The predicate is tested before the deadline, so a condition that already holds returns true
// without running any events, even with a timeout of 0.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // At expiry the predicate is asked once more, so a change made by the last round of events
        // still counts as success.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // processEvents() alone does not carry out deleteLater() requests made at this loop level,
        // so they are flushed by hand; otherwise objects released during a wait would live on and
        // their QPointers would stay set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int runTests(int argc, char** argv) {
    // Declared before the application so that it is destroyed after it: the folder outlives
    // everything that may write settings into it.
    QTemporaryDir home;
    const QString root = home.path();
    const char* vars[][2] = {{"HOME", "/home"},
                             {"XDG_CONFIG_HOME", "/config"},
                             {"XDG_CACHE_HOME", "/cache"},
                             {"XDG_DATA_HOME", "/data"}};
    // Each pair is a variable and its subfolder, so HOME becomes <temp>/home. The folders are
    // created here, and the variables are set before QCoreApplication and any QSettings can look
    // up the real paths.
    for (const auto& v : vars) {
        const QString dir = root + QString::fromLatin1(v[1]);
        QDir().mkpath(dir);
        qputenv(v[0], dir.toLocal8Bit());
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ---- Recorder -------------------------------------------------------------------------

Recorder::Recorder() {
    using namespace vexilon::core;
    // Keeps only the kind, the code and the shared record of an event, the three things the count
    // and lookup methods compare or hand out.
    ChatActionEvent::ChatActionDispatcher().subscribe(this, [this](const ChatActionEvent& e) {
        actions.append({e._actionkind, e._actionsubKind, e._actionObject});
    });
    RoomChatMsgEvent::RoomChatMsgDispatcher().subscribe(
        this, [this](const RoomChatMsgEvent& e) { chats.append(e); });
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().subscribe(
        this, [this](const CommandNotifyEvent& e) { notices.append(e._notifyMsg); });
    ChatStringMsg::ChatStringMsgDispatcher().subscribe(
        this, [this](const ChatStringMsg& e) { notes.append(e); });
    ModifyUserInfoEvent::modifyDispatcher().subscribe(
        this, [this](const ModifyUserInfoEvent& e) { modifies.append(e); });
}

Recorder::~Recorder() = default;

void Recorder::clear() {
    actions.clear();
    chats.clear();
    notices.clear();
    notes.clear();
    modifies.clear();
}

// Kind and code must both match. With (a, 1), (a, 2), (a, 1) recorded, countAction(a, 1) gives 2.
int Recorder::countAction(const QString& kind, quint32 code) const {
    int n = 0;
    for (const auto& a : actions)
        n += a.kind == kind && a.code == code;
    return n;
}

int Recorder::countNote(quint32 type, const QString& text) const {
    int n = 0;
    for (const auto& note : notes)
        n += note._msg_Type == type && note._msg_String == text;
    return n;
}

QList<core::RoomChatMsgEvent> Recorder::chatsOfType(const QString& type) const {
    QList<core::RoomChatMsgEvent> out;
    for (const auto& c : chats)
        if (c._msg_Type == type)
            out.append(c);
    return out;
}

// ---- Scripted server ------------------------------------------------------------------

ScriptedServer::ScriptedServer() {
    // The member hides the free function of the same name here, hence the qualified call.
    roomXml = sessiontest::roomXml();
    // The name is logged on each use, also when the host already exists, so `used` can hold
    // duplicates while hosts_ does not.
    server_.setSharedObjectResolver([this](net::ServerConnection* c, const QString& name) {
        used.append(name);
        return hostFor(c->app(), name);
    });
    // Calls from the client are only logged; each gets the same default-constructed value back.
    server_.setCallHandler(
        [this](net::ServerConnection* from, const QString& method, const amf0::Array& args) {
            calls.append({from, method, args});
            return amf0::Value();
        });
    // The connection is logged before onConnect runs, so the hook can already rely on latest() and
    // host(). A hook replaces the default entirely and must accept and answer by itself.
    connect(&server_, &net::RtmpServer::connectRequested, this, [this](net::ServerConnection* c) {
        connections.append(c);
        apps.append(c->app());
        connectArgs.append(c->connectArgs());
        if (onConnect)
            onConnect(c);
        else {
            c->accept();
            answerLogin(c, QStringLiteral("success"));
        }
    });
    // Port 0 lets the system pick a free one, which url() reads back through port(). Listening
    // starts last, once the handlers are in place.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "scripted server cannot listen";
}

// hosts_ owns its raw pointers, and the server that was handed them is closed before they are
// deleted.
ScriptedServer::~ScriptedServer() {
    server_.close();
    for (auto& [key, h] : hosts_)
        delete h;
}

QString ScriptedServer::url(const QString& app) const {
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port()).arg(app);
}

// The members are read at the time of the call, so a test changes loginUserid, roomXml and the
// rest before the client connects.
void ScriptedServer::answerLogin(net::ServerConnection* c, const QString& word) {
    c->call(QStringLiteral("showLoginLiveMsg"),
            {str(word), num(loginUserid), date(loginTime), str(roomXml), str(sessionKey)});
}

// The same scope and name give the same host for the life of the server, so a client that
// reconnects finds the shared state it left.
net::SharedObjectHost* ScriptedServer::hostFor(const QString& scope, const QString& name) {
    const QString key = scope + u'|' + name;
    auto it = hosts_.find(key);
    if (it == hosts_.end())
        it = hosts_.emplace(key, new net::SharedObjectHost(scope, name)).first;
    return it->second;
}

// With no live latest connection the fixed scope is used, so a host prepared before the connect is
// the one served only if the client then connects to that app.
net::SharedObjectHost* ScriptedServer::host(const QString& name) {
    net::ServerConnection* c = latest();
    return hostFor(c ? c->app() : QStringLiteral("MobileLiveRoom/800"), name);
}

// Null before the first connect and also once the newest connection has been destroyed, even if an
// older one is still open.
net::ServerConnection* ScriptedServer::latest() const {
    return connections.isEmpty() ? nullptr : connections.last().data();
}

QList<ScriptedServer::Call> ScriptedServer::callsNamed(const QString& method) const {
    QList<Call> out;
    for (const auto& c : calls)
        if (c.method == method)
            out.append(c);
    return out;
}

// ---- AMF helpers ----------------------------------------------------------------------

amf0::Value str(const QString& s) { return amf0::Value::string(s.toStdString()); }
amf0::Value num(double n) { return amf0::Value::number(n); }
amf0::Value date(const QDateTime& t) {
    return amf0::Value::date(static_cast<double>(t.toMSecsSinceEpoch()));
}
amf0::Value obj(std::initializer_list<std::pair<const char*, amf0::Value>> props) {
    amf0::Value o = amf0::Value::object();
    for (const auto& [k, v] : props)
        o.set(k, v);
    return o;
}
QString textOf(const amf0::Value& v) { return net::amfText(v); }

QString roomXml(const QString& updateRequest) {
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><RoomInfo>"
        "<ShareUrl><Url>http://share.example/room/</Url></ShareUrl>"
        "<ServerVer><Ver>1.2.0.0</Ver></ServerVer>"
        "<ServerIPhoneVer><Ver>1.2.1.0</Ver></ServerIPhoneVer>"
        "<ServerAndroid><Ver>1.2.2.0</Ver></ServerAndroid>"
        "<DownloadUrl><Url>http://dl.example/a.apk</Url></DownloadUrl>"
        "<DownloadIPhoneUrl><Url>http://dl.example/i</Url></DownloadIPhoneUrl>");
    // A null string leaves the element out, while an empty but non-null one still writes it with
    // no content. The default gives <Request>0</Request>.
    if (!updateRequest.isNull())
        xml += QStringLiteral("<UpdateRequest><Request>%1</Request></UpdateRequest>").arg(updateRequest);
    xml += QStringLiteral("</RoomInfo>");
    return xml;
}

}  // namespace sessiontest
