/*
 * Runs a user's session in a chat room over one RTMP connection, plus a second short-lived one for
 * registration. A sign-in opens the room connection; the server's answer arrives as a call, after
 * which five shared objects are opened, whose changes become events for the screens. When the
 * connection is lost the user stays signed in while a timer retries with the session key at
 * growing intervals. Event handlers may log out at any point, so state is set before events go out
 * and is checked again afterwards.
 */
#include <vexilon/session/chatclass.h>

#include <QElapsedTimer>
#include <QJSEngine>
#include <QSettings>
#include <QStringList>
#include <optional>
#include <QTimer>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/chatstringmsg.h>
#include <vexilon/core/commandnotifyevent.h>
#include <vexilon/core/errorinfo.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/md5.h>
#include <vexilon/core/modifyuserinfoevent.h>
#include <vexilon/core/msgconverinstance.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>
#include <vexilon/webapi/webrequest.h>
#include <vexilon_config.h>

#include "roominfoxml.h"

namespace vexilon::session {

using core::ChatActionEvent;
using core::ChatStringMsg;
using core::CommandNotifyEvent;
using core::RoomChatMsgEvent;
using amf0::Value;
using Args = amf0::Array;

namespace {

const QString kStatusIn = QStringLiteral("IN");
const QString kStatusOut = QStringLiteral("OUT");
const QString kQualityKey = QStringLiteral("quality");

// The position here is the index into mSharedObjects and mSynced that onSync compares with
// UserList, Talk and the rest, so the order must match those constants.
constexpr const char16_t* kSharedObjectNames[] = {u"userlist", u"talk", u"videolist", u"title",
                                                  u"gps"};

// Servers may send fewer arguments than expected; a missing one reads as a default Value, which
// u32 and text turn into 0 and the empty text. The reference lives no longer than args.
const Value& arg(const Args& args, std::size_t i) {
    static const Value kMissing;
    return i < args.size() ? args[i] : kMissing;
}

// A decimal text read as a number, as servers sometimes send IDs: blanks around it are
// ignored; anything else is no number.
std::optional<double> decimalNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t)
        if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.'))
            return std::nullopt;
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

// An unsigned 32-bit value from the wire: numbers and decimal texts wrap modulo 2^32,
// anything else is the default 0.
quint32 u32(const Value& v) {
    // The number 4294967297 becomes 1, and both -1 and the text "-1" become 4294967295.
    if (v.isNumber())
        return core::wrapU32(v.toNumber());
    if (v.isString())
        return core::wrapU32(decimalNumber(net::amfText(v)).value_or(0));
    return 0u;
}

// A text from the wire: strings only, anything else is the empty text.
QString text(const Value& v) {
    // An XML document value counts as text too and goes through the same conversion.
    return v.isString() || v.type() == Value::Type::XmlDocument ? net::amfText(v) : QString();
}

// Gives a default Value when object is no object or lacks the name, so calls can be chained
// without tests. The result refers into object and must not outlive it.
const Value& prop(const Value& object, const char* name) {
    static const Value kMissing;
    const Value* p = object.isObjectLike() ? object.get(name) : nullptr;
    return p ? *p : kMissing;
}

// For slots that are named after an ID: "17" gives 17, and a name that is no number gives 0.
quint32 nameAsNumber(const QString& name) {
    return core::wrapU32(decimalNumber(name).value_or(0));
}

void sendAction(const QString& kind, quint32 code, QSharedPointer<core::Record> record = {}) {
    ChatActionEvent::ChatActionDispatcher().send(
        ChatActionEvent(kind, code, std::nullopt, std::move(record)));
}

void sendNote(quint32 type, const QString& text) {
    ChatStringMsg::ChatStringMsgDispatcher().send(ChatStringMsg(type, text));
}

void sendChat(const QString& type, QSharedPointer<core::ChatMessage> msg = {}) {
    RoomChatMsgEvent::RoomChatMsgDispatcher().send(RoomChatMsgEvent(type, std::move(msg)));
}

// Gives a connection up without hearing from it again (server calls on it are ignored once
// it is no longer ours); it goes away once control is back in the event loop, since we may
// be inside one of its own signals or calls.
void discard(net::NetConnection* nc) {
    if (!nc)
        return;
    // Comes before close, so that a status reported while closing no longer reaches our handlers
    // and is not taken for a lost connection.
    QObject::disconnect(nc, nullptr, nullptr, nullptr);
    nc->close();
    nc->deleteLater();
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------

ChatClass* ChatClass::getInstance() {
    // Never destroyed: screens may hold its records until the process ends.
    static ChatClass* const instance = new ChatClass();
    return instance;
}

QString ChatClass::getJsonUrl() const { return webapi::jsonUrl(); }

// Hands the QML engine the same instance that C++ uses. Without C++ ownership the engine would
// delete this static object when it shuts down.
ChatClass* ChatClass::create(QQmlEngine*, QJSEngine*) {
    ChatClass* instance = getInstance();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

ChatClass::ChatClass()
    : mRoomStatus(kStatusOut),
      mClientFlag(QStringLiteral("PC")),
      mMyInfo(core::makeRecord<core::UserInfo>()),
      mRegInfo(core::makeRecord<core::RegUserInfo>()),
      mRoomInfo(core::makeRecord<core::RoomTitleInfo>()),
      mOnlineList(new OnlineListModel(this)),
      mLocalParam(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                              QStringLiteral("Vexilon"),
                                              QStringLiteral("localcookie"))) {
    // getOnlineList gives this pointer out; C++ ownership keeps a QML engine from collecting the
    // list.
    QJSEngine::setObjectOwnership(mOnlineList, QJSEngine::CppOwnership);
    mUserWork.setSingleShot(true);
    // An interval of 0 fires on the next turn of the event loop, so input and network events get
    // their turn between two slices of user changes.
    mUserWork.setInterval(0);
    connect(&mUserWork, &QTimer::timeout, this, [this] { applyPendingUsers(false); });
    mRegTimeout.setSingleShot(true);
    connect(&mRegTimeout, &QTimer::timeout, this, [this] {
        // A timeout may be delivered when the registration is already over; it must not report a
        // failure then.
        if (mReg)
            reportRegFailure();
    });
    mRejoinTimer = new QTimer(this);
    mRejoinTimer->setSingleShot(true);
    connect(mRejoinTimer, &QTimer::timeout, this, &ChatClass::rejoinNow);
}

ChatClass::~ChatClass() = default;

QString ChatClass::roomServerAddress() {
    return QStringLiteral("rtmp://") + QString::fromUtf8(config::kRoomHost) +
           QStringLiteral("/MobileLiveRoom");
}

QString ChatClass::regServerAddress() {
    return QStringLiteral("rtmp://") + QString::fromUtf8(config::kRegHost) +
           QStringLiteral("/MobileRegApp");
}

// ---- Sign-in --------------------------------------------------------------------------

void ChatClass::setMyInfoPass(quint32 userid, const QString& password, const QString& clientVer,
                              const QString& clientFlag) {
    mRoomInfo->setClientVer(clientVer);
    mMyInfo->setUserid(userid);
    mMyInfo->setPassword(password);
    // The digest is kept beside the password because a password sign-in sends the digest.
    mMyInfo->setPwdMD5(core::MD5::Hash(password));
    mClientFlag = clientFlag;
}

// Leaves the password, its digest and the client flag as they were; a sign-in by session sends
// none of them.
void ChatClass::setMyInfoSession(quint32 userid, const QString& session, const QString& clientVer) {
    mRoomInfo->setClientVer(clientVer);
    mMyInfo->setUserid(userid);
    mMyInfo->setSession(session);
}

void ChatClass::ChatPassLogin(const QString& appAddress, quint32 room) {
    startRoomLogin(appAddress, room, true);
}

void ChatClass::ChatSessionLogin(const QString& appAddress, quint32 room) {
    startRoomLogin(appAddress, room, false);
}

void ChatClass::startRoomLogin(const QString& appAddress, quint32 room, bool withPassword) {
    // One room connection at a time: while mRoom is set a further sign-in does nothing. ChatLogout
    // clears it.
    if (mRoom)
        return;
    mOnlineList->clear();
    mOnlineLimitNoted = false;
    mRoomLimitNoted = false;
    // A sign-in of the user's own replaces any coming back of an earlier session.
    mRejoinTimer->stop();
    mRejoining = false;
    mRejoinAttempts = 0;
    mSessionEndNotice.clear();
    mRoomApp = appAddress;
    mRoomNumber = room;
    mChatApp = appAddress + u'/' + QString::number(room);
    // While a lost session waits to come back, the status is still IN without a connection. Left
    // so, showLoginLiveMsg would take the new sign-in's "success" for a repeated one and ignore
    // it.
    setRoomStatus(kStatusOut);
    openRoomConnection(withPassword);
    // Sent last, so a handler sees the new connection and the cleared rejoin state together.
    emit rejoiningChanged();
    // The online list's sort order is fixed by OnlineListModel for every insertion.
}

// Opens the connection for a first sign-in and for a return alike. The outcome is not known on
// return: it comes through onRoomStatus or as a server call.
void ChatClass::openRoomConnection(bool withPassword) {
    auto* nc = new net::NetConnection(this);
    nc->setMaxUnsentBytes(kMaxRoomUnsentBytes);
    nc->setSilenceTimeout(kRoomSilenceTimeoutMs);
    // Set before connectTo, because the call handler below compares its own connection with mRoom.
    mRoom = nc;
    connect(nc, &net::NetConnection::netStatus, this,
            [this](const QString& code, const amf0::Value& info) { onRoomStatus(code, info); });
    // A call from a connection that has since been replaced is dropped. The QPointer becomes null
    // once the connection is destroyed, so the comparison never uses a stale address.
    nc->setClient([this, nc = QPointer<net::NetConnection>(nc)](const QString& method,
                                                                const amf0::Array& args) {
        if (nc && nc == mRoom)
            handleServerCall(method, args);
        return Value();
    });
    mSynced.fill(false);

    // The server receives these by position. A password sign-in sends five: ID, digest, true, true
    // and client flag. A session sign-in sends three: ID, session key and false.
    amf0::Array args;
    args.push_back(Value::number(mMyInfo->userid()));
    if (withPassword) {
        args.push_back(Value::string(mMyInfo->pwdMD5().toStdString()));
        args.push_back(Value::boolean(true));
        args.push_back(Value::boolean(true));
        args.push_back(Value::string(mClientFlag.toStdString()));
    } else {
        args.push_back(Value::string(mMyInfo->session().toStdString()));
        args.push_back(Value::boolean(false));
    }
    nc->connectTo(mChatApp, args);
}

// Ends the session for good, a pending return included. The timer is stopped and the status set to
// OUT before the connection goes, so nothing tries to come back.
void ChatClass::ChatLogout() {
    mRejoinTimer->stop();
    mRejoining = false;
    mRejoinAttempts = 0;
    setRoomStatus(kStatusOut);
    dropRoomConnection();
    emit rejoiningChanged();
}

// Gives up the connection and what hangs on it, but leaves the room status, the online list's
// entries and the rejoin counters to the caller. Calling it without a connection does no harm,
// since each step copes with null or empty state.
void ChatClass::dropRoomConnection() {
    for (auto& so : mSharedObjects) {
        if (so) {
            QObject::disconnect(so, nullptr, this, nullptr);
            so->deleteLater();  // before the connection, whose children they are
        }
        // onSync and applyPendingUsers compare against this entry to notice in mid-loop that their
        // shared object has been given up.
        so = nullptr;
    }
    mSynced.fill(false);
    mPendingUsers.clear();
    mUserWork.stop();
    // A batch stays open between two slices of user changes; with the queue gone nothing else
    // would close it.
    if (mOnlineList->inBatch())
        mOnlineList->endBatch();
    net::NetConnection* nc = mRoom;
    // Cleared before discard, so code reached from there already sees no room connection.
    mRoom = nullptr;
    discard(nc);
}

void ChatClass::setRoomStatus(const QString& status) {
    if (mRoomStatus == status)
        return;
    mRoomStatus = status;
    emit roomStatusChanged();
}

bool ChatClass::isSignedIn() const { return mRoomStatus == kStatusIn; }
bool ChatClass::hasRoomConnection() const { return !mRoom.isNull(); }
bool ChatClass::hasRegConnection() const { return !mReg.isNull(); }

// True once each shared object exists and has had its first sync; openSharedObjects and
// dropRoomConnection reset the marks.
bool ChatClass::isRoomSynchronised() const {
    for (std::size_t i = 0; i < mSynced.size(); ++i) {
        if (!mSharedObjects[i] || !mSynced[i])
            return false;
    }
    return true;
}

void ChatClass::onRoomStatus(const QString& code, const amf0::Value& info) {
    // This means that the connection stands, not that the user is signed in; showLoginLiveMsg
    // decides that.
    if (code == QLatin1String(net::kConnectSuccess))
        return;
    // A room server that refuses the connection (a wrong ID or password) may say why in its
    // own words; every other failure is the connection lost.
    QString notice = CommandNotifyEvent::ROOM_CONNECTION_LOST;
    if (code == QLatin1String(net::kConnectRejected)) {
        const amf0::Value* description = info.get("description");
        const QString said = description && description->isString()
                                 ? QString::fromStdString(description->toString()).trimmed()
                                 : QString();
        // The standard rejection text tells the user nothing, so the general notice stays in place
        // for it.
        if (!said.isEmpty() && said != QLatin1String(net::kStockRejectDescription))
            notice = said;
    }
    // Sent before anything is torn down, so a handler may log out here; the test that follows
    // catches that.
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().send(CommandNotifyEvent(notice));
    if (!mRoom)
        return;  // a handler of the notice logged out
    if (mRejoining) {
        // The server turned the session key down: this session is over.
        if (code == QLatin1String(net::kConnectRejected))
            rejoinRefused();
        else {
            dropRoomConnection();
            scheduleRejoin();
        }
    } else if (isSignedIn()) {
        // Being signed in tells a lost session from a first sign-in that failed; for the latter no
        // return is scheduled.
        roomLost();
    }
}

// ---- Coming back after a lost room connection -------------------------------------------

namespace {
void sendChatNotice(const QString& text) {
    auto msg = core::makeRecord<core::ChatMessage>();
    msg->setMsg(text);
    msg->setTime(QDateTime::currentDateTime());
    sendChat(RoomChatMsgEvent::ROOM_CHAT_NOTICE, msg);
}
}  // namespace

// Covers both phases: waiting for the timer, and an attempt whose answer is still due.
bool ChatClass::isRejoining() const { return mRejoining || mRejoinTimer->isActive(); }

void ChatClass::setRejoinDelays(int firstMs, int maxMs) {
    // The first delay is raised to at least 1 ms and the maximum to at least the first, so (0, 0)
    // gives 1 and 1. A first delay of 0 would stay 0 however often it is doubled.
    mRejoinFirstMs = std::max(1, firstMs);
    mRejoinMaxMs = std::max(mRejoinFirstMs, maxMs);
}

// Doubles the first delay once per attempt up to the maximum. With 1000 and 5000 ms, attempts 0,
// 1, 2 and 3 wait 1000, 2000, 4000 and 5000 ms. The 64-bit type leaves room for the last doubling
// beyond the int range.
int ChatClass::rejoinDelayMs(int attempt) const {
    qint64 d = mRejoinFirstMs;
    for (int i = 0; i < attempt && d < mRejoinMaxMs; ++i)
        d *= 2;
    return static_cast<int>(std::min<qint64>(d, mRejoinMaxMs));
}

void ChatClass::roomLost() {
    // The dead connection and its shared objects go; the user stays signed in meanwhile.
    dropRoomConnection();
    // A new loss starts again from the shortest delay, whatever an earlier one had reached.
    mRejoinAttempts = 0;
    sendChatNotice(kRoomLostNotice);
    sendAction(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_LOST);
    // A handler of the two messages above may have logged out; a return must not be scheduled
    // then.
    if (isSignedIn())
        scheduleRejoin();
}

void ChatClass::scheduleRejoin() {
    // Cleared while waiting; the running timer alone keeps isRejoining true, and a late sign-in
    // answer is not taken for this attempt's.
    mRejoining = false;
    mRejoinTimer->start(rejoinDelayMs(mRejoinAttempts));
    emit rejoiningChanged();
}

// Timer step of the return. It does nothing if the user has logged out or another connection has
// been opened since the timer was started.
void ChatClass::rejoinNow() {
    if (!isSignedIn() || mRoom)
        return;
    // Counted as the attempt begins, so a failure of this one waits longer than the one before.
    ++mRejoinAttempts;
    mRejoining = true;
    // Signs in with the session key from the last accepted answer, also when the first sign-in was
    // by password.
    openRoomConnection(false);
    emit rejoiningChanged();
}

// Ends the session when the server will not have it back. The state is complete, with connection
// gone, status OUT and notice stored, before the events go out, so a handler can start a new
// sign-in at once.
void ChatClass::rejoinRefused() {
    mRejoinTimer->stop();
    mRejoining = false;
    mRejoinAttempts = 0;
    dropRoomConnection();
    setRoomStatus(kStatusOut);
    mSessionEndNotice = ChatActionEvent::LIVELOGIN_CLOSED_DESC;
    emit rejoiningChanged();
    sendAction(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_CLOSED);
}

void ChatClass::openSharedObjects() {
    for (int i = 0; i < SharedObjectCount; ++i) {
        auto* so = new net::SharedObject(QString::fromUtf16(kSharedObjectNames[i]), mRoom.data());
        // Stored before connectTo, since onSync and the call handler look the object up here.
        mSharedObjects[i] = so;
        mSynced[i] = false;
        connect(so, &net::SharedObject::sync, this,
                [this, i](const net::SyncList& changes) { onSync(i, changes); });
        connect(so, &net::SharedObject::slotLimitReached, this,
                [this] { noteLimitOnce(mRoomLimitNoted, ChatStringMsg::ROOM_DATA_TOO_LARGE); });
        // Server calls can arrive through these two objects as well as through the connection
        // itself; they share one dispatcher.
        if (i == UserList || i == VideoList) {
            so->setClient([this, i, so = QPointer<net::SharedObject>(so)](
                              const QString& method, const amf0::Array& args) {
                if (so && so == mSharedObjects[i])
                    handleServerCall(method, args);
                return Value();
            });
        }
        so->connectTo(mRoom.data());
    }
}

// ---- Registration ---------------------------------------------------------------------

void ChatClass::setRegNewUser(const QString& regAppAddress, const QString& password) {
    mRegApp = regAppAddress;
    mRegInfo->setPassword(password);
    // regNewUser sends this digest and not the password, so setRegNewUser has to come first.
    mRegInfo->setPwdMD5(core::MD5::Hash(password));
}

void ChatClass::regNewUser() {
    // One registration at a time; a second request is ignored until the first is answered, fails,
    // times out or is cancelled.
    if (mReg)
        return;
    auto* nc = new net::NetConnection(this);
    mReg = nc;
    connect(nc, &net::NetConnection::netStatus, this,
            [this](const QString& code, const amf0::Value&) { onRegStatus(code); });
    nc->setClient([this, nc = QPointer<net::NetConnection>(nc)](const QString& method,
                                                                const amf0::Array& args) {
        if (nc && nc == mReg)
            handleServerCall(method, args);
        return Value();
    });
    // No user ID is sent: the server assigns one and returns it in showRegMsg.
    nc->connectTo(mRegApp, {Value::string(mRegInfo->pwdMD5().toStdString())});
    // A server that accepts and never answers would block every later registration.
    mRegTimeout.start(mRegTimeoutMs);
}

void ChatClass::cancelRegistration() { dropRegConnection(); }

// Takes effect with the next regNewUser; a timer already running keeps its time.
void ChatClass::setRegistrationTimeout(int ms) { mRegTimeoutMs = ms; }

void ChatClass::onRegStatus(const QString& code) {
    // A registration connection that fails or ends before the answer would otherwise
    // block every later registration.
    if (code == QLatin1String(net::kConnectSuccess))
        return;
    reportRegFailure();
}

// Drops the connection first, so a handler of the failure can call regNewUser again straight away.
void ChatClass::reportRegFailure() {
    dropRegConnection();
    sendAction(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_FAILURE);
}

void ChatClass::dropRegConnection() {
    mRegTimeout.stop();
    net::NetConnection* nc = mReg;
    // Cleared before discard, so a late call or timeout finds no registration under way.
    mReg = nullptr;
    discard(nc);
}

// ---- Server calls ---------------------------------------------------------------------

void ChatClass::handleServerCall(const QString& method, const Args& args) {
    // Common entry for calls from both connections and two of the shared objects. A method name
    // not listed here is ignored.
    if (method == u"showLoginLiveMsg")
        showLoginLiveMsg(args);
    else if (method == u"showRegMsg")
        showRegMsg(args);
    else if (method == u"commandNotifyMsg")
        commandNotifyMsg(args);
    else if (method == u"modifyCallBack")
        modifyCallBack(args);
    else if (method == u"privateMsgShow")
        privateMsgShow(args);
    else if (method == u"commandUserLeaveRoom")
        commandUserLeaveRoom(args);
    else if (method == u"applyLiveError")
        applyLiveError(args);
}

// Handles the server's answer to a sign-in. Argument 0 is the result word; with "success" follow
// the user ID, the sign-in date, the room information as text and the session key. The same word
// leads to different steps for a first sign-in and for a return.
void ChatClass::showLoginLiveMsg(const Args& args) {
    const QString word = text(arg(args, 0));
    // During a return, refusals are settled here without the usual refusal events: "exist"
    // retries, "max" and "serviceoff" end the session, and another word leaves the attempt
    // waiting.
    if (mRejoining && mRoom && word != u"success") {
        // "exist": the server has not yet seen the old connection go; try again later.
        if (word == u"exist") {
            dropRoomConnection();
            scheduleRejoin();
        } else if (word == u"max" || word == u"serviceoff") {
            rejoinRefused();
        }
        return;
    }
    if (word == u"success") {
        // While signed in, a "success" counts only as the answer to a return; a repeated one would
        // open the shared objects a second time.
        if (!mRoom || (isSignedIn() && !mRejoining))
            return;  // no sign-in under way
        // Parsed before anything is stored, so an unreadable answer leaves the user and room
        // records as they were.
        const auto info = detail::parseRoomInformation(text(arg(args, 3)));
        // The session itself may still be good, so an unreadable answer to a return is treated
        // like a failed attempt and retried.
        if (!info && mRejoining) {
            dropRoomConnection();
            scheduleRejoin();
            return;
        }
        if (!info) {
            // Left alone, the room connection screen would wait for ever.
            dropRoomConnection();
            sendAction(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_FAILED);
            return;
        }
        setRoomStatus(kStatusIn);
        mMyInfo->setUserid(u32(arg(args, 1)));
        mMyInfo->setSession(text(arg(args, 4)));
        // The server's date, not the local clock; later messages and videos are compared with it
        // to tell new from old.
        mLoginDate = net::amfDate(arg(args, 2));
        mRoomInfo->setShareUrl(info->shareUrl);
        mRoomInfo->setServerVer(info->serverVer);
        mRoomInfo->setServerIphoneVer(info->serverIphoneVer);
        mRoomInfo->setServerAndroidVer(info->serverAndroidVer);
        mRoomInfo->setDownloadUrl(info->downloadUrl);
        mRoomInfo->setDownloadIPhoneUrl(info->downloadIPhoneUrl);
        mRoomInfo->setBUpdate(info->update);
        if (mRejoining) {
            // Back in: the room's state comes afresh with the shared objects.
            mRejoining = false;
            mRejoinAttempts = 0;
            // The entries survived the loss of the connection. Users who left meanwhile would
            // otherwise stay listed, as no delete comes for them.
            mOnlineList->clear();
            openSharedObjects();
            emit rejoiningChanged();
            sendChatNotice(kRoomBackNotice);
            sendAction(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_REJOINED);
            return;
        }
        openSharedObjects();
        sendAction(ChatActionEvent::ACTION_LIVELOGIN, ChatActionEvent::LIVELOGIN_SUCCESS);
        return;
    }

    quint32 code = 0;
    if (word == u"max")
        code = ChatActionEvent::LIVELOGIN_MAX;
    else if (word == u"exist")
        code = ChatActionEvent::LIVELOGIN_EXIST;
    else if (word == u"serviceoff")
        code = ChatActionEvent::LIVELOGIN_SERVICEOFF;
    else
        return;
    if (isSignedIn())
        return;  // the sign-in is over: a late refusal of it changes nothing
    // Dropped before the event, so a handler can sign in again at once; mRoom would block it
    // otherwise.
    dropRoomConnection();
    sendAction(ChatActionEvent::ACTION_LIVELOGIN, code);
}

void ChatClass::showRegMsg(const Args& args) {
    if (!mReg)
        return;  // no registration under way
    const QString word = text(arg(args, 0));
    if (word == u"success") {
        // Stored before the event, whose handlers can then read the new ID from the registration
        // record.
        mRegInfo->setUserid(u32(arg(args, 1)));
        dropRegConnection();
        sendAction(ChatActionEvent::ACTION_REGSTATUS, ChatActionEvent::REG_SUCCESS);
    } else {
        // "failure", or a word we do not know: either way this registration is over.
        reportRegFailure();
    }
}

void ChatClass::commandNotifyMsg(const Args& args) {
    QString joined;
    const Value& list = arg(args, 0);
    // Joins the text items in order and skips others: "a", 5, "b" gives "ab". Anything but an
    // array gives an empty notice.
    if (list.isStrictArray()) {
        for (const Value& item : list.elements())
            joined += text(item);
    }
    CommandNotifyEvent::ChatCommandNotifyEventDispatcher().send(CommandNotifyEvent(joined));
}

void ChatClass::modifyCallBack(const Args& args) {
    core::ModifyUserInfoEvent::modifyDispatcher().send(
        core::ModifyUserInfoEvent(u32(arg(args, 0)), text(arg(args, 1))));
}

namespace {

// Builds a message record from a server object. Fields that the object lacks get their defaults,
// because setFields resets each property it finds no entry for.
QSharedPointer<core::ChatMessage> chatMessageFrom(const Value& object) {
    auto msg = core::makeRecord<core::ChatMessage>();
    core::FieldList fields = net::fieldsOf(object);
    // IDs, colours and sizes that arrive as decimal texts count as their numbers.
    const QMetaObject* meta = msg->metaObject();
    for (auto& [name, value] : fields) {
        if (value.metaType().id() != QMetaType::QString)
            continue;
        // The target property decides, not the look of the text: "42" for an unsigned property
        // becomes 42, while a chat line that reads "42" stays text. A text that is no number stays
        // as it is, and setField makes it 0.
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        if (index < 0 || meta->property(index).metaType().id() != QMetaType::UInt)
            continue;
        if (const auto n = decimalNumber(value.toString()))
            value = *n;
    }
    msg->setFields(fields);
    return msg;
}

}  // namespace

void ChatClass::privateMsgShow(const Args& args) {
    reportChatMessage(chatMessageFrom(arg(args, 0)));
}

// Private messages and room lines both end here. A message of exactly the sign-in time counts as
// old; without a valid sign-in date all pass.
void ChatClass::reportChatMessage(const QSharedPointer<core::ChatMessage>& msg) {
    // Only what was written after the own sign-in is news.
    if (mLoginDate.isValid() && !(msg->time() > mLoginDate))
        return;
    sendChat(RoomChatMsgEvent::ROOM_CHAT_MSG, msg);
}

void ChatClass::commandUserLeaveRoom(const Args& args) {
    const quint32 userid = u32(arg(args, 0));
    // The user's arrival may still wait in the queue; without this the lookup could miss someone
    // who came and left quickly.
    applyPendingUsers(true);
    const auto entry = isSignedIn() ? mOnlineList->findUser(userid) : QSharedPointer<core::UserInfo>();
    // For a user not in the list there is no name to show, so nothing is announced.
    if (!entry)
        return;
    // A separate record with just ID and name. The list entry is not removed here; that follows
    // from the user list's own "delete" change.
    auto user = core::makeRecord<core::UserInfo>();
    user->setUserid(userid);
    user->setUsername(entry->username());
    sendAction(ChatActionEvent::ACTION_USERSTATUS, ChatActionEvent::USERSTATUS_LEAVE, user);
    sendNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_LEAVE_ROOM);
}

void ChatClass::applyLiveError(const Args& args) {
    // Carries both the server's number and the message looked up for it, so a screen can show the
    // text as it is.
    auto error = core::makeRecord<core::ErrorInfo>();
    const quint32 code = u32(arg(args, 0));
    error->setErrorCode(code);
    error->setErrorDescribe(ChatActionEvent::videoRefusalMessage(code));
    sendAction(ChatActionEvent::ACTION_VIDEOLIVESTATUS, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO_ERROR,
               error);
}

// ---- Shared objects -------------------------------------------------------------------

void ChatClass::onSync(int index, const net::SyncList& changes) {
    net::SharedObject* so = mSharedObjects[index];
    if (!so)
        return;
    // Handlers of the notifications below may log out, which gives the shared objects up:
    // check before each step that this one is still ours.
    auto stillOurs = [&] { return mSharedObjects[index] == so; };
    bool skipRest = false;
    if (index == UserList) {
        // "clear" and "success" do nothing; the rest is applied in order, in slices.
        queueUserChanges(changes);
        // The changes are already queued, so the loop below ends at once and just the first-sync
        // mark is left to do.
        skipRest = true;
    }
    for (const net::SyncChange& change : changes) {
        if (!stillOurs())
            return;
        if (skipRest)
            break;
        const QString& code = change.code;
        switch (index) {
        case Talk: {
            const QString kMsgList = QStringLiteral("msgList");
            if (code == u"clear") {
                sendChat(RoomChatMsgEvent::ROOM_CHAT_CONNECTED);
            } else if (code == u"success") {
                // With no message in the object, the remaining changes of this sync have nothing
                // to show.
                skipRest = !so->hasSlot(kMsgList);
            } else if (code == u"change") {
                if (!so->hasSlot(kMsgList)) {
                    skipRest = true;
                    break;
                }
                auto msg = chatMessageFrom(so->slot(kMsgList));
                if (msg->userid() == mMyInfo->userid()) {
                    // Ends this sync's loop, not merely this change.
                    skipRest = true;  // our own line, echoed when it was sent
                    break;
                }
                reportChatMessage(msg);
            }
            break;
        }
        case VideoList:
        case TitleList:
        case GpsList: {
            if (code != u"change")
                break;
            // A slot changed and removed again in one message (or holding no record) has
            // nothing to report: read as all defaults it would be a user 0 leaving slot 1.
            const Value* slot = so->slotValue(change.name);
            if (!slot || !slot->isObjectLike())
                break;
            if (index == VideoList)
                applyVideoSlot(change.name, *slot);
            else if (index == TitleList)
                applyTitleSlot(*slot);
            else
                applyGpsSlot(*slot);
            break;
        }
        default:
            break;
        }
    }
    // Set on the first sync after opening. The one that completes the set emits roomSynchronised,
    // so it comes once per room connection.
    if (stillOurs() && !mSynced[index]) {
        mSynced[index] = true;
        if (isRoomSynchronised())
            emit roomSynchronised();
    }
}

void ChatClass::applyUserSlot(const Value& slot) {
    const quint32 userid = u32(prop(slot, "userid"));
    const quint32 money = u32(prop(slot, "money"));
    const quint32 vip = u32(prop(slot, "vip"));
    // Names arrive as %XX escapes of GBK bytes: "%C4%E3" becomes "你".
    QString name = core::MsgConverInstance::GBMsgConvertString(text(prop(slot, "username")));
    // From this ID upwards users are visitors, and the fixed name replaces whatever the slot
    // holds.
    if (userid >= VISITORID_OFFSET)
        name = QStringLiteral("游客");
    // Done before the limit below, so the user's own money and level stay current even when the
    // list is full.
    if (userid == mMyInfo->userid()) {
        mMyInfo->setUsername(name);
        mMyInfo->setMoney(money);
        mMyInfo->setVip(vip);
    }
    // A full list refuses newcomers only; a user already in it is still updated.
    if (!mOnlineList->hasUser(userid) && mOnlineList->userCount() >= kMaxOnlineUsers) {
        noteLimitOnce(mOnlineLimitNoted, ChatStringMsg::ONLINE_LIST_FULL);
        return;
    }

    auto user = core::makeRecord<core::UserInfo>();
    user->setUserImage(u32(prop(slot, "userimage")));
    user->setUserid(userid);
    user->setUsername(name);
    user->setMoney(money);
    user->setVip(vip);
    auto entry = core::makeRecord<core::SortListUserInfo>();
    entry->setRank(0);
    entry->setUserid(userid);
    entry->setMoney(money);
    entry->setData(user);
    mOnlineList->putUser(entry);
}

// Shows a limit's message once per sign-in: startRoomLogin clears the flags, while a return to the
// room does not, so it brings no repeat.
void ChatClass::noteLimitOnce(bool& noted, const QString& text) {
    if (noted)
        return;
    noted = true;
    sendNote(ChatStringMsg::TYPE_REFUSAL, text);
}

void ChatClass::queueUserChanges(const net::SyncList& changes) {
    for (const net::SyncChange& change : changes) {
        // Just the slot name is kept and the value is read when its turn comes. Arrivals and
        // departures share one queue, so a user who leaves and returns ends up listed.
        if (change.code == u"change")
            mPendingUsers.push_back({false, change.name});
        else if (change.code == u"delete")
            mPendingUsers.push_back({true, change.name});
    }
    applyPendingUsers(false);
}

// Works the queue off in order. With all set it runs to the end, for callers about to look a user
// up; otherwise it stops after a time slice and the timer carries on.
void ChatClass::applyPendingUsers(bool all) {
    // A handler of the own record's changes may call userInfo, which comes back here; the outer
    // run goes on with the queue instead.
    if (mApplyingUsers)
        return;
    net::SharedObject* so = mSharedObjects[UserList];
    if (!so) {
        mPendingUsers.clear();
        return;
    }
    mApplyingUsers = true;
    // Many changes at once (a large room's first synchronisation, a flood of arrivals) go
    // into the list as one batch, re-sorted once at the end.
    if (mPendingUsers.size() > kUserBatchThreshold)
        mOnlineList->beginBatch();
    QElapsedTimer clock;
    clock.start();
    std::size_t done = 0;
    // Handlers of the own record's changes may log out, which gives the objects up.
    while (!mPendingUsers.empty() && mSharedObjects[UserList] == so) {
        // The clock is read at every 64th item to keep its cost low. The test comes before the
        // item is taken, so stopping loses nothing.
        if (!all && (++done % 64) == 0 && clock.elapsed() >= kUserWorkSliceMs)
            break;
        const PendingUser item = std::move(mPendingUsers.front());
        // Taken off before it is applied, since a handler that logs out empties the queue.
        mPendingUsers.pop_front();
        if (item.removed) {
            // A deleted slot has no value left to read; its name is the user ID.
            mOnlineList->removeUser(nameAsNumber(item.name));
            continue;
        }
        // The slot as it is now: a later change of the same slot is queued behind this
        // one, and one that is gone (or holds no user record) has nothing to show.
        const Value* slot = so->slotValue(item.name);
        if (slot && slot->isObjectLike())
            applyUserSlot(*slot);
    }
    if (mSharedObjects[UserList] != so)
        mPendingUsers.clear();
    if (mPendingUsers.empty()) {
        // Closed only when the queue is empty, so a batch spread over several slices is still
        // sorted once.
        if (mOnlineList->inBatch())
            mOnlineList->endBatch();
    } else {
        mUserWork.start();
    }
    mApplyingUsers = false;
}

void ChatClass::applyVideoSlot(const QString& slotName, const Value& slot) {
    // The slot's name is the video number; the record inside does not carry it.
    const quint32 videoId = nameAsNumber(slotName);
    const QDateTime date = net::amfDate(prop(slot, "date"));
    // Marks a video that was already running when the user signed in.
    const bool old = mLoginDate > date;
    const quint32 userid = u32(prop(slot, "userid"));
    const quint32 opUserid = u32(prop(slot, "opuserid"));
    // A user ID of 0 means that the slot is free again; "olduser" then tells whose video ended.
    if (userid > 0) {
        auto info = core::makeRecord<core::LiveVideoInfo>(opUserid, userid, videoId, old, date);
        sendAction(ChatActionEvent::ACTION_VIDEOLIVESTATUS, ChatActionEvent::VIDEOSTATUS_LIVEVIDEO,
                   info);
    } else {
        auto info = core::makeRecord<core::LiveVideoInfo>(
            opUserid, u32(prop(slot, "olduser")), videoId, old);
        sendAction(ChatActionEvent::ACTION_VIDEOLIVESTATUS, ChatActionEvent::VIDEOSTATUS_STOPVIDEO,
                   info);
        sendNote(ChatStringMsg::TYPE_EVENT_WORD, ChatStringMsg::USER_GIVE_UP_MIC);
    }
}

void ChatClass::applyTitleSlot(const Value& slot) {
    const QString title = text(prop(slot, "title"));
    const QString describe = text(prop(slot, "describe"));
    mRoomInfo->setTitle(title);
    mRoomInfo->setDesribe(describe);
    // The event carries its own record, so a receiver that keeps it is not affected by later title
    // changes.
    sendAction(ChatActionEvent::ACTION_TITLEUPDATE, 0,
               core::makeRecord<core::RoomTitleInfo>(title, describe));
}

void ChatClass::applyGpsSlot(const Value& slot) {
    auto number = [&slot](const char* name) {
        const Value& v = prop(slot, name);
        // Unlike IDs, these are not read from texts: "1.5" gives 0.0.
        return v.isNumber() ? v.toNumber() : 0.0;
    };
    auto location = core::makeRecord<core::GeoLocationInfo>(
        false, false, number("_latitude"), number("_longitude"), number("_verticalAccuracy"),
        number("_horizontalAccuracy"), number("_speed"), number("_timeStamp"),
        u32(prop(slot, "userid")));
    sendAction(ChatActionEvent::ACTION_GPSUPDATE, 0, location);
}

// ---- Room actions ---------------------------------------------------------------------

void ChatClass::sendNotSignedIn() {
    sendNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::NOT_SIGNED_IN);
}

