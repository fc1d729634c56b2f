/*
 * Mirrors a server's shared object: a local copy of its slots, changed by the events that arrive.
 * connectTo enters the object in the core's sharedObjects list and sends a use event, but
 * isConnected stays false until handleMessage meets UseSuccess. setSlot and removeSlot leave
 * slots_ alone; they send a request and note it in requests_, and a later Success event applies
 * the noted value. handleMessage works through a whole message before telling the owner anything:
 * sync first, then slotLimitReached, then the client handler's calls.
 */
#include <vexilon/net/sharedobject.h>

#include <algorithm>

#include "connectioncore_p.h"

namespace vexilon::net {

using detail::utf8;
using rtmp::SharedObjectEvent;
using rtmp::SharedObjectEventType;

SharedObject::SharedObject(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

SharedObject::~SharedObject() { close(); }

bool SharedObject::connectTo(NetConnection* nc) {
    if (!nc || !nc->isConnected())
        return false;
    // Leaves the earlier connection while nc_ still points to it, so its core's list keeps no
    // pointer here and old slots and requests are gone before the new use is sent.
    close();
    nc_ = nc;
    ConnectionCore* core = nc->core();
    // The list holds a plain pointer. close() takes it out again, and the destructor relies on
    // that.
    core->sharedObjects.push_back(this);
    rtmp::SharedObjectMessage so{utf8(name_), 0, 0, {SharedObjectEvent::use()}};
    if (!core->link->send(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject))) {
        close();
        return false;
    }
    return true;
}

void SharedObject::close() {
    if (nc_) {
        ConnectionCore* core = nc_->core();
        auto& list = core->sharedObjects;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // A release is sent only over a live link; the local reset below happens in every case, so
        // a reconnect starts at version 0 with no old slots.
        if (core->connected && core->link) {
            rtmp::SharedObjectMessage so{utf8(name_), version_, 0, {SharedObjectEvent::release()}};
            core->link->send(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject));
        }
    }
    nc_.clear();
    slots_.clear();
    limitReported_ = false;
    version_ = 0;
    requests_.clear();
    subscribed_ = false;
}

bool SharedObject::isConnected() const {
    if (!nc_ || !nc_->isConnected())
        return false;
    return subscribed_;
}

amf0::Value SharedObject::slot(const QString& name) const {
    const amf0::Value* v = slotValue(name);
    return v ? *v : amf0::Value();
}

const amf0::Value* SharedObject::slotValue(const QString& name) const {
    const auto it = slots_.constFind(name);
    return it == slots_.cend() ? nullptr : &it->value;
}

bool SharedObject::hasSlot(const QString& name) const { return slots_.contains(name); }

QStringList SharedObject::slotNames() const {
    std::vector<std::pair<quint64, QString>> ordered;
    ordered.reserve(std::size_t(slots_.size()));
    for (auto it = slots_.cbegin(); it != slots_.cend(); ++it)
        ordered.emplace_back(it->order, it.key());
    // Sorts by the order number given at insertion. Changing a value keeps a slot's place, while
    // removing and adding it again moves it last: a (0) and b (1), with a re-added as 2, list as
    // b, a.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    out.reserve(static_cast<qsizetype>(ordered.size()));
    for (auto& [order, name] : ordered)
        out.append(std::move(name));
    return out;
}

void SharedObject::setSlot(const QString& name, const amf0::Value& value) {
    if (!nc_ || !nc_->isConnected())
        return;
    rtmp::SharedObjectMessage so{utf8(name_), version_, 0,
                                 {SharedObjectEvent::requestChange(utf8(name), value)}};
    if (nc_->core()->link->send(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject)))
    {
        // Refusals are silent, so the oldest unanswered requests are let go.
        if (requests_.size() >= 256)
            requests_.erase(requests_.begin());
        // Noted only once the send succeeded. The value must be kept because the Success branch
        // takes just the name from the event.
        requests_.push_back({name, value});
    }
}

void SharedObject::removeSlot(const QString& name) {
    if (!nc_ || !nc_->isConnected())
        return;
    rtmp::SharedObjectMessage so{utf8(name_), version_, 0, {SharedObjectEvent::requestRemove(utf8(name))}};
    if (nc_->core()->link->send(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject)))
    {
        // Refusals are silent, so the oldest unanswered requests are let go.
        if (requests_.size() >= 256)
            requests_.erase(requests_.begin());
        // An empty optional marks a removal, which keeps it distinct from a request to set a slot
        // to a null value.
        requests_.push_back({name, std::nullopt});
    }
}

