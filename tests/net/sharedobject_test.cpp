// Shared objects between our client and our server side: use and the first
// synchronisation, changes fanned out, requests from clients, removal, messages, release.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include <vexilon/net/netconnection.h>
#include <vexilon/net/rtmpserver.h>
#include <vexilon/net/sharedobject.h>

#include "nettest.h"
#include "rawclient.h"

using namespace vexilon;
using namespace vexilon::net;
using nettest::waitFor;

namespace {

// One client: its connection, a shared object, and what reached it.
struct Client {
    NetConnection nc;
    std::unique_ptr<SharedObject> so;
    std::vector<SyncList> syncs;
    std::vector<std::pair<QString, amf0::Array>> messages;

    explicit Client(const QString& soName) : so(std::make_unique<SharedObject>(soName)) {
        QObject::connect(so.get(), &SharedObject::sync, [this](const SyncList& l) { syncs.push_back(l); });
        so->setClient([this](const QString& m, const amf0::Array& a) {
            messages.emplace_back(m, a);
            return amf0::Value();
        });
    }
    // "code:name" per change, for compact comparisons.
    std::vector<std::string> last() const {
        std::vector<std::string> out;
        if (!syncs.empty())
            for (const auto& c : syncs.back())
                out.push_back(c.code.toStdString() + ":" + c.name.toStdString());
        return out;
    }
};

// Every shared-object event a raw client has received, in order.
std::vector<rtmp::SharedObjectEvent> eventsOf(const nettest::RawClient& r) {
    std::vector<rtmp::SharedObjectEvent> out;
    for (const rtmp::Message& m : r.messages()) {
        rtmp::SharedObjectMessage so;
        if (m.type == rtmp::MessageType::SharedObject && rtmp::decodeSharedObject(m, so) == rtmp::MessageError::None)
            out.insert(out.end(), so.events.begin(), so.events.end());
    }
    return out;
}

class SharedObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &RtmpServer::connectRequested, [](ServerConnection* c) { c->accept(); });
        server.setSharedObjectResolver([this](ServerConnection* c, const QString& name) -> SharedObjectHost* {
            const QString key = c->app() + u'|' + name;
            if (name == QLatin1String("forbidden"))
                return nullptr;
            auto& h = hosts[key];
            if (!h)
                h = std::make_unique<SharedObjectHost>(c->app(), name);
            return h.get();
        });
    }
    std::unique_ptr<Client> connectClient(const QString& soName = QStringLiteral("userlist")) {
        auto c = std::make_unique<Client>(soName);
        c->nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/800").arg(server.port()));
        EXPECT_TRUE(waitFor([&] { return c->nc.isConnected(); }));
        EXPECT_TRUE(c->so->connectTo(&c->nc));
        EXPECT_TRUE(waitFor([&] { return !c->syncs.empty(); }));
        return c;
    }
    // Raw clients subscribed to the user list one after another (the host's order).
    void subscribeRaw(int count, std::vector<std::unique_ptr<nettest::RawClient>>& raws) {
        for (int i = 0; i < count; ++i) {
            auto r = std::make_unique<nettest::RawClient>();
            ASSERT_TRUE(r->open(server.port()));
            r->command("connect", 1, {}, 0, amf0::Value::object({{"app", amf0::Value::string("MobileLiveRoom/800")}}));
            r->send(rtmp::makeSharedObject({"userlist", 0, 0, {rtmp::SharedObjectEvent::use()}}, 0, 3));
            raws.push_back(std::move(r));
            ASSERT_TRUE(waitFor([&] { return host() && host()->subscribers().size() == raws.size(); }));
        }
        nettest::spin(50);
    }
    SharedObjectHost* host(const QString& name = QStringLiteral("userlist")) {
        return hosts[QStringLiteral("MobileLiveRoom/800|") + name].get();
    }

    RtmpServer server;
    std::map<QString, std::unique_ptr<SharedObjectHost>> hosts;
};

