#pragma once
// The three RTMP applications on one port: the room server ("MobileLiveRoom/<room>"),
// the registration server ("MobileRegApp") and the live server ("MobileLive").

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/hashworker.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/protocol/amf0.h>

namespace vexilon::net {
class RtmpServer;
class ServerConnection;
class SharedObjectHost;
}  // namespace vexilon::net

namespace vexilon::devserver {

class FlvWriter;
class LiveFeeds;
class LiveRelay;

inline constexpr char kRoomApp[] = "MobileLiveRoom";
inline constexpr char kRegApp[] = "MobileRegApp";
inline constexpr char kLiveApp[] = "MobileLive";

// Refusal codes of "applyLiveError".
enum ApplyLiveError : int {
    kErrVideoId = 1,       // no such video slot
    kErrHasPlay = 2,       // the caller already holds a slot
    kErrOtherUser = 3,     // someone else holds this slot
    kErrOutRoom = 4,       // the named user is not the caller in this room
    kErrRank = 5,          // not allowed on this slot
};

class RtmpServices : public QObject {
    Q_OBJECT
public:
    static constexpr int kVideoSlots = 3;
    static constexpr int kMaxMessageLength = 500;
    static constexpr int kMaxTitleLength = 100;
    static constexpr int kMaxDescribeLength = 200;
    static constexpr int kMaxNickLength = 20;
    static constexpr int kMaxFontFieldLength = 32;  // "bold", "italic", "underline" and the like
    static constexpr int kMaxProfileFieldLength = 100;

    struct Config {
        Store* store = nullptr;
        SessionKeys* sessions = nullptr;
        Recordings* recordings = nullptr;
        QString mediaDir;
        int roomCapacity = 50;
        bool serviceOff = false;
        UpdateOffer offer;
        QString shareUrl;
        int liveIdleMs = 10000;  // a live connection's time to start publishing
        // Strangers fill a room up to one below its capacity; the last seat is the owner's.
        bool reserveOwnerSeat = true;
        net::ServerLimits limits;
        int connectTimeoutMs = 10000;  // handshake and connect command
        LiveFeeds* feeds = nullptr;    // the live streams for browsers, when given
        LiveRelay* relay = nullptr;    // the live streams passed on to an engine, when given
    };

    explicit RtmpServices(Config config, QObject* parent = nullptr);
    ~RtmpServices() override;

    quint16 listen(const QHostAddress& address, quint16 port);
    void setServiceOff(bool off) { config_.serviceOff = off; }

    // For tests and diagnostics.
    int memberCount(quint32 room) const;
    quint32 videoSlotHolder(quint32 room, int slot) const;
    int runningRecordings() const { return static_cast<int>(publishes_.size()); }
    int connectionCount() const;
    std::size_t unfinishedInputBytes() const;

    // The room information XML of the sign-in answer.
    QString roomInfoXml() const;

signals:
    // A public chat line as the talk object carries it (sender's name from the server).
    void chatLine(quint32 room, const QString& nick, const QString& text);
    void membersChanged(quint32 room);

private:
    struct Session;
    struct Room;
    struct Publish;

    void onConnect(net::ServerConnection* c);
    void connectRoom(net::ServerConnection* c, quint32 roomId);
    void completeSignIn(net::ServerConnection* c, quint32 roomId, quint32 userId, bool valid);
    void connectReg(net::ServerConnection* c);
    void connectLive(net::ServerConnection* c);
    void refuseLater(net::ServerConnection* c, const char* word);
    void onClosed(net::ServerConnection* c);
    void leaveRoom(Session* s);

    amf0::Value onCall(net::ServerConnection* c, const QString& method, const amf0::Array& args);
    void callSendMsg(Session* s, Room* r, const amf0::Array& args);
    void callApplyLive(Session* s, Room* r, const amf0::Array& args);
    void callStopLive(Session* s, Room* r, const amf0::Array& args);
    void callSetRoomTitle(Session* s, Room* r, const amf0::Array& args);
    void callSetCover(Session* s, Room* r, const amf0::Array& args);
    void callSetUserInfo(Session* s, Room* r, const amf0::Array& args);
    void callSetUserGps(Session* s, Room* r, const amf0::Array& args);
    void notify(Session* s, const QString& text);

    void freeSlot(Room* r, int slot, quint32 operatorId);
    void putUserSlot(Room* r, const UserRecord& u);
    void onPublishRequested(net::ServerConnection* c, std::uint32_t streamId, const QString& name,
                            const QString& type);
    void endPublish(net::ServerConnection* c, std::uint32_t streamId);
    void endPublishOf(quint32 userId);
    void armLiveIdle(net::ServerConnection* c);

    Room* roomFor(quint32 id);
    bool roomIsFullFor(const Room& r, quint32 userId) const;
    Session* sessionOf(net::ServerConnection* c) const;

    Config config_;
    std::unique_ptr<net::RtmpServer> server_;
    std::map<net::ServerConnection*, std::unique_ptr<Session>> sessions_;
    std::map<quint32, std::unique_ptr<Room>> rooms_;
    std::map<std::pair<net::ServerConnection*, std::uint32_t>, std::unique_ptr<Publish>> publishes_;
    std::uint64_t publishSerial_ = 0;
    HashWorker hashes_;
    AddressRateLimit registrations_{5, 60 * 1000};
    AddressRateLimit failedSignIns_{10, 6 * 1000};
    static constexpr int kStopGraceMs = 3000;
};

}  // namespace vexilon::devserver
