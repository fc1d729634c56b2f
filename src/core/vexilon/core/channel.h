#pragma once
// Notification channels. Each channel is one notification type E plus one process-wide
// dispatcher, a QObject with the signal `notified(const E&)`; subscriptions are direct
// connections to it, so delivery is synchronous, in subscription order, and limited to the
// handlers subscribed when the send starts. A handler subscribed while a send is running is
// not called by that send; one unsubscribed during it (before its turn) is not called either.
// A receiver QObject that is destroyed is unsubscribed automatically.
//
//   PanelEvent::panelDispatcher().subscribe(this, &MobileViewController::panelHandler);
//   PanelEvent::panelDispatcher().send(PanelEvent(PanelEvent::PANEL_COVER));
//   PanelEvent::panelDispatcher().unsubscribe(this, &MobileViewController::panelHandler);

#include <QMetaMethod>
#include <QObject>
#include <type_traits>
#include <utility>

namespace vexilon::core {

template <typename Derived, typename Event>
class Channel {
public:
    using EventType = Event;

    // Subscribes a member function of a QObject. Subscribing the same pair again has no
    // effect (returns false). The subscription ends with unsubscribe() or the receiver.
    template <typename R, typename M>
    bool subscribe(R* receiver, void (M::*handler)(const Event&)) {
        static_assert(std::is_base_of_v<QObject, R>, "the receiver must be a QObject");
        static_assert(std::is_base_of_v<M, R>, "the handler must be a member of the receiver");
        if (!receiver || !handler) return false;
        return static_cast<bool>(QObject::connect(self(), &Derived::notified, receiver, handler,
                                                  Qt::ConnectionType(Qt::DirectConnection |
                                                                     Qt::UniqueConnection)));
    }
    template <typename R, typename M>
    bool unsubscribe(R* receiver, void (M::*handler)(const Event&)) {
        static_assert(std::is_base_of_v<M, R>, "the handler must be a member of the receiver");
        if (!receiver || !handler) return false;
        return QObject::disconnect(self(), &Derived::notified, receiver, handler);
    }

    // Subscribes any callable, alive as long as `context`. Callables have no identity, so
    // every call makes a new subscription; keep the returned connection to unsubscribe.
    template <typename F>
    QMetaObject::Connection subscribe(const QObject* context, F&& handler) {
        if (!context) return {};
        return QObject::connect(self(), &Derived::notified, context, std::forward<F>(handler),
                                Qt::DirectConnection);
    }
    bool unsubscribe(const QMetaObject::Connection& subscription) {
        return QObject::disconnect(subscription);
    }

    // Removes every subscription whose receiver or context is `receiver`.
    bool unsubscribeAll(const QObject* receiver) {
        return receiver && QObject::disconnect(self(), nullptr, receiver, nullptr);
    }

    // Delivers `event` to every handler subscribed now, in subscription order, before returning.
    void send(const Event& event) { emit self()->notified(event); }
    void dispatchEvent(const Event& event) { send(event); }

protected:
    Channel() = default;
    ~Channel() = default;

private:
    Derived* self() { return static_cast<Derived*>(this); }
    const Derived* self() const { return static_cast<const Derived*>(this); }
};

}  // namespace vexilon::core
