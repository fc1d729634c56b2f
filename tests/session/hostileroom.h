#pragma once
// A room server that sends whatever a test or benchmark makes it send, written straight on
// protocol/ over a raw socket (so it is bound by none of the rules of net/'s own server):
// it answers connect and the sign-in, answers every shared-object "use" with use-success and
// clear, and then plays what it is told: huge synchronisations, floods of new users, a
// stop in reading.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include <vexilon/protocol/messages.h>

#include "../net/scriptedpeer.h"

namespace sessiontest {

class HostileRoom {
public:
    using Conn = vexilon::nettest::ScriptedPeer::Conn;

    HostileRoom() {
        peer_.onMessage = [this](Conn& c, const vexilon::rtmp::Message& m) { handle(c, m); };
        listening_ = peer_.listen();
    }

    bool listening() const { return listening_; }
    QString roomUrl() const { return peer_.url(QStringLiteral("MobileLiveRoom")); }
    Conn* last() { return peer_.last(); }

    // The sign-in answer: the default is "success" with these values; replace to script it.
    std::function<void(Conn&)> onConnect = [this](Conn& c) {
        answerLogin(c, QStringLiteral("success"), roomXml);
    };
    quint32 userid = 800;
    QDateTime loginTime = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    QString roomXml = QStringLiteral("<RoomInfo><ShareUrl><Url>http://s/</Url></ShareUrl></RoomInfo>");
    // Called after the answer to each "use" (name of the shared object).
    std::function<void(Conn&, const QString&)> onUse;

    QStringList used;
    QStringList unanswered;  // names whose "use" gets no answer
    std::vector<vexilon::rtmp::Command> commands;  // every command after connect

    void answerLogin(Conn& c, const QString& word, const QString& xml) {
        using vexilon::amf0::Value;
        c.command({"showLoginLiveMsg", 0, Value::null(),
                   {Value::string(word.toStdString()), Value::number(userid),
                    Value::date(double(loginTime.toMSecsSinceEpoch())),
                    Value::string(xml.toStdString()), Value::string("key")}});
    }

    // A shared-object message for the client, chunked on c's session.
    static vexilon::rtmp::Bytes encode(Conn& c, const QString& name,
                                       vexilon::rtmp::SharedObjectEvents events) {
        vexilon::rtmp::SharedObjectMessage so{name.toStdString(), 1, 0, std::move(events)};
        c.session.send(vexilon::rtmp::makeSharedObject(so));
        return c.session.takeOutput();
    }
    static void send(Conn& c, const QString& name,
                     vexilon::rtmp::SharedObjectEvents events) {
        c.raw(encode(c, name, std::move(events)));
    }

    // The userlist slot of user `id` as the room server fills it.
    static vexilon::rtmp::SharedObjectEvent userChange(quint32 id, quint32 money = 0) {
        using vexilon::amf0::Value;
        return vexilon::rtmp::SharedObjectEvent::change(
            std::to_string(id),
            Value::object({{"userid", Value::number(id)},
                           {"username", Value::string("u" + std::to_string(id))},
                           {"userimage", Value::number(1)},
                           {"money", Value::number(money)},
                           {"vip", Value::number(0)}}));
    }

    // Users first .. first+count-1 as "change" events, perMessage to a message, chunked.
    static vexilon::rtmp::Bytes userlistSync(Conn& c, quint32 first, int count, int perMessage) {
        vexilon::rtmp::Bytes out;
        for (int done = 0; done < count;) {
            vexilon::rtmp::SharedObjectEvents events;
            const int n = std::min(perMessage, count - done);
            events.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                events.push_back(userChange(first + quint32(done + i), quint32(done + i) % 997));
            const vexilon::rtmp::Bytes bytes = encode(c, QStringLiteral("userlist"), std::move(events));
            out.insert(out.end(), bytes.begin(), bytes.end());
            done += n;
        }
        return out;
    }

private:
    void handle(Conn& c, const vexilon::rtmp::Message& m) {
        using namespace vexilon;
        if (m.type == rtmp::MessageType::Command) {
            rtmp::Command cmd;
            if (rtmp::decodeCommand(m, cmd) != rtmp::MessageError::None)
                return;
            if (cmd.name == "connect") {
                c.session.setChunkSize(65536);
                c.raw(c.session.takeOutput());
                nettest::ScriptedPeer::answerNormally(c, m);
                if (onConnect)
                    onConnect(c);
                return;
            }
            commands.push_back(std::move(cmd));
            return;
        }
        if (m.type != rtmp::MessageType::SharedObject)
            return;
        rtmp::SharedObjectMessage so;
        if (rtmp::decodeSharedObject(m, so) != rtmp::MessageError::None)
            return;
        for (const auto& e : so.events) {
            if (e.type != rtmp::SharedObjectEventType::Use)
                continue;
            const QString name = QString::fromStdString(so.name);
            used.append(name);
            if (unanswered.contains(name))
                continue;
            send(c, name, {rtmp::SharedObjectEvent::useSuccess(), rtmp::SharedObjectEvent::clear()});
            if (onUse)
                onUse(c, name);
        }
    }

    vexilon::nettest::ScriptedPeer peer_;
    bool listening_ = false;
};

}  // namespace sessiontest
