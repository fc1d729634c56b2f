#pragma once
// Non-persistent remote shared objects over a NetConnection.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include <vexilon/net/netconnection.h>

namespace vexilon::net {

// One entry of a synchronisation. code: "clear" (the object was emptied; name is empty),
// "success" (our own change was accepted), "change" (someone changed slot `name`),
// "delete" (slot `name` was removed). oldValue holds the slot's value before the change
// where there was one.
struct SyncChange {
    QString code;
    QString name;
    amf0::Value oldValue;
};
using SyncList = std::vector<SyncChange>;

class SharedObject : public QObject {
    Q_OBJECT
public:
    // Most slots a server can make one object hold: changes that would add a slot past it
    // are left out (and not reported), and slotLimitReached() tells the owner once.
    static constexpr qsizetype kMaxSlots = 60000;

    // name: the shared object's name; the scope is the connection's address.
    explicit SharedObject(const QString& name, QObject* parent = nullptr);
    ~SharedObject() override;

    QString name() const { return name_; }
    // Subscribes over nc (sends "use"). The first synchronisation arrives as sync().
    // Returns false when nc is not connected.
    bool connectTo(NetConnection* nc);
    // Unsubscribes (sends "release") and forgets the slots.
    void close();
    bool isConnected() const;

    // Current slot values, as the last synchronisation left them.
    amf0::Value slot(const QString& name) const;
    // The same without a copy: null when there is no such slot. Valid until the next
    // synchronisation.
    const amf0::Value* slotValue(const QString& name) const;
    bool hasSlot(const QString& name) const;
    qsizetype slotCount() const { return slots_.size(); }
    QStringList slotNames() const;  // in the order they first appeared

    // Asks the server to change or remove a slot ("request change" / "request remove").
    void setSlot(const QString& name, const amf0::Value& value);
    void removeSlot(const QString& name);
    // Sends a message that the server fans out to every subscriber's client object.
    void send(const QString& method, const amf0::Array& args = {});

    // Target of the server's "send message" events: method by name, arguments in order.
    void setClient(ClientHandler handler);

signals:
    // One synchronisation from the server, as one ordered list of changes.
    void sync(const vexilon::net::SyncList& changes);
    // The server went past kMaxSlots; once per subscription.
    void slotLimitReached();

private:
    friend struct ConnectionCore;
    // decodedSharedObjectMessage: an rtmp::SharedObjectMessage; its values are moved out
    // when mayTake (this object is the message's only receiver).
    void handleMessage(void* decodedSharedObjectMessage, bool mayTake);

    QString name_;
    QPointer<NetConnection> nc_;
    struct Slot {
        amf0::Value value;
        quint64 order = 0;  // when the name first appeared
    };
    QHash<QString, Slot> slots_;
    quint64 nextOrder_ = 0;
    bool limitReported_ = false;
    ClientHandler client_;
    std::uint32_t version_ = 0;
    // Our own requests waiting for the server's "success" (value nullopt: remove).
    struct Request {
        QString name;
        std::optional<amf0::Value> value;
    };
    std::vector<Request> requests_;
    bool subscribed_ = false;  // "use" answered
};

}  // namespace vexilon::net
