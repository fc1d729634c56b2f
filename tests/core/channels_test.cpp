/*
 * Pins down the rules of the process-wide event channels: handlers run inside send, in the order
 * they subscribed, and nothing is kept for later subscribers. Each Receiver writes its calls to a
 * log shared within the test, so comparing one list checks who was called, how often and in which
 * order. The fixture checks after each test that the panel, set and square channels are empty,
 * because a leftover subscription would reach the next test. The remaining tests cover what events
 * carry, their fixed names and the texts for codes.
 */
#include <vexilon/core/events.h>
#include <vexilon/core/records.h>

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <new>

using namespace vexilon::core;

namespace {

// Collects, in delivery order, "<receiver>:<value>" for every notification it handles.
class Receiver : public QObject {
public:
    // The log is not owned and must outlive the receiver.
    Receiver(QString name, QStringList* log) : mName(std::move(name)), mLog(log) {}

    void onPanel(const PanelEvent& e) {
        // Logged before the action runs, so calls caused by the action appear after this entry.
        mLog->append(mName + u':' + QString::number(e._panelKind));
        if (action) action(e);
    }
    // A second handler for the same event, to show that subscriptions are told apart by handler
    // and not just by receiver.
    void onPanelOther(const PanelEvent& e) { mLog->append(mName + u"/other:"_qs + QString::number(e._panelKind)); }
    void onSet(const SetEvent& e) { mLog->append(mName + u":set"_qs + QString::number(e._setKind)); }
    void onSquare(const SquareEvent& e) { mLog->append(mName + u":square"_qs + QString::number(e._setKind)); }

    // Optional: lets a test send, unsubscribe or destroy from within a delivery.
    std::function<void(const PanelEvent&)> action;

private:
    QString mName;
    QStringList* mLog;
};

class CoreChannels : public ::testing::Test {
protected:
    void TearDown() override {
        // No subscription may outlive a test: receivers are destroyed with the fixture.
        receivers.clear();
        // Nothing was unsubscribed by hand here, so this also checks that destroying a receiver
        // ends its subscriptions.
        EXPECT_FALSE(PanelEvent::panelDispatcher().hasSubscribers());
        EXPECT_FALSE(SetEvent::setDispatcher().hasSubscribers());
        EXPECT_FALSE(SquareEvent::setDispatcher().hasSubscribers());
    }
    Receiver* make(const char* name) {
        receivers.push_back(std::make_unique<Receiver>(QString::fromLatin1(name), &log));
        // The pointer stays valid when the vector grows, since only the owning pointers move.
        return receivers.back().get();
    }
    void send(quint32 kind) { PanelEvent::panelDispatcher().send(PanelEvent(kind)); }

    // Declared before the receivers, so it is destroyed after them.
    QStringList log;
    std::vector<std::unique_ptr<Receiver>> receivers;
    PanelEventChannel& panels = PanelEvent::panelDispatcher();
};

}  // namespace