TEST_F(SharedObjectTest, UseGivesClearThenEverySlotInOrder) {
    auto first = connectClient();
    EXPECT_EQ(first->last(), (std::vector<std::string>{"clear:"}));
    EXPECT_TRUE(first->so->isConnected());
    host()->setSlot(QStringLiteral("800"), amf0::Value::object({{"userid", amf0::Value::number(800)}}));
    host()->setSlot(QStringLiteral("801"), amf0::Value::object({{"userid", amf0::Value::number(801)}}));
    ASSERT_TRUE(waitFor([&] { return first->syncs.size() == 3; }));

    auto second = connectClient();
    ASSERT_EQ(second->syncs.size(), 1u);
    EXPECT_EQ(second->last(), (std::vector<std::string>{"clear:", "change:800", "change:801"}));
    EXPECT_EQ(second->so->slotNames(), (QStringList{QStringLiteral("800"), QStringLiteral("801")}));
    EXPECT_EQ(second->so->slot(QStringLiteral("801")).get("userid")->toNumber(), 801);
    EXPECT_FALSE(second->so->hasSlot(QStringLiteral("802")));
    EXPECT_EQ(host()->subscribers().size(), 2u);
}

TEST_F(SharedObjectTest, ChangesAndRemovalsReachEverySubscriberWithOldValues) {
    auto a = connectClient();
    auto b = connectClient();
    host()->setSlot(QStringLiteral("1"), amf0::Value::number(10));
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 2 && b->syncs.size() == 2; }));
    host()->setSlot(QStringLiteral("1"), amf0::Value::number(11));
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 3 && b->syncs.size() == 3; }));
    for (Client* c : {a.get(), b.get()}) {
        EXPECT_EQ(c->last(), (std::vector<std::string>{"change:1"}));
        EXPECT_EQ(c->syncs.back()[0].oldValue, amf0::Value::number(10));
        EXPECT_EQ(c->so->slot(QStringLiteral("1")), amf0::Value::number(11));
    }
    host()->removeSlot(QStringLiteral("1"));
    host()->removeSlot(QStringLiteral("absent"));  // nothing to tell anyone
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 4 && b->syncs.size() == 4; }));
    nettest::spin(50);
    for (Client* c : {a.get(), b.get()}) {
        EXPECT_EQ(c->syncs.size(), 4u);
        EXPECT_EQ(c->last(), (std::vector<std::string>{"delete:1"}));
        EXPECT_EQ(c->syncs.back()[0].oldValue, amf0::Value::number(11));
        EXPECT_FALSE(c->so->hasSlot(QStringLiteral("1")));
    }
}

TEST_F(SharedObjectTest, ClientRequestsFollowThePolicy) {
    auto a = connectClient();
    auto b = connectClient();
    // Default policy refuses: nothing happens anywhere.
    a->so->setSlot(QStringLiteral("x"), amf0::Value::string("no"));
    nettest::spin(100);
    EXPECT_EQ(a->syncs.size(), 1u);
    EXPECT_EQ(b->syncs.size(), 1u);
    EXPECT_TRUE(host()->slotNames().isEmpty());

    std::vector<QString> asked;
    host()->setChangePolicy([&](ServerConnection*, const QString& slot, const amf0::Value* v) {
        asked.push_back(slot);
        return slot != QLatin1String("locked") && (v == nullptr || !v->isNull());
    });
    a->so->setSlot(QStringLiteral("x"), amf0::Value::string("yes"));
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 2 && b->syncs.size() == 2; }));
    EXPECT_EQ(a->last(), (std::vector<std::string>{"success:x"}));  // the asker
    EXPECT_EQ(b->last(), (std::vector<std::string>{"change:x"}));   // the others
    EXPECT_EQ(a->so->slot(QStringLiteral("x")), amf0::Value::string("yes"));
    EXPECT_EQ(b->so->slot(QStringLiteral("x")), amf0::Value::string("yes"));
    EXPECT_EQ(host()->slot(QStringLiteral("x")), amf0::Value::string("yes"));

    a->so->setSlot(QStringLiteral("locked"), amf0::Value::number(1));
    b->so->removeSlot(QStringLiteral("x"));
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 3 && b->syncs.size() == 3; }));
    EXPECT_EQ(b->last(), (std::vector<std::string>{"success:x"}));
    EXPECT_EQ(a->last(), (std::vector<std::string>{"delete:x"}));
    EXPECT_FALSE(a->so->hasSlot(QStringLiteral("x")));
    EXPECT_FALSE(b->so->hasSlot(QStringLiteral("x")));
    EXPECT_FALSE(a->so->hasSlot(QStringLiteral("locked")));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("x"), QStringLiteral("locked"), QStringLiteral("x")}));

    // A newcomer's synchronisation holds what requests and the host set last, in order.
    a->so->setSlot(QStringLiteral("y"), amf0::Value::string("asked"));
    ASSERT_TRUE(waitFor([&] { return b->syncs.size() == 4; }));
    host()->setSlot(QStringLiteral("z"), amf0::Value::number(1));
    b->so->setSlot(QStringLiteral("y"), amf0::Value::string("asked again"));
    host()->setSlot(QStringLiteral("z"), amf0::Value::number(2));
    ASSERT_TRUE(waitFor([&] { return a->syncs.size() == 7; }));
    auto c = connectClient();
    EXPECT_EQ(c->last(), (std::vector<std::string>{"clear:", "change:y", "change:z"}));
    EXPECT_EQ(c->so->slot(QStringLiteral("y")), amf0::Value::string("asked again"));
    EXPECT_EQ(c->so->slot(QStringLiteral("z")), amf0::Value::number(2));
}