void ChatClass::callRoom(const QString& method, const Args& args) {
    // A handler may have logged out between a caller's checks and this call; the request is then
    // dropped.
    if (mRoom)
        mRoom->call(method, args);
}

void ChatClass::sendChatMessage(core::ChatMessage* msg) {
    // The shared pointer made below has an empty deleter and keeps nothing alive, so a receiver of
    // the echo must not hold the message longer than its owner does.
    if (!msg)
        return;
    // The caller owns the object; the echo hands the very object on.
    sendChatMessage(QSharedPointer<core::ChatMessage>(msg, [](core::ChatMessage*) {}));
}

// Refuses with a note or event in a fixed order: not signed in, chat not connected, addressed to
// oneself, too much unsent. Only then is the line echoed and sent.
void ChatClass::sendChatMessage(const QSharedPointer<core::ChatMessage>& msg) {
    if (!msg)
        return;
    if (!isSignedIn()) {
        sendNotSignedIn();
        return;
    }
    if (!mSharedObjects[Talk] || !mSharedObjects[Talk]->isConnected()) {
        sendNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_NOT_CONNECTED);
        return;
    }
    if (msg->accecpUserid() == mMyInfo->userid()) {
        sendChat(RoomChatMsgEvent::ROOM_CHAT_OWNERERROR, msg);
        return;
    }
    // A server that stops reading would otherwise make us queue every line without end.
    if (mRoom && mRoom->unsentBytes() > kChatBacklogBytes) {
        sendNote(ChatStringMsg::TYPE_REFUSAL, ChatStringMsg::CHAT_BACKLOGGED);
        return;
    }
    // Fields are read before the echo: an echo handler may change the record.
    const Value wire = net::toAmf(msg->fields());
    // A private line is echoed whatever the setting. For the others the echo is the one way to see
    // them here, as onSync skips the user's own lines.
    if (msg->isprivatetalk() || mEchoChatMsg)
        sendChat(RoomChatMsgEvent::ROOM_CHAT_ECHO, msg);
    callRoom(QStringLiteral("sendMsg"), {wire});
}