TEST_F(CoreChannels, DeliversInSubscriptionOrderOnceEachAndNothingIsQueued) {
    Receiver* a = make("a");
    Receiver* b = make("b");
    send(1);  // nobody listens: lost
    // Subscribed in the reverse order of creation, so the expected log can only come from
    // subscription order.
    EXPECT_TRUE(panels.subscribe(b, &Receiver::onPanel));
    EXPECT_TRUE(panels.subscribe(a, &Receiver::onPanel));
    EXPECT_FALSE(panels.subscribe(b, &Receiver::onPanel));  // second time: no effect
    EXPECT_TRUE(panels.subscribe(b, &Receiver::onPanelOther));  // another handler of b
    send(2);
    // The refused second subscription neither doubles b's call nor moves it. Its other handler
    // came last and runs after a.
    EXPECT_EQ(log, (QStringList{u"b:2"_qs, u"a:2"_qs, u"b/other:2"_qs}));

    log.clear();
    // Removes this one handler; b's other one keeps its place behind a.
    EXPECT_TRUE(panels.unsubscribe(b, &Receiver::onPanel));
    EXPECT_FALSE(panels.unsubscribe(b, &Receiver::onPanel));
    send(3);
    EXPECT_EQ(log, (QStringList{u"a:3"_qs, u"b/other:3"_qs}));

    log.clear();
    EXPECT_TRUE(panels.unsubscribeAll(b));
    EXPECT_TRUE(panels.unsubscribe(a, &Receiver::onPanel));
    send(4);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(CoreChannels, HandlersInheritedFromABaseClass) {
    struct Derived : Receiver {
        using Receiver::Receiver;
    };
    Derived d(u"d"_qs, &log);
    EXPECT_TRUE(panels.subscribe(&d, &Receiver::onPanel));
    // For an inherited method, &Derived::onPanel and &Receiver::onPanel are the same member
    // pointer, so either spelling finds the subscription made with the other.
    EXPECT_FALSE(panels.subscribe(&d, &Derived::onPanel));  // the same handler
    send(5);
    EXPECT_TRUE(panels.unsubscribe(&d, &Derived::onPanel));
    send(6);
    EXPECT_EQ(log, (QStringList{u"d:5"_qs}));
}

TEST_F(CoreChannels, NestedSendCompletesBeforeTheOuterSendReturns) {
    Receiver* a = make("a");
    Receiver* b = make("b");
    a->action = [&](const PanelEvent& e) {
        // Only the first event sends again; without the condition the handler would recurse
        // without end.
        if (e._panelKind == 1) send(2);
        log.append(u"a-done:"_qs + QString::number(e._panelKind));
    };
    panels.subscribe(a, &Receiver::onPanel);
    panels.subscribe(b, &Receiver::onPanel);
    send(1);
    log.append(u"returned"_qs);
    // While a still handles 1, the inner send delivers 2 to both a and b. Only then does a finish
    // and b get its turn for 1, so b hears 2 before 1.
    EXPECT_EQ(log, (QStringList{u"a:1"_qs, u"a:2"_qs, u"a-done:2"_qs, u"b:2"_qs, u"a-done:1"_qs,
                                u"b:1"_qs, u"returned"_qs}));
}

TEST_F(CoreChannels, ChangesDuringADeliveryAreSafe) {
    Receiver* a = make("a");
    Receiver* b = make("b");
    Receiver* c = make("c");
    Receiver* late = make("late");
    // a removes itself and b, and subscribes `late`, while the notification is delivered.
    a->action = [&](const PanelEvent&) {
        // Removes the very handler that is running, while the channel is still going through its
        // subscribers.
        panels.unsubscribe(a, &Receiver::onPanel);
        panels.unsubscribe(b, &Receiver::onPanel);
        panels.subscribe(late, &Receiver::onPanel);
    };
    panels.subscribe(a, &Receiver::onPanel);
    panels.subscribe(b, &Receiver::onPanel);
    panels.subscribe(c, &Receiver::onPanel);
    send(1);
    // b is skipped although it was subscribed when the send began: removal counts at once, while
    // an addition counts from the next send.
    EXPECT_EQ(log, (QStringList{u"a:1"_qs, u"c:1"_qs}));  // `late` was not subscribed at the start
    log.clear();
    send(2);
    // a and b are gone for good, and the newcomer runs after c.
    EXPECT_EQ(log, (QStringList{u"c:2"_qs, u"late:2"_qs}));
}

TEST_F(CoreChannels, DestroyedReceiversAreNeverCalled) {
    Receiver* a = make("a");
    auto b = std::make_unique<Receiver>(u"b"_qs, &log);
    auto c = std::make_unique<Receiver>(u"c"_qs, &log);
    panels.subscribe(a, &Receiver::onPanel);
    panels.subscribe(b.get(), &Receiver::onPanel);
    panels.subscribe(c.get(), &Receiver::onPanel);
    // Gone before the send, whereas b goes in the middle of it; the channel has to cope with both.
    c.reset();
    // a destroys b during the delivery, before b's turn.
    a->action = [&](const PanelEvent&) { b.reset(); };
    send(1);
    EXPECT_EQ(log, (QStringList{u"a:1"_qs}));
    // Proves that the action ran and b really was destroyed.
    EXPECT_EQ(b, nullptr);
}

// A receiver that has gone leaves nothing behind: a new one made at the same address is a
// new subscriber, not "already subscribed".
TEST_F(CoreChannels, ANewReceiverAtAGoneReceiversAddressIsNew) {
    // Building both receivers in one aligned buffer guarantees the same address, which the heap
    // would not.
    alignas(Receiver) unsigned char storage[sizeof(Receiver)];
    auto* first = new (storage) Receiver(u"first"_qs, &log);
    EXPECT_TRUE(panels.subscribe(first, &Receiver::onPanel));
    // An object made by placement new is ended by an explicit destructor call; delete would try to
    // free the stack buffer.
    first->~Receiver();
    auto* second = new (storage) Receiver(u"second"_qs, &log);
    // True here means the channel did not mistake the new receiver for the old one by its address.
    // The next line shows that real duplicates are still refused.
    EXPECT_TRUE(panels.subscribe(second, &Receiver::onPanel));
    EXPECT_FALSE(panels.subscribe(second, &Receiver::onPanel));
    send(3);
    EXPECT_EQ(log, (QStringList{u"second:3"_qs}));
    // Has to happen before the buffer goes out of scope and before TearDown looks for leftover
    // subscriptions.
    second->~Receiver();
}

TEST_F(CoreChannels, CallablesLiveAsLongAsTheirContext) {
    auto context = std::make_unique<QObject>();
    int calls = 0;
    // Lambdas cannot be compared, so subscribing one returns a handle, which is true on success
    // and is what unsubscribe takes.
    auto first = panels.subscribe(context.get(), [&](const PanelEvent&) { ++calls; });
    auto second = panels.subscribe(context.get(), [&](const PanelEvent&) { calls += 10; });
    EXPECT_TRUE(first);
    send(1);
    // The callables add 1 and 10, so the total tells which ran: 11 after both, then 21 once only
    // the second is left.
    EXPECT_EQ(calls, 11);
    EXPECT_TRUE(panels.unsubscribe(first));
    send(1);
    EXPECT_EQ(calls, 21);
    // Destroying the context removes the second callable, whose handle was never used.
    context.reset();
    send(1);
    EXPECT_EQ(calls, 21);
    // Without a context there is nothing to bound the callable's life, so the subscription is
    // refused and the handle is false.
    EXPECT_FALSE(panels.subscribe(nullptr, [&](const PanelEvent&) { ++calls; }));
}

TEST_F(CoreChannels, SetAndSquareDispatchersAreDistinct) {
    Receiver* a = make("a");
    SetEvent::setDispatcher().subscribe(a, &Receiver::onSet);
    // Both classes name their accessor setDispatcher, but a set subscriber must not hear a square
    // event.
    SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::CHANNEL_INFO));
    EXPECT_TRUE(log.isEmpty());
    SquareEvent::setDispatcher().subscribe(a, &Receiver::onSquare);
    SetEvent::setDispatcher().send(SetEvent(SetEvent::SET_COVER));
    SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::MY_INFO, 7));
    // The logged numbers are the kinds: SET_COVER is 2 and MY_INFO is 3. The extra argument 7 is
    // not logged.
    EXPECT_EQ(log, (QStringList{u"a:set2"_qs, u"a:square3"_qs}));
}

