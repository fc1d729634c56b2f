#include <vexilon/devserver/registry.h>

#include <vexilon/devserver/text.h>

namespace vexilon::devserver {

QString SessionKeys::issue(quint32 userId) {
    QString key = randomToken(32);
    keys_.insert(userId, key);
    return key;
}

bool SessionKeys::check(quint32 userId, const QString& key) const {
    const auto it = keys_.constFind(userId);
    if (it == keys_.constEnd() || key.isEmpty() || it->size() != key.size()) return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < key.size(); ++i) diff |= (it->at(i).unicode() ^ key.at(i).unicode());
    return diff == 0;
}

void SessionKeys::revoke(quint32 userId) { keys_.remove(userId); }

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
        if (!e->running && now - e->endedMs > kSnapshotGraceMs)
            e = entries_.erase(e);
        else
            ++e;
    }
}

std::optional<quint32> Recordings::acceptsSnapshot(const QString& name) const {
    const auto it = entries_.constFind(name);
    if (it == entries_.constEnd()) return std::nullopt;
    if (!it->running && QDateTime::currentMSecsSinceEpoch() - it->endedMs > kSnapshotGraceMs)
        return std::nullopt;
    return it->owner;
}

}  // namespace vexilon::devserver