// Only asks the server. A video that starts shows up as a change in the video list, a refusal
// through applyLiveError.
void ChatClass::applyLive(quint32 userid, quint32 videoId) {
    if (!isSignedIn()) {
        sendNotSignedIn();
        return;
    }
    callRoom(QStringLiteral("applyLive"), {Value::number(userid), Value::number(videoId)});
}

void ChatClass::stopLive(quint32 userid, quint32 videoId) {
    if (!isSignedIn()) {
        sendNotSignedIn();
        return;
    }
    callRoom(QStringLiteral("stopLive"), {Value::number(userid), Value::number(videoId)});
}

void ChatClass::setRoomTitle(const QString& title, const QString& describe) {
    // The local room record is not touched; it changes when the title shared object reports a
    // change.
    callRoom(QStringLiteral("setRoomTitle"),
             {Value::string(title.toStdString()), Value::string(describe.toStdString())});
}

void ChatClass::setCover(const QString& coverName) {
    callRoom(QStringLiteral("setCover"), {Value::string(coverName.toStdString())});
}

void ChatClass::setUserInfo(core::UserInfo* info) {
    if (!info || !mRoom)
        return;
    // A copy: blanking the password below leaves the caller's record unchanged.
    net::FieldList fields = info->fields();
    // The typed password never leaves the device; the server knows the user by the digest
    // and the session key.
    for (auto& field : fields) {
        if (field.first == u"_password")
            field.second = QString();
    }
    callRoom(QStringLiteral("setUserInfo"), {net::toAmf(fields)});
}