TEST_F(CoreChannels, NotificationsCarryNameAndPayloadAndCopyWithThem) {
    auto geo = makeRecord<GeoLocationInfo>();
    geo->setLatitude(31.2);
    QObject context;
    std::optional<GeoUpdateEvent> seen;
    // The event is copied out, because the reference need not outlive the send.
    GeoUpdateEvent::geoDispatcher().subscribe(&context, [&](const GeoUpdateEvent& e) { seen = e; });
    GeoUpdateEvent::geoDispatcher().send(GeoUpdateEvent(geo));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->type, u"geo_event"_qs);
    // The very record, not a copy: a later update of the sender's record is seen at once.
    EXPECT_EQ(seen->_geoInfo, geo);
    geo->setLatitude(31.3);
    EXPECT_EQ(seen->_geoInfo->latitude(), 31.3);

    // The short form starts with the action kind and fills in the event's type itself. The absent
    // array and the record follow in a fixed order.
    const ChatActionEvent action(ChatActionEvent::ACTION_USERSTATUS, ChatActionEvent::USERSTATUS_LEAVE,
                                 std::nullopt, makeRecord<UserInfo>(0, 800u, u"anna"_qs));
    const ChatActionEvent copy = action;
    EXPECT_EQ(copy.type, ChatActionEvent::CHAT_ACTION_EVENT);
    EXPECT_EQ(copy._actionkind, u"action_userstatus"_qs);
    EXPECT_EQ(copy._actionsubKind, 22u);
    EXPECT_FALSE(copy._actionArrary.has_value());
    ASSERT_TRUE(copy.actionObjectAs<UserInfo>());
    EXPECT_EQ(copy.actionObjectAs<UserInfo>()->username(), u"anna"_qs);
    // Asking for a type other than the one stored gives null, not a wrong cast.
    EXPECT_FALSE(copy.actionObjectAs<ErrorInfo>());
    // The name-first form keeps the payload order.
    const ChatActionEvent named(ChatActionEvent::CHAT_ACTION_EVENT, ChatActionEvent::ACTION_REGSTATUS,
                                ChatActionEvent::REG_FAILURE);
    EXPECT_EQ(named._actionkind, ChatActionEvent::ACTION_REGSTATUS);
    EXPECT_EQ(named._actionsubKind, 42u);
    EXPECT_FALSE(named._actionObject);

    const UpdateEvent update(true, u"http://127.0.0.1/app.apk"_qs);
    EXPECT_EQ(update.type, u"update_event"_qs);
    EXPECT_TRUE(update._bUpdate);
    const ModifyUserInfoEvent modify(ModifyUserInfoEvent::TAG_ACCEPTED, u"%B0%A1"_qs);
    EXPECT_EQ(modify._tag, 100u);
    // The percent-encoded text is carried as given, without decoding.
    EXPECT_EQ(modify._flag, u"%B0%A1"_qs);
}

