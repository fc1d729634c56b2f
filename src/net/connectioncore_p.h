#pragma once
// State of a client connection, shared by NetConnection, SharedObject and NetStream.

#include <QPointer>
#include <QString>
#include <map>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/rtmpurl.h>

#include "rtmplink_p.h"

namespace vexilon::net {

class SharedObject;

struct StreamEndpoint {
    virtual ~StreamEndpoint() = default;
    virtual void onStreamStatus(const amf0::Value& info) = 0;
    virtual void onConnectionEnded() = 0;
    virtual void onDrained() = 0;
};

struct ConnectionCore {
    explicit ConnectionCore(NetConnection* ownerConnection) : owner(ownerConnection) {}

    NetConnection* owner;
    QString uri;
    std::optional<RtmpUrl> url;
    amf0::Array extraArgs;
    detail::RtmpLink* link = nullptr;  // deleted with deleteLater only
    bool connected = false;            // Connect.Success reported
    bool reported = false;             // Success/Rejected/Failed reported for this attempt
    double connectTxn = 1;
    double nextTxn = 2;
    std::uint64_t generation = 0;      // bumps on every connectTo/close
    std::map<double, ResultHandler> pending;
    ClientHandler client;
    amf0::Value closingInfo;  // the server's last NetConnection.Connect.* status
    QTimer* connectTimer = nullptr;  // child of owner
    int connectTimeoutMs = 15000;
    qint64 maxUnsentBytes = NetConnection::kDefaultMaxUnsentBytes;
    int sendBufferBytes = 0;
    int stallTimeoutMs = NetConnection::kDefaultStallTimeoutMs;
    int silenceTimeoutMs = 0;
    std::vector<SharedObject*> sharedObjects;
    std::map<std::uint32_t, StreamEndpoint*> streams;
    std::vector<StreamEndpoint*> allStreams;

    bool sendCommand(const rtmp::Command& c, std::uint32_t streamId = 0,
                     std::uint32_t csid = rtmp::ChunkStreamId::Command);
    double call(const QString& method, const amf0::Array& args, ResultHandler handler);

    void handleMessage(rtmp::Message& m);
    void handleCommand(const rtmp::Message& m, rtmp::Command& c);
    void linkEnded(detail::RtmpLink::End why, const QString& reason);
    void teardown();  // drops the link silently
    void notifyDrained();
    void detachSharedObjects();
};

}  // namespace vexilon::net
