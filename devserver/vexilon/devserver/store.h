#pragma once
// The back end's stored facts in SQLite: accounts, rooms, rankings, channels, stored
// videos and the files the server generated. Every statement binds its values.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QSqlQuery;

namespace vexilon::devserver {

// The profile fields of an account, as the room server and the web API see them.
struct UserRecord {
    quint32 id = 0;
    QString nick;
    quint32 image = 0;
    quint32 money = 0;
    quint32 vip = 0;
    QString country, province, city, age, email, tel, homepage, blog, qq, address;
};

struct VideoRecord {
    quint32 id = 0;
    quint32 owner = 0;
    QString ownerNick;
    QString file;           // the server-generated file name, e.g. "rec_10000_..._ab12.flv"
    QString title;          // empty with hasTitle false: no title yet
    bool hasTitle = false;
    QDateTime uptime;
    bool isPublic = true;
    quint32 channelId = 0;
    bool ready = true;      // false while the recording is still being written
};

struct NamedEntry {
    quint32 id = 0;
    QString name;
};

struct StoredFile {
    QString name;
    QString kind;  // "video", "cover", "snapshot"
    quint32 owner = 0;
};

enum class ChangeResult { Ok, NotFound, NotOwner, Failed };

class Store {
public:
    explicit Store(int passwordIterations = 20000);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating if needed) <dir>/vexilon.sqlite and the schema.
    bool open(const QString& dir, QString* error);
    void setPasswordIterations(int n) { iterations_ = n; }
    void close();

    QString meta(const QString& key) const;
    void setMeta(const QString& key, const QString& value);

    // Accounts. The digest is the client's 32-digit password digest; only a salted
    // PBKDF2 hash of it is kept.
    quint32 firstUserId() const { return kFirstUserId; }
    std::optional<quint32> createUser(const QString& digest, const QString& nick);
    bool createUserWithId(quint32 id, const QString& digest, const QString& nick);
    bool setPasswordDigest(quint32 id, const QString& digest);
    bool checkPasswordDigest(quint32 id, const QString& digest) const;

    // The same check in steps, so that the slow hash can run on another thread: read what
    // the check needs here, hash anywhere (passwordHash is safe on any thread), then decide
    // here (which remembers a success for the quick path).
    struct PasswordCheck {
        quint32 id = 0;
        QString digest;
        QByteArray salt, stored;
        int iterations = 0;
        bool found = false;      // the account exists
        bool knownGood = false;  // decided without hashing: the digest passed before
    };
    PasswordCheck preparePasswordCheck(quint32 id, const QString& digest) const;
    bool finishPasswordCheck(const PasswordCheck& check, const QByteArray& computedHash) const;
    static QByteArray passwordHash(const QString& digest, const QByteArray& salt, int iterations);
    // A new account in the same steps: a fresh salt and the iteration count here, the hash
    // anywhere, the account here.
    struct NewAccount {
        QString digest;
        QByteArray salt;
        int iterations = 0;
    };
    NewAccount prepareAccount(const QString& digest) const;
    std::optional<quint32> createUserWithHash(const NewAccount& account, const QByteArray& hash, const QString& nick);
    std::optional<UserRecord> user(quint32 id) const;
    bool updateProfile(const UserRecord& profile);

    // Rooms: one per user, made on first use.
    struct RoomRecord {
        QString title;
        QString describe;
        QString cover;
    };
    RoomRecord room(quint32 id) const;
    bool setRoomTitle(quint32 id, const QString& title, const QString& describe);
    bool setRoomCover(quint32 id, const QString& cover);

    // Catalogue.
    bool addRanking(quint32 id, const QString& name, const QString& order);
    bool addChannel(quint32 id, const QString& name);
    QList<NamedEntry> rankings() const;
    QList<NamedEntry> channels() const;
    bool hasRanking(quint32 id) const;
    bool hasChannel(quint32 id) const;

    // Files that the server wrote into its media folder.
    bool addFile(const QString& name, const QString& kind, quint32 owner);
    std::optional<StoredFile> file(const QString& name) const;
    bool removeFile(const QString& name);
    // Names of the owner's files of one kind, oldest first.
    QStringList filesOf(quint32 owner, const QString& kind) const;

    // Videos. Lists show only finished videos; rankings and channels only public ones.
    std::optional<quint32> addVideo(const VideoRecord& v);
    bool finishVideo(const QString& file);
    // Removes a video row whatever its state (the server's own clean-up).
    bool removeVideo(const QString& file);
    // Recordings that were still being written when the server last stopped.
    QStringList unfinishedVideos() const;
    std::optional<VideoRecord> videoByFile(const QString& file) const;
    std::optional<VideoRecord> video(quint32 id) const;
    QList<VideoRecord> videosByRanking(quint32 rankingId, int page, int perPage, int* total) const;
    QList<VideoRecord> videosByChannel(quint32 channelId, int page, int perPage, int* total) const;
    QList<VideoRecord> videosOfOwner(quint32 owner, int page, int perPage) const;
    int videoCount(quint32 owner) const;
    ChangeResult setVideoPublic(quint32 owner, quint32 videoId, bool isPublic);
    // Removes the row; the caller removes the files whose names come back in files.
    ChangeResult deleteVideo(quint32 owner, quint32 videoId, QStringList* files);
    ChangeResult setVideoTitle(quint32 owner, const QString& file, const QString& title);
    void countView(const QString& file);
    void setRecommended(quint32 videoId, bool on);

private:
    static constexpr quint32 kFirstUserId = 10000;
    QList<VideoRecord> videoQuery(const QString& where, const QString& order,
                                  const QList<QVariant>& binds, int page, int perPage) const;
    int countQuery(const QString& where, const QList<QVariant>& binds) const;
    bool exec(const QString& sql, const QList<QVariant>& binds = {}) const;
    QByteArray hashDigest(const QString& digest, const QByteArray& salt, int iterations) const;

    QByteArray verificationTag(quint32 id, const QByteArray& storedHash, const QString& digest) const;

    QString connectionName_;
    QSqlDatabase db_;
    int iterations_;
    // Sign-ins repeat the same digest many times; after one slow check succeeds, later ones
    // compare a keyed MAC instead of running PBKDF2 again. The key lives only in this
    // process, and the tag covers the stored hash, so a new password voids it.
    QByteArray verificationKey_;
    mutable QHash<quint32, QByteArray> verified_;
    // A user's record is read for every chat line and sign-in: its statement is prepared once,
    // and the records read are kept (every change to a user goes through this store, which
    // forgets the record it changes; the whole cache goes when it reaches its bound).
    mutable std::unique_ptr<QSqlQuery> userQuery_;
    mutable QHash<quint32, UserRecord> users_;
};

}  // namespace vexilon::devserver