// The event names and text codes travel between modules and to the wire as they stand.
TEST(CoreChannelNames, FixedTexts) {
    // The texts are compared exactly, case included, and need not match their constants:
    // ROOM_CHAT_CONNECTED is "room_chat_clear". Renaming a constant must leave its text alone.
    const std::pair<QString, const char*> names[] = {
        {ChatActionEvent::CHAT_ACTION_EVENT, "chat_action_event"},
        {RoomChatMsgEvent::ROOM_CHATMSG_EVENT, "room_chatmsg_event"},
        {CommandNotifyEvent::CHAT_COMMANDNOTIFY_EVENT, "chat_commandnotify_event"},
        {ChatStringMsg::CHAT_STRINGMSG_EVENT, "chat_stringmsg_event"},
        {ModifyUserInfoEvent::MODIFYINFO_EVENT, "modifyinfo_event"},
        {HotKeysEvent::HOTKEYS_EVENT, "hotkeys_event"},
        {QuitEvent::QUIT_EVENT, "quit_event"},
        {SetEvent::SET_EVENT, "set_event"},
        {PanelEvent::PANEL_EVENT, "panel_event"},
        {SquareEvent::SQUARE_EVENT, "square_event"},
        {PlayHistoryEvent::PLAYHISTORY_EVENT, "playhistory_event"},
        {VideoDeleteEvent::VIDEODELETE_EVENT, "videodelete_event"},
        {QualityEvent::QUALITYSELECT_EVENT, "qualityselect_event"},
        {GeoUpdateEvent::GEO_EVENT, "geo_event"},
        {UpdateEvent::UPDATE_EVENT, "update_event"},
        {EmotionSelectEvent::EMOTIONSELECT_EVENT, "emotionselect_event"},
        {ChatActionEvent::ACTION_LIVELOGIN, "action_LiveLogin"},
        {ChatActionEvent::ACTION_VIDEOLIVESTATUS, "action_videolivstatus"},
        {RoomChatMsgEvent::ROOM_CHAT_CONNECTED, "room_chat_clear"},
        {RoomChatMsgEvent::ROOM_CHAT_ECHO, "room_chat_success"},
        {RoomChatMsgEvent::ROOM_CHAT_MSG, "room_chat_change"},
    };
    for (const auto& [value, expected] : names) EXPECT_EQ(value, QLatin1String(expected));
    // Default-constructed notifications carry their channel's name too.
    EXPECT_EQ(SquareEvent().type, u"square_event"_qs);
    // Without a payload the object is an invalid QVariant, so a receiver can tell that none was
    // given.
    EXPECT_FALSE(SquareEvent()._kindObject.isValid());
}

TEST(CoreChannelNames, MessagesForCodes) {
    EXPECT_EQ(ChatActionEvent::loginMessage(ChatActionEvent::LIVELOGIN_CLOSED),
              QStringLiteral("连接被关闭,请重新登陆房间"));
    EXPECT_EQ(ChatActionEvent::loginMessage(ChatActionEvent::LIVELOGIN_SUCCESS), QStringLiteral("进入房间成功"));
    // An unknown code gives a null string instead of a general message, so callers can test for
    // it.
    EXPECT_TRUE(ChatActionEvent::loginMessage(7).isNull());
    EXPECT_EQ(ChatActionEvent::videoRefusalMessage(1), QStringLiteral("错误的视频窗口"));
    EXPECT_EQ(ChatActionEvent::videoRefusalMessage(5), QStringLiteral("权限不够"));
    // 0 and 6 lie just outside the codes 1 and 5 checked above. 4294967295 is the largest quint32,
    // the value that -1 becomes when converted.
    for (quint32 code : {0u, 6u, 4294967295u}) EXPECT_TRUE(ChatActionEvent::videoRefusalMessage(code).isNull());
}