TEST_F(SharedObjectTest, MessagesCallTheClientObjectByName) {
    auto a = connectClient();
    auto b = connectClient();
    host()->sendMessage(QStringLiteral("commandNotifyMsg"),
                        {amf0::Value::strictArray({amf0::Value::string("a"), amf0::Value::string("b")})});
    ASSERT_TRUE(waitFor([&] { return a->messages.size() == 1 && b->messages.size() == 1; }));
    EXPECT_EQ(a->messages[0].first, QStringLiteral("commandNotifyMsg"));
    EXPECT_EQ(a->messages[0].second.size(), 1u);

    const auto subs = host()->subscribers();
    host()->sendMessageTo(subs.front(), QStringLiteral("onlyYou"), {amf0::Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return a->messages.size() + b->messages.size() == 3; }));

    // A client's message is dropped unless the application lets it through.
    a->so->send(QStringLiteral("fromClient"), {amf0::Value::number(2)});
    nettest::spin(100);
    EXPECT_EQ(a->messages.size() + b->messages.size(), 3u);
    host()->setMessagePolicy([](ServerConnection*, const QString& m, const amf0::Array&) {
        return m == QLatin1String("fromClient");
    });
    a->so->send(QStringLiteral("fromClient"), {amf0::Value::number(2)});
    ASSERT_TRUE(waitFor([&] { return a->messages.size() == 3 && b->messages.size() == 2; }));
    EXPECT_EQ(b->messages.back(), (std::pair<QString, amf0::Array>{QStringLiteral("fromClient"), {amf0::Value::number(2)}}));
    // Messages are not synchronisations.
    EXPECT_EQ(a->syncs.size(), 1u);
}

TEST_F(SharedObjectTest, ReleaseCloseAndRefusal) {
    auto a = connectClient();
    auto b = connectClient();
    ASSERT_EQ(host()->subscribers().size(), 2u);
    a->so->close();
    EXPECT_FALSE(a->so->isConnected());
    EXPECT_TRUE(a->so->slotNames().isEmpty());
    ASSERT_TRUE(waitFor([&] { return host()->subscribers().size() == 1; }));
    host()->setSlot(QStringLiteral("1"), amf0::Value::number(1));
    ASSERT_TRUE(waitFor([&] { return b->syncs.size() == 2; }));
    nettest::spin(50);
    EXPECT_EQ(a->syncs.size(), 1u);

    // A closed connection leaves the host; its shared object is no longer connected.
    b->nc.close();
    EXPECT_FALSE(b->so->isConnected());
    ASSERT_TRUE(waitFor([&] { return host()->subscribers().empty(); }));

    // A host that is deleted while subscribed leaves no dangling subscriber behind.
    auto c = connectClient();
    hosts.clear();
    c->so->setSlot(QStringLiteral("fresh"), amf0::Value::number(1));  // goes to no host
    c->nc.close();
    nettest::spin(50);
    auto e = connectClient();
    EXPECT_EQ(host()->subscribers().size(), 1u);

    // A refused use: no synchronisation, and the connection stays up.
    auto d = std::make_unique<Client>(QStringLiteral("forbidden"));
    d->nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/800").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return d->nc.isConnected(); }));
    EXPECT_TRUE(d->so->connectTo(&d->nc));
    nettest::spin(100);
    EXPECT_TRUE(d->syncs.empty());
    EXPECT_FALSE(d->so->isConnected());
    EXPECT_TRUE(d->nc.isConnected());

    // Not connected: nothing to subscribe over.
    NetConnection idle;
    SharedObject so(QStringLiteral("userlist"));
    EXPECT_FALSE(so.connectTo(&idle));
    EXPECT_FALSE(so.connectTo(nullptr));
}

