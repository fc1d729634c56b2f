#pragma once
// Notification channels. A channel is one notification type E and its one process-wide
// dispatcher, `Channel<E>`. Subscriptions are direct connections to the dispatcher's signal,
// so delivery is synchronous, in subscription order, and limited to the handlers subscribed
// when the send starts. A handler subscribed while a send is running is not called by that
// send; one unsubscribed during it (before its turn) is not called either. A receiver
// QObject that is destroyed is unsubscribed automatically.
//
//   PanelEvent::panelDispatcher().subscribe(this, &MobileViewController::panelHandler);
//   PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_COVER));
//   PanelEvent::panelDispatcher().unsubscribe(this, &MobileViewController::panelHandler);

#include <QMetaMethod>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vexilon::core {

namespace detail {

// The signal every channel's subscriptions connect to; the notification travels by address
// and is typed again by the channel, which alone emits it.
class ChannelSignal : public QObject {
    Q_OBJECT

public:
    bool connected() const { return isSignalConnected(QMetaMethod::fromSignal(&ChannelSignal::notified)); }

signals:
    void notified(const void* event);
};

}  // namespace detail

template <typename Event>
class Channel {
public:
    using EventType = Event;

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Subscribes a member function of a QObject. Subscribing the same pair again has no
    // effect (returns false). The subscription ends with unsubscribe() or the receiver.
    template <typename R, typename M>
    bool subscribe(R* receiver, void (M::*handler)(const Event&)) {
        static_assert(std::is_base_of_v<QObject, R>, "the receiver must be a QObject");
        static_assert(std::is_base_of_v<M, R>, "the handler must be a member of the receiver");
        if (!receiver || !handler) return false;
        const HandlerKey key = keyOf(receiver, handler);
        std::lock_guard lock(mMutex);
        dropEnded();
        if (find(key) != mMembers.end()) return false;
        mMembers.push_back({key, QObject::connect(
                                     &mSignal, &detail::ChannelSignal::notified, receiver,
                                     [receiver, handler](const void* event) {
                                         (receiver->*handler)(*static_cast<const Event*>(event));
                                     },
                                     Qt::DirectConnection)});
        return true;
    }
    template <typename R, typename M>
    bool unsubscribe(R* receiver, void (M::*handler)(const Event&)) {
        static_assert(std::is_base_of_v<M, R>, "the handler must be a member of the receiver");
        if (!receiver || !handler) return false;
        std::lock_guard lock(mMutex);
        const auto it = find(keyOf(receiver, handler));
        if (it == mMembers.end()) return false;
        const bool ended = QObject::disconnect(it->subscription);
        mMembers.erase(it);
        return ended;
    }

    // Subscribes any callable, alive as long as `context`. Callables have no identity, so
    // every call makes a new subscription; keep the returned connection to unsubscribe.
    template <typename F>
    QMetaObject::Connection subscribe(const QObject* context, F&& handler) {
        static_assert(std::is_invocable_v<F&, const Event&>, "the handler must take the notification");
        if (!context) return {};
        return QObject::connect(
            &mSignal, &detail::ChannelSignal::notified, context,
            [handler = std::forward<F>(handler)](const void* event) mutable {
                handler(*static_cast<const Event*>(event));
            },
            Qt::DirectConnection);
    }
    bool unsubscribe(const QMetaObject::Connection& subscription) { return QObject::disconnect(subscription); }

    // Removes every subscription whose receiver or context is `receiver`.
    bool unsubscribeAll(const QObject* receiver) {
        if (!receiver) return false;
        const bool ended = QObject::disconnect(&mSignal, nullptr, receiver, nullptr);
        std::lock_guard lock(mMutex);
        dropEnded();
        return ended;
    }

    bool hasSubscribers() const { return mSignal.connected(); }

    // Delivers `event` to every handler subscribed now, in subscription order, before returning.
    void send(const Event& event) { emit mSignal.notified(static_cast<const void*>(&event)); }
    void dispatchEvent(const Event& event) { send(event); }

private:
    // The notification type makes the one dispatcher of its channel.
    friend Event;
    Channel() = default;
    ~Channel() = default;

    // A member subscription is known by its receiver and its handler, as Qt's unique
    // connections compare them: the same member function named through a derived class is the
    // same handler.
    struct HandlerKey {
        const QObject* receiver;
        std::type_index handlerClass;
        unsigned char handler[2 * sizeof(void*)];

        bool operator==(const HandlerKey& other) const {
            return receiver == other.receiver && handlerClass == other.handlerClass &&
                   std::memcmp(handler, other.handler, sizeof handler) == 0;
        }
    };
    struct Member {
        HandlerKey key;
        QMetaObject::Connection subscription;
    };

    template <typename R, typename M>
    static HandlerKey keyOf(R* receiver, void (M::*handler)(const Event&)) {
        static_assert(sizeof handler <= sizeof HandlerKey::handler, "an unexpected member pointer");
        HandlerKey key{receiver, std::type_index(typeid(M)), {}};
        std::memcpy(key.handler, &handler, sizeof handler);
        return key;
    }
    typename std::vector<Member>::iterator find(const HandlerKey& key) {
        return std::find_if(mMembers.begin(), mMembers.end(), [&](const Member& m) { return m.key == key; });
    }
    // Forgets subscriptions whose receiver has gone (Qt ended them), so that a new object at
    // the same address starts afresh.
    void dropEnded() {
        std::erase_if(mMembers, [](const Member& m) { return !m.subscription; });
    }

    detail::ChannelSignal mSignal;
    std::mutex mMutex;
    std::vector<Member> mMembers;
};

}  // namespace vexilon::core
