#pragma once
// The room session client: signs in to the room server, keeps the room's five remote shared
// objects in step, registers new users, and turns every answer and change into a record and
// a notification on the session channels of vexilon/core.
//
// One instance per process (getInstance), created at the first call and never destroyed.
// QML sees the same instance as the singleton `ChatClass` of the module `Vexilon.Session`
// (QML_SINGLETON with a create() factory that returns getInstance(); the engine loads the
// module on its first import).
//
// The local settings store "localcookie" is an ini file, QSettings(IniFormat, UserScope,
// "Vexilon", "localcookie"): $XDG_CONFIG_HOME/Vexilon/localcookie.ini on Linux. Every
// write goes to the file at once.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <deque>
#include <memory>

#include <vexilon/core/chatmessage.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/reguserinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/protocol/amf0.h>
#include <vexilon/session/onlinelist.h>

class QSettings;
class QTimer;
class QQmlEngine;
class QJSEngine;

namespace vexilon::net {
class NetConnection;
class SharedObject;
struct SyncChange;
}  // namespace vexilon::net

namespace vexilon::session {

class ChatClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString roomStatus READ roomStatus NOTIFY roomStatusChanged)
    Q_PROPERTY(bool rejoining READ isRejoining NOTIFY rejoiningChanged)

public:
    // User IDs from this value upward are visitors.
    static constexpr quint32 VISITORID_OFFSET = 1000000000u;
    static constexpr quint32 DEFAULT_LIVE_QUALITY = 3;
    // Most users the online list holds; arrivals past it are left out, with a note.
    static constexpr qsizetype kMaxOnlineUsers = 50000;
    // Unsent bytes on the room connection past which a chat line is refused (with a note),
    // and past which the connection is given up as lost.
    static constexpr qint64 kChatBacklogBytes = 64 * 1024;
    static constexpr qint64 kMaxRoomUnsentBytes = 1024 * 1024;
    // A room connection whose server says nothing for this long, not even to a ping sent
    // half-way, is lost: a stalled path or a hung server, which TCP itself would notice
    // only after many minutes. A healthy server answers a ping within a round trip, and
    // TCP recovers a lost segment within a few seconds, so ten seconds for the answer are
    // ample.
    static constexpr int kRoomSilenceTimeoutMs = 20000;

    static ChatClass* getInstance();
    // QML singleton factory: the process-wide instance, owned by C++.
    static ChatClass* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Application addresses of the servers, from the build-time host settings:
    // "rtmp://" + room host + "/MobileLiveRoom", "rtmp://" + registration host + "/MobileRegApp".
    Q_INVOKABLE static QString roomServerAddress();
    Q_INVOKABLE static QString regServerAddress();

    // ---- Sign-in ---------------------------------------------------------------------
    // Prepares the password sign-in: client version, own ID, password and its digest, and
    // the client flag sent with the sign-in ("IOS" or "Android"; an omitted flag is empty).
    Q_INVOKABLE void setMyInfoPass(quint32 userid, const QString& password,
                                   const QString& clientVer = QString(),
                                   const QString& clientFlag = QString());
    // Opens the room connection to appAddress + "/" + room with the connect arguments
    // own ID, own digest, true, true, client flag. Does nothing while a room connection
    // exists. The answer arrives as ChatActionEvent ACTION_LIVELOGIN.
    Q_INVOKABLE void ChatPassLogin(const QString& appAddress, quint32 room);
    // The session-key form: connect arguments own ID, own session key, false.
    Q_INVOKABLE void setMyInfoSession(quint32 userid, const QString& session,
                                      const QString& clientVer = QString());
    Q_INVOKABLE void ChatSessionLogin(const QString& appAddress, quint32 room);
    // Status "OUT"; closes and forgets the room connection (and with it the shared
    // objects). Sends nothing.
    Q_INVOKABLE void ChatLogout();

    // ---- Registration ----------------------------------------------------------------
    Q_INVOKABLE void setRegNewUser(const QString& regAppAddress, const QString& password);
    // Opens the registration connection (only when none exists). The answer arrives as
    // ChatActionEvent ACTION_REGSTATUS: REG_SUCCESS with getRegUserInfo()->_userid set, or
    // REG_FAILURE (also when the connection fails, is lost before the answer, the answer
    // is not understood or does not come in time; the connection is dropped then).
    Q_INVOKABLE void regNewUser();
    // Drops the registration connection without a word (its screen was left): a late
    // answer can no longer reach the next registration.
    Q_INVOKABLE void cancelRegistration();
    // Time the registration server has for its answer before REG_FAILURE (default 15 s).
    void setRegistrationTimeout(int ms);

    // ---- Room actions ----------------------------------------------------------------
    // Echoes `msg` itself (RoomChatMsgEvent ROOM_CHAT_ECHO) and sends it as "sendMsg", or
    // refuses it: not signed in / chat not connected (ChatStringMsg type 1), addressed to
    // oneself (ROOM_CHAT_OWNERERROR with `msg`).
    void sendChatMessage(const QSharedPointer<core::ChatMessage>& msg);
    // For QML: the message object must outlive the call (the echo carries it).
    Q_INVOKABLE void sendChatMessage(vexilon::core::ChatMessage* msg);
    Q_INVOKABLE void applyLive(quint32 userid, quint32 videoId);
    Q_INVOKABLE void stopLive(quint32 userid, quint32 videoId);
    // These four call only while a room connection exists.
    Q_INVOKABLE void setRoomTitle(const QString& title, const QString& describe);
    Q_INVOKABLE void setCover(const QString& coverName);
    // Sends the profile; the typed password is never sent (the digest and session key are).
    Q_INVOKABLE void setUserInfo(vexilon::core::UserInfo* info);
    Q_INVOKABLE void setUserGPS(vexilon::core::GeoLocationInfo* location);

    // ---- Records (live objects owned by the session client) ----------------------------
    Q_INVOKABLE vexilon::core::UserInfo* getMyInfo() const { return mMyInfo.data(); }
    Q_INVOKABLE vexilon::core::RegUserInfo* getRegUserInfo() const { return mRegInfo.data(); }
    QSharedPointer<core::UserInfo> myInfo() const { return mMyInfo; }
    QSharedPointer<core::RegUserInfo> regUserInfo() const { return mRegInfo; }
    // With the status "IN": the online list's record for `userid` (or null), the online
    // list, the room information. Otherwise each sends the ChatStringMsg type 1
    // "房间没有登录成功" and gives null.
    Q_INVOKABLE vexilon::core::UserInfo* getUserInfo(quint32 userid);
    QSharedPointer<core::UserInfo> userInfo(quint32 userid);
    Q_INVOKABLE vexilon::session::OnlineListModel* getOnlineList();
    Q_INVOKABLE vexilon::core::RoomTitleInfo* getRoomInfo();
    QSharedPointer<core::RoomTitleInfo> roomInfo();

    // ---- Local settings ----------------------------------------------------------------
    // Quality 1 low, 2 middle, 3 high; nothing stored or 0 stored reads as 3.
    Q_INVOKABLE void setLiveQuality(quint32 quality);
    Q_INVOKABLE quint32 getLiveQuality() const;
    // Base address of the web API: "http://" + web host +
    // "/podcast/api/podcast/podcast_api.php?parameter=" (webapi::jsonUrl()).
    Q_INVOKABLE QString getJsonUrl() const;

    // ---- State, for screens and tests --------------------------------------------------
    QString roomStatus() const { return mRoomStatus; }
    bool isSignedIn() const;
    QDateTime loginDate() const { return mLoginDate; }
    QString chatApp() const { return mChatApp; }
    QString regApp() const { return mRegApp; }
    QString clientFlag() const { return mClientFlag; }
    bool hasRoomConnection() const;
    bool hasRegConnection() const;
    // True once each of the five shared objects opened at the last sign-in has delivered
    // its first synchronisation.
    bool isRoomSynchronised() const;

    // ---- Coming back after a lost room connection --------------------------------------
    // A room connection lost while signed in is given up (after the notice) and made again
    // with the session key (the ChatSessionLogin form) after 1, 2, 4 … up to 30 s, until it
    // is back or ChatLogout. Back in: the five shared objects are opened afresh, the online
    // list is rebuilt, and ACTION_LIVELOGIN LIVELOGIN_REJOINED is sent. Refused (the key
    // is no longer valid, "max", "serviceoff"): status "OUT", no connection, and
    // ACTION_LIVELOGIN LIVELOGIN_CLOSED with sessionEndNotice() set to its text.
    bool isRejoining() const;
    int rejoinAttempts() const { return mRejoinAttempts; }
    void setRejoinDelays(int firstMs, int maxMs);
    int rejoinDelayMs(int attempt) const;
    // The reason the last session ended without the user asking (empty when none); cleared
    // when a sign-in starts.
    Q_INVOKABLE QString sessionEndNotice() const { return mSessionEndNotice; }

    // Notices of the session client for the room chat view.
    static inline const QString kRoomLostNotice = QStringLiteral("房间连接已断开,正在重新连接…");
    static inline const QString kRoomBackNotice = QStringLiteral("已重新进入房间");