void ChatClass::setUserGPS(core::GeoLocationInfo* location) {
    if (!location || !mRoom)
        return;
    callRoom(QStringLiteral("setUserGps"), {net::toAmf(location->fields())});
}

// ---- Records --------------------------------------------------------------------------

QSharedPointer<core::UserInfo> ChatClass::userInfo(quint32 userid) {
    if (!isSignedIn()) {
        sendNotSignedIn();
        return {};
    }
    // Works the queue off first, so a user whose arrival was just received is found. The result is
    // null for an unknown ID.
    applyPendingUsers(true);
    return mOnlineList->findUser(userid);
}

// The raw pointer keeps nothing alive; the record must be held elsewhere for as long as it is
// used.
core::UserInfo* ChatClass::getUserInfo(quint32 userid) { return userInfo(userid).data(); }

OnlineListModel* ChatClass::getOnlineList() {
    if (!isSignedIn()) {
        sendNotSignedIn();
        return nullptr;
    }
    return mOnlineList;
}

QSharedPointer<core::RoomTitleInfo> ChatClass::roomInfo() {
    if (!isSignedIn()) {
        sendNotSignedIn();
        return {};
    }
    // The live record itself, not a copy: later title and sign-in updates appear in it.
    return mRoomInfo;
}

core::RoomTitleInfo* ChatClass::getRoomInfo() { return roomInfo().data(); }

// ---- Local settings -------------------------------------------------------------------

void ChatClass::setLiveQuality(quint32 quality) {
    mLocalParam->setValue(kQualityKey, quality);
    // Writes to disk now instead of at some later time, so the choice survives a sudden end of the
    // program.
    mLocalParam->sync();
}

quint32 ChatClass::getLiveQuality() const {
    bool ok = false;
    const quint32 quality = mLocalParam->value(kQualityKey).toUInt(&ok);
    // A missing entry, one that is no number and a stored 0 all give the default.
    return ok && quality != 0 ? quality : DEFAULT_LIVE_QUALITY;
}

}  // namespace vexilon::session
