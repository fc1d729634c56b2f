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
    // A fresh random key for the user; it replaces the user's earlier key.
    QString issue(quint32 userId);
    bool check(quint32 userId, const QString& key) const;
    void revoke(quint32 userId);

private:
    QHash<quint32, QString> keys_;
};

class Recordings {
public:
    // How long after its end a recording still takes its snapshot.
    static constexpr qint64 kSnapshotGraceMs = 10 * 60 * 1000;

    void begin(const QString& name, quint32 owner);
    void end(const QString& name);
    // The owner of a recording that is running or ended within the grace period.
    std::optional<quint32> acceptsSnapshot(const QString& name) const;

private:
    struct Entry {
        quint32 owner = 0;
        bool running = true;
        qint64 endedMs = 0;
    };
    QHash<QString, Entry> entries_;
};

}  // namespace vexilon::devserver