signals:
    void roomStatusChanged();
    void rejoiningChanged();
    // Each of the five shared objects has delivered its first synchronisation.
    void roomSynchronised();

private:
    ChatClass();
    ~ChatClass() override;

    enum SharedObjectIndex { UserList, Talk, VideoList, TitleList, GpsList, SharedObjectCount };

    void startRoomLogin(const QString& appAddress, quint32 room, bool withPassword);
    void openRoomConnection(bool withPassword);
    void setRoomStatus(const QString& status);
    void dropRoomConnection();
    void dropRegConnection();
    void openSharedObjects();
    void reportRegFailure();

    void onRoomStatus(const QString& code, const amf0::Value& info);
    void roomLost();
    void rejoinNow();
    void scheduleRejoin();
    void rejoinRefused();
    void onRegStatus(const QString& code);
    void onSync(int index, const std::vector<net::SyncChange>& changes);

    // The seven server callbacks, whichever connection or shared object they arrive on.
    void handleServerCall(const QString& method, const amf0::Array& args);
    void showLoginLiveMsg(const amf0::Array& args);
    void showRegMsg(const amf0::Array& args);
    void commandNotifyMsg(const amf0::Array& args);
    void modifyCallBack(const amf0::Array& args);
    void privateMsgShow(const amf0::Array& args);
    void commandUserLeaveRoom(const amf0::Array& args);
    void applyLiveError(const amf0::Array& args);

    void reportChatMessage(const QSharedPointer<core::ChatMessage>& msg);
    void applyUserSlot(const amf0::Value& slot);
    // Userlist changes are applied in order but at most kUserWorkSliceMs at a time, so a
    // large room's synchronisation never holds the event loop for long; what is left goes
    // on at the next turn. all: everything now (before the list is read).
    void queueUserChanges(const std::vector<net::SyncChange>& changes);
    void applyPendingUsers(bool all);
    void noteLimitOnce(bool& noted, const QString& text);
    void applyVideoSlot(const QString& slotName, const amf0::Value& slot);
    void applyTitleSlot(const amf0::Value& slot);
    void applyGpsSlot(const amf0::Value& slot);
    void sendNotSignedIn();
    void callRoom(const QString& method, const amf0::Array& args);

    QPointer<net::NetConnection> mRoom;
    QPointer<net::NetConnection> mReg;
    std::array<QPointer<net::SharedObject>, SharedObjectCount> mSharedObjects;
    std::array<bool, SharedObjectCount> mSynced{};

    QString mChatApp;
    QString mRegApp;
    QString mRoomStatus;
    QDateTime mLoginDate;
    bool mEchoChatMsg = true;
    QString mClientFlag;

    QString mRoomApp;     // the application address of the last sign-in
    quint32 mRoomNumber = 0;
    bool mRejoining = false;  // a session-key sign-in after a lost connection is under way
    int mRejoinAttempts = 0;
    int mRejoinFirstMs = 1000;
    int mRejoinMaxMs = 30000;
    QTimer* mRejoinTimer = nullptr;
    QString mSessionEndNotice;

    QSharedPointer<core::UserInfo> mMyInfo;
    QSharedPointer<core::RegUserInfo> mRegInfo;
    QSharedPointer<core::RoomTitleInfo> mRoomInfo;
    OnlineListModel* mOnlineList = nullptr;
    struct PendingUser {
        bool removed = false;
        QString name;
    };
    static constexpr std::size_t kUserBatchThreshold = 256;
    static constexpr qint64 kUserWorkSliceMs = 8;
    std::deque<PendingUser> mPendingUsers;
    QTimer mUserWork;
    bool mApplyingUsers = false;
    bool mOnlineLimitNoted = false;
    QTimer mRegTimeout;
    int mRegTimeoutMs = 15000;
    bool mRoomLimitNoted = false;
    std::unique_ptr<QSettings> mLocalParam;
};

}  // namespace vexilon::session