void SharedObject::send(const QString& method, const amf0::Array& args) {
    if (!nc_ || !nc_->isConnected())
        return;
    rtmp::SharedObjectMessage so{utf8(name_), version_, 0, {SharedObjectEvent::sendMessage(utf8(method), args)}};
    nc_->core()->link->send(rtmp::makeSharedObject(so, 0, rtmp::ChunkStreamId::SharedObject));
}

void SharedObject::setClient(ClientHandler handler) { client_ = std::move(handler); }

// decoded must point to a SharedObjectMessage, as the cast is unchecked. With mayTake its values
// are moved out, so the caller cannot use them afterwards; otherwise they are copied.
void SharedObject::handleMessage(void* decoded, bool mayTake) {
    auto& so = *static_cast<rtmp::SharedObjectMessage*>(decoded);
    version_ = so.version;
    SyncList changes;
    std::vector<std::pair<QString, amf0::Array>> messages;

    bool overLimit = false;
    // Stores a slot's new value; false when it would be a slot past the limit.
    // (value is moved from when `take`.)
    auto store = [&](const QString& n, amf0::Value& value, bool take, amf0::Value& old) {
        auto it = slots_.find(n);
        if (it == slots_.end()) {
            // The limit stops new names only; a slot that already exists can still change when the
            // table is full.
            if (slots_.size() >= kMaxSlots) {
                overLimit = true;
                return false;
            }
            it = slots_.insert(n, Slot{amf0::Value(), nextOrder_++});
        } else {
            old = std::move(it->value);
        }
        if (take)
            it->value = std::move(value);
        else
            it->value = value;
        return true;
    };

    for (SharedObjectEvent& e : so.events) {
        switch (e.type) {
        case SharedObjectEventType::UseSuccess:
            subscribed_ = true;
            break;
        case SharedObjectEventType::Clear:
            slots_.clear();
            changes.push_back({QStringLiteral("clear"), QString(), amf0::Value()});
            break;
        case SharedObjectEventType::Change: {
            const QString n = QString::fromStdString(e.name);
            amf0::Value old;
            if (store(n, e.value, mayTake, old))
                changes.push_back({QStringLiteral("change"), n, std::move(old)});
            break;
        }
        case SharedObjectEventType::Success: {
            const QString n = QString::fromStdString(e.name);
            amf0::Value old;
            // A refused request is never answered, so the newest one for the slot is the
            // one that succeeded; older ones are settled with it.
            auto rreq = std::find_if(requests_.rbegin(), requests_.rend(),
                                     [&](const Request& r) { return r.name == n; });
            if (rreq != requests_.rend()) {
                // base() of a reverse iterator points one element past the match, hence the step
                // back. With a=1, b=5, a=2 waiting, Success for a stores 2, drops both a entries
                // and leaves b.
                auto req = std::prev(rreq.base());
                if (req->value) {
                    store(n, *req->value, true, old);
                } else if (auto it = slots_.find(n); it != slots_.end()) {
                    old = std::move(it->value);
                    slots_.erase(it);
                }
                requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                               [&](const Request& r) { return r.name == n; }),
                                requests_.end());
            }
            changes.push_back({QStringLiteral("success"), n, std::move(old)});
            break;
        }
        case SharedObjectEventType::Remove: {
            const QString n = QString::fromStdString(e.name);
            amf0::Value old;
            if (auto it = slots_.find(n); it != slots_.end()) {
                old = std::move(it->value);
                slots_.erase(it);
            }
            changes.push_back({QStringLiteral("delete"), n, std::move(old)});
            break;
        }
        case SharedObjectEventType::SendMessage: {
            // The first value is the method name and the rest are its arguments: "say", 1, 2 calls
            // say with 1 and 2. Without a leading string the event is skipped.
            if (e.values.empty() || !e.values.front().isString())
                break;
            messages.emplace_back(QString::fromStdString(e.values.front().toString()),
                                  mayTake ? amf0::Array(std::make_move_iterator(e.values.begin() + 1),
                                                        std::make_move_iterator(e.values.end()))
                                          : amf0::Array(e.values.begin() + 1, e.values.end()));
            break;
        }
        case SharedObjectEventType::Status:
            // Reports about messages the server could not deliver: nothing for the owner.
        default:
            break;
        }
    }

    // A receiver of the signals or the client handler may delete this object. changes and messages
    // are locals and survive that, but members may be touched only after the guard is checked.
    QPointer<SharedObject> guard(this);
    if (!changes.empty())
        emit sync(changes);
    if (guard && overLimit && !limitReported_) {
        // Set before emitting, so a nested call cannot report again; close() rearms it.
        limitReported_ = true;
        emit slotLimitReached();
    }
    for (const auto& [method, args] : messages) {
        if (!guard || !client_)
            return;
        // Calls a copy, since the handler may replace client_ through setClient while it is still
        // running.
        auto handler = client_;
        handler(method, args);
    }
}

}  // namespace vexilon::net