// A subscriber that stops reading while megabytes of changes go out, then reads again, gets
// every change whole and in order (what the kernel does not take at once waits behind what
// went before it), and one that kept reading got them all along.
TEST_F(SharedObjectTest, ASubscriberThatFallsBehindCatchesUpInOrder) {
    ServerLimits limits;
    limits.maxOutgoingBytes = 64 << 20;  // far behind, but not dropped
    server.setLimits(limits);
    auto reader = connectClient();
    nettest::RawClient late;
    ASSERT_TRUE(late.open(server.port()));
    late.command("connect", 1, {}, 0, amf0::Value::object({{"app", amf0::Value::string("MobileLiveRoom/800")}}));
    late.send(rtmp::makeSharedObject({"userlist", 0, 0, {rtmp::SharedObjectEvent::use()}}, 0, 3));
    ASSERT_TRUE(waitFor([&] { return host() && host()->subscribers().size() == 2; }));
    nettest::spin(50);
    late.pause();

    // 20 kB a change: 8 MB while it does not read, more than the kernel buffers on both sides
    // hold (4 MB at most here), then more once it reads again.
    const auto value = [](int i) { return std::to_string(i) + std::string(20000, char('a' + i % 26)); };
    constexpr int kWhilePaused = 400, kAll = 500;
    for (int i = 0; i < kAll; ++i) {
        if (i == kWhilePaused)
            late.resume();
        host()->setSlot(QStringLiteral("k%1").arg(i % 10), amf0::Value::string(value(i)));
        if (i % 10 == 9)
            nettest::spin(1);
    }
    std::vector<std::string> changes;
    ASSERT_TRUE(waitFor([&] {
        changes.clear();
        for (const auto& e : eventsOf(late))
            if (e.type == rtmp::SharedObjectEventType::Change)
                changes.push_back(e.value.toString());
        return changes.size() >= std::size_t(kAll);
    }, 20000)) << changes.size() << " changes arrived";
    ASSERT_EQ(changes.size(), std::size_t(kAll));
    for (int i = 0; i < kAll; ++i)
        ASSERT_TRUE(changes[std::size_t(i)] == value(i))
            << "change " << i << " arrived as " << changes[std::size_t(i)].substr(0, 12) << "...";
    ASSERT_TRUE(waitFor([&] { return reader->syncs.size() == 1 + std::size_t(kAll); }, 20000)) << reader->syncs.size();
    EXPECT_EQ(reader->so->slot(QStringLiteral("k9")).toString(), value(kAll - 1));
    EXPECT_TRUE(late.connected());
}

TEST_F(SharedObjectTest, FanOutsAndOneSubscribersOwnMessagesKeepTheirOrderWithinATurn) {
    // Within one turn of the loop a fan-out's chunks are shared by the subscribers with
    // nothing else queued and copied behind what the others have queued; either way each
    // subscriber gets everything in the order it was sent.
    std::vector<std::unique_ptr<nettest::RawClient>> raws;
    ASSERT_NO_FATAL_FAILURE(subscribeRaw(3, raws));
    const auto subs = host()->subscribers();
    const auto events = [](const nettest::RawClient& r) {
        std::vector<std::string> out;
        for (const auto& e : eventsOf(r))
            if (e.type == rtmp::SharedObjectEventType::Change)
                out.push_back("change:" + std::string(e.name.view()) + "=" + std::string(e.value.toString()));
            else if (e.type == rtmp::SharedObjectEventType::SendMessage && !e.values.empty())
                out.push_back("message:" + std::string(e.values.front().toString()));
        return out;
    };
    const std::string big(9000, 'b');  // three chunks of the server's size
    host()->sendMessageTo(subs[0], QStringLiteral("before"));
    host()->setSlot(QStringLiteral("a"), amf0::Value::string("1"));
    host()->sendMessageTo(subs[1], QStringLiteral("between"));
    host()->setSlot(QStringLiteral("b"), amf0::Value::string(big));
    host()->sendMessage(QStringLiteral("all"));
    host()->setSlot(QStringLiteral("a"), amf0::Value::string("2"));
    const std::vector<std::vector<std::string>> expected = {
        {"message:before", "change:a=1", "change:b=" + big, "message:all", "change:a=2"},
        {"change:a=1", "message:between", "change:b=" + big, "message:all", "change:a=2"},
        {"change:a=1", "change:b=" + big, "message:all", "change:a=2"},
    };
    for (std::size_t i = 0; i < raws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(waitFor([&] { return events(*raws[i]).size() >= expected[i].size(); }));
        nettest::spin(20);
        EXPECT_EQ(events(*raws[i]), expected[i]);
    }
    // A turn later, a lone fan-out (the shared chunks alone) still reaches everyone.
    nettest::spin(20);
    host()->setSlot(QStringLiteral("c"), amf0::Value::string("3"));
    for (const auto& r : raws)
        EXPECT_TRUE(waitFor([&] { return !events(*r).empty() && events(*r).back() == "change:c=3"; }));
}

