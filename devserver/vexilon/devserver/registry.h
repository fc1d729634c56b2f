#pragma once
// In-memory facts shared between the RTMP and HTTP services: the session keys handed out
// at sign-in and the recordings that are being made or have just been made.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace vexilon::devserver {

class SessionKeys {
public:
    // How long a key stays valid after its user's last room connection closed: long enough
    // to name the recording and to manage the stored videos after a broadcast.
    static constexpr qint64 kDefaultIdleLifetimeMs = 60 * 60 * 1000;

    // A fresh random key for a user who just signed in to a room; it replaces the user's
    // earlier key. Each issue counts one open room connection until roomClosed().
    QString issue(quint32 userId);
    void roomClosed(quint32 userId);
    bool check(quint32 userId, const QString& key) const;
    void revoke(quint32 userId);
    void setIdleLifetime(qint64 ms) { idleLifetimeMs_ = ms; }

private:
    struct Entry {
        QString key;
        int openRooms = 0;
        qint64 idleSinceMs = 0;  // when openRooms went to 0
    };
    static constexpr qint64 kSweepIntervalMs = 60 * 1000;
    void forgetExpired(qint64 now);
    QHash<quint32, Entry> keys_;
    qint64 idleLifetimeMs_ = kDefaultIdleLifetimeMs;
    qint64 lastSweepMs_ = 0;
};

// Attempts per peer address: a burst of them, then one more each refill interval.
class AddressRateLimit {
public:
    AddressRateLimit(int burst, qint64 refillMs) : burst_(burst), refillMs_(refillMs) {}
    // True while the address has an attempt left; take() uses one up.
    bool allows(const QString& address) const;
    void take(const QString& address);

private:
    struct Bucket {
        double tokens = 0;
        qint64 atMs = 0;
    };
    double tokensAt(const Bucket& b, qint64 now) const;
    int burst_;
    qint64 refillMs_;
    QHash<QString, Bucket> buckets_;
};

class Recordings {
public:
    // How long after its end a recording still takes its snapshot.
    static constexpr qint64 kSnapshotGraceMs = 60 * 1000;

    void begin(const QString& name, quint32 owner);
    void end(const QString& name);
    // The owner of a recording that is running or ended within the grace period and has no
    // snapshot yet. Each recording takes one: the first call that answers marks it taken.
    std::optional<quint32> takeSnapshot(const QString& name);
    void setSnapshotGrace(qint64 ms) { graceMs_ = ms; }

private:
    struct Entry {
        quint32 owner = 0;
        bool running = true;
        bool snapshotTaken = false;
        qint64 endedMs = 0;
    };
    QHash<QString, Entry> entries_;
    qint64 graceMs_ = kSnapshotGraceMs;
};

}  // namespace vexilon::devserver
