/*
 * Holds short-lived records in memory: session keys by user, token buckets by address and
 * recordings by name. The classes do not depend on each other, but all judge age by the wall clock
 * at the moment of a call, with no timers. Lookups work out staleness themselves, so the sweeps in
 * issue(), take() and end() only bound memory.
 */
#include <vexilon/devserver/registry.h>

#include <vexilon/devserver/text.h>

#include <algorithm>

namespace vexilon::devserver {

QString SessionKeys::issue(quint32 userId) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    forgetExpired(now);
    Entry& e = keys_[userId];
    // A new sign-in replaces the key, so the earlier one stops working, while rooms opened under
    // it stay counted.
    e.key = randomToken(32);
    ++e.openRooms;
    return e.key;
}

void SessionKeys::roomClosed(quint32 userId) {
    const auto it = keys_.find(userId);
    if (it == keys_.end() || it->openRooms == 0) return;
    // The idle lifetime starts when the last room closes: with two open, the first close leaves 1
    // and sets no time.
    if (--it->openRooms == 0) it->idleSinceMs = QDateTime::currentMSecsSinceEpoch();
}

void SessionKeys::forgetExpired(qint64 now) {
    // check() refuses an expired key by itself; the sweep only keeps the table small, so a
    // sign-in into a crowded server does not pass over every key each time.
    if (now - lastSweepMs_ < kSweepIntervalMs)
        return;
    lastSweepMs_ = now;
    for (auto it = keys_.begin(); it != keys_.end();)
        it = it->openRooms == 0 && now - it->idleSinceMs > idleLifetimeMs_ ? keys_.erase(it) : std::next(it);
}

bool SessionKeys::check(quint32 userId, const QString& key) const {
    const auto it = keys_.constFind(userId);
    if (it == keys_.constEnd() || key.isEmpty() || it->key.size() != key.size()) return false;
    if (it->openRooms == 0 && QDateTime::currentMSecsSinceEpoch() - it->idleSinceMs > idleLifetimeMs_) return false;
    char16_t diff = 0;
    // Runs through the whole key even after a mismatch, so the time taken does not show where it
    // lies. The equal lengths checked above keep at(i) in range.
    for (qsizetype i = 0; i < key.size(); ++i) diff |= (it->key.at(i).unicode() ^ key.at(i).unicode());
    return diff == 0;
}

void SessionKeys::revoke(quint32 userId) { keys_.remove(userId); }

double AddressRateLimit::tokensAt(const Bucket& b, qint64 now) const {
    // One token returns every refillMs_: 0.5 tokens left 1.5 * refillMs_ ago now count as 2,
    // unless burst_ is lower.
    return std::min<double>(burst_, b.tokens + double(now - b.atMs) / double(refillMs_));
}

bool AddressRateLimit::allows(const QString& address) const {
    const auto it = buckets_.constFind(address);
    return it == buckets_.constEnd() || tokensAt(*it, QDateTime::currentMSecsSinceEpoch()) >= 1.0;
}

void AddressRateLimit::take(const QString& address) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Full buckets carry nothing: forget them so that many addresses cannot grow the table.
    if (buckets_.size() > 4096)
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = tokensAt(*it, now) >= burst_ ? buckets_.erase(it) : std::next(it);
    // Looked up after the sweep, which may have erased this very address; a missing bucket counts
    // as full, so the result is the same.
    const auto it = buckets_.constFind(address);
    const double tokens = it == buckets_.constEnd() ? burst_ : tokensAt(*it, now);
    buckets_.insert(address, Bucket{std::max(0.0, tokens - 1.0), now});
}

void Recordings::begin(const QString& name, quint32 owner) {
    entries_.insert(name, Entry{owner, true, 0});
}

void Recordings::end(const QString& name) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return;
    it->running = false;
    it->endedMs = QDateTime::currentMSecsSinceEpoch();
    // Forget recordings whose grace period is over.
    const qint64 now = it->endedMs;
    for (auto e = entries_.begin(); e != entries_.end();) {
        if (!e->running && now - e->endedMs > graceMs_)
            e = entries_.erase(e);
        else
            ++e;
    }
}

std::optional<quint32> Recordings::takeSnapshot(const QString& name) {
    const auto it = entries_.find(name);
    if (it == entries_.end() || it->snapshotTaken) return std::nullopt;
    if (!it->running && QDateTime::currentMSecsSinceEpoch() - it->endedMs > graceMs_)
        return std::nullopt;
    // One snapshot per recording: a second request gets nothing, even in the grace period.
    it->snapshotTaken = true;
    return it->owner;
}

}  // namespace vexilon::devserver