// This process's descriptor of the connection whose peer is at 127.0.0.1:peerPort (-1: none).
int descriptorWithPeer(quint16 peerPort) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == peerPort)
            return fd;
    }
    return -1;
}

TEST_F(SharedObjectTest, ASubscriberGoneBeforeItsFanOutIsWrittenLeavesItsDescriptorAlone) {
    // A fan-out's chunks wait for the next turn of the loop, to be written straight to the
    // subscribers' descriptors. One that goes in the meantime closes its descriptor, and
    // the next socket made gets that number: nothing of the fan-out may reach it.
    std::vector<std::unique_ptr<nettest::RawClient>> raws;
    ASSERT_NO_FATAL_FAILURE(subscribeRaw(2, raws));
    const int goneFd = descriptorWithPeer(raws[0]->localPort());
    ASSERT_GE(goneFd, 0);
    // The subscriber list is in the order of subscription.
    ServerConnection* gone = host()->subscribers().front();

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

    // In one turn: the fan-out, the subscriber gone, a new socket on its descriptor.
    host()->setSlot(QStringLiteral("a"), amf0::Value::string("line"));
    delete gone;
    std::vector<int> made;
    int reused = -1;
    for (int i = 0; i < 64 && reused < 0; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        if (fd == goneFd)
            reused = fd;
        else
            made.push_back(fd);
    }
    ASSERT_EQ(reused, goneFd) << "the descriptor was not given out again";
    ASSERT_EQ(::connect(reused, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    // The other subscriber gets the line; the new socket gets nothing.
    EXPECT_TRUE(waitFor([&] {
        const auto events = eventsOf(*raws[1]);
        return !events.empty() && events.back().type == rtmp::SharedObjectEventType::Change &&
               events.back().value.toString() == "line";
    }));
    nettest::spin(50);
    char byte = 0;
    EXPECT_LT(::recv(accepted, &byte, 1, MSG_DONTWAIT), 0) << "the gone subscriber's chunks reached a new socket";
    for (int fd : made)
        ::close(fd);
    ::close(reused);
    ::close(accepted);
    ::close(listener);
}

TEST_F(SharedObjectTest, SharedObjectOutlivingItsConnection) {
    auto c = std::make_unique<Client>(QStringLiteral("userlist"));
    auto nc = std::make_unique<NetConnection>();
    nc->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/800").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return nc->isConnected(); }));
    ASSERT_TRUE(c->so->connectTo(nc.get()));
    ASSERT_TRUE(waitFor([&] { return !c->syncs.empty(); }));
    nc.reset();
    EXPECT_FALSE(c->so->isConnected());
    c->so->setSlot(QStringLiteral("x"), amf0::Value::number(1));
    c->so->close();
    c.reset();
    ASSERT_TRUE(waitFor([&] { return host()->subscribers().empty(); }));

    // Shared objects and streams owned by their connection go with it.
    auto* owner = new NetConnection;
    owner->connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/800").arg(server.port()));
    ASSERT_TRUE(waitFor([&] { return owner->isConnected(); }));
    auto* child = new SharedObject(QStringLiteral("userlist"), owner);
    int childSyncs = 0;
    QObject::connect(child, &SharedObject::sync, [&](const SyncList&) { ++childSyncs; });
    ASSERT_TRUE(child->connectTo(owner));
    ASSERT_TRUE(waitFor([&] { return childSyncs == 1; }));
    delete owner;
    ASSERT_TRUE(waitFor([&] { return host()->subscribers().empty(); }));
}

}  // namespace
