/*
 * Keeps the server's accounts, rooms, rankings, channels, file records and videos in one SQLite
 * database. open has to succeed before other calls can reach the data, and close or the destructor
 * releases the connection. Simple writes go through exec; video lists and counts go through
 * videoQuery and countQuery, so paging and column order are settled in one place. Password checks
 * are split into a prepare and a finish step around the slow hash. Two in-memory caches sit beside
 * the database: users_ for profiles and verified_ for passwords already confirmed.
 */
#include <vexilon/devserver/store.h>

#include <QCryptographicHash>
#include <QDir>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>

namespace vexilon::devserver {

namespace {

// Qt keeps connections in a process-wide table by name, so each open takes a new number; reusing a
// name would replace another Store's connection.
int g_connectionSerial = 0;

// Collects the differences of all bytes before deciding, so the time taken doesn't depend on where
// the first mismatch is. Only a difference in length returns early.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Run on every open, which IF NOT EXISTS makes harmless. For the same reason an edit here doesn't
// change a table that already exists, so a new column also needs a migration. Times are
// milliseconds since the epoch. A NULL title means the video has none, and AUTOINCREMENT keeps the
// ID of a deleted video from being given out again.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users("
    " id INTEGER PRIMARY KEY, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
    " hash BLOB NOT NULL, nick TEXT NOT NULL DEFAULT '', image INTEGER NOT NULL DEFAULT 0,"
    " money INTEGER NOT NULL DEFAULT 0, vip INTEGER NOT NULL DEFAULT 0,"
    " country TEXT NOT NULL DEFAULT '', province TEXT NOT NULL DEFAULT '',"
    " city TEXT NOT NULL DEFAULT '', age TEXT NOT NULL DEFAULT '',"
    " email TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '',"
    " homepage TEXT NOT NULL DEFAULT '', blog TEXT NOT NULL DEFAULT '',"
    " qq TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS rooms(id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '',"
    " describe TEXT NOT NULL DEFAULT '', cover TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS rankings(id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " ordering TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS channels(auto_id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS files(name TEXT PRIMARY KEY, kind TEXT NOT NULL,"
    " owner INTEGER NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS videos("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL, file TEXT NOT NULL UNIQUE,"
    " title TEXT, uptime INTEGER NOT NULL, public INTEGER NOT NULL DEFAULT 1,"
    " channel_id INTEGER NOT NULL DEFAULT 0, views INTEGER NOT NULL DEFAULT 0,"
    " recommended INTEGER NOT NULL DEFAULT 0, ready INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS videos_owner ON videos(owner)",
};

}  // namespace

// The key is drawn anew for each Store and kept in memory, so the tags in verified_ mean nothing
// outside this object.
Store::Store(int passwordIterations)
    : iterations_(passwordIterations), verificationKey_(32, Qt::Uninitialized) {
    QRandomGenerator::system()->generate(verificationKey_.begin(), verificationKey_.end());
}

Store::~Store() { close(); }

bool Store::open(const QString& dir, QString* error) {
    // Lets open be called again on a Store in use: the old connection and the cached users go
    // before the new folder is touched.
    close();
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("cannot create data folder %1").arg(dir);
        return false;
    }
    // Set before the database is opened, so that close also cleans up after an open that failed
    // half way.
    connectionName_ = QStringLiteral("vexilon-devserver-%1").arg(++g_connectionSerial);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db_.setDatabaseName(QDir(dir).filePath(QStringLiteral("vexilon.sqlite")));
    if (!db_.open()) {
        if (error) *error = db_.lastError().text();
        return false;
    }
    // With a write-ahead log, readers on other connections can carry on while one writes.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    for (const char* sql : kSchema) {
        if (!exec(QString::fromLatin1(sql))) {
            if (error) *error = db_.lastError().text();
            return false;
        }
    }
    return true;
}

// The order matters: removeDatabase expects that nothing uses the connection any more, so the
// prepared query, the cached rows and then the db_ handle itself are let go first. The empty name
// marks a closed Store, which makes a second call do nothing.
void Store::close() {
    if (connectionName_.isEmpty()) return;
    userQuery_.reset();
    users_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
}

// Binds values by position and reports only whether the statement ran. An UPDATE or DELETE that
// matches no row still returns true, so methods that must know run their own query and look at
// numRowsAffected.
bool Store::exec(const QString& sql, const QList<QVariant>& binds) const {
    QSqlQuery q(db_);
    if (!q.prepare(sql)) return false;
    for (const QVariant& v : binds) q.addBindValue(v);
    return q.exec();
}

// A missing key and a failed query both give a null string.
QString Store::meta(const QString& key) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(key);
    if (q.exec() && q.next()) return q.value(0).toString();
    return {};
}

void Store::setMeta(const QString& key, const QString& value) {
    exec(QStringLiteral("INSERT INTO meta(key, value) VALUES(?, ?) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
         {key, value});
}

// Derives 32 bytes with PBKDF2 from its arguments alone, using neither the database nor any
// member. This is the slow part of a password check, and it can run apart from the other Store
// calls.
QByteArray Store::passwordHash(const QString& digest, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, digest.toLatin1(), salt,
                                              iterations, 32);
}

QByteArray Store::hashDigest(const QString& digest, const QByteArray& salt, int iterations) const {
    return passwordHash(digest, salt, iterations);
}

// First half of creating an account: picks a random 16-byte salt and the current iteration count
// without touching the database. The caller derives the hash from exactly these values and passes
// both to createUserWithHash.
Store::NewAccount Store::prepareAccount(const QString& digest) const {
    NewAccount a{digest, QByteArray(16, Qt::Uninitialized), iterations_};
    QRandomGenerator::system()->generate(a.salt.begin(), a.salt.end());
    return a;
}

// Takes the highest ID plus one, or kFirstUserId for an empty table, where MAX gives NULL. The
// hash must come from account.salt and account.iterations, since those are stored for later
// checks. Should another connection take the same ID in between, the primary key makes the INSERT
// fail and the result is empty.
std::optional<quint32> Store::createUserWithHash(const NewAccount& account, const QByteArray& hash,
                                                 const QString& nick) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT MAX(id) FROM users"));
    quint32 next = kFirstUserId;
    if (q.exec() && q.next() && !q.value(0).isNull())
        next = std::max<quint32>(kFirstUserId, q.value(0).toUInt() + 1);
    // With 999999999 as the highest ID, next would be 1000000000 and no account is created.
    if (next >= 1000000000u) return std::nullopt;  // IDs from there on are visitors
    if (!exec(QStringLiteral("INSERT INTO users(id, salt, iterations, hash, nick, created) "
                             "VALUES(?, ?, ?, ?, COALESCE(?, ''), ?)"),
              {next, account.salt, account.iterations, hash, nick, nowMs()}))
        return std::nullopt;
    return next;
}

std::optional<quint32> Store::createUser(const QString& digest, const QString& nick) {
    const NewAccount a = prepareAccount(digest);
    return createUserWithHash(a, passwordHash(digest, a.salt, a.iterations), nick);
}

// The caller chooses the ID, which isn't checked against the visitor range. An ID already in use
// breaks the primary key and returns false, leaving the existing account as it was.
bool Store::createUserWithId(quint32 id, const QString& digest, const QString& nick) {
    const NewAccount a = prepareAccount(digest);
    return exec(QStringLiteral("INSERT INTO users(id, salt, iterations, hash, nick, created) "
                               "VALUES(?, ?, ?, ?, COALESCE(?, ''), ?)"),
                {id, a.salt, a.iterations, passwordHash(digest, a.salt, a.iterations), nick, nowMs()});
}

// Stores a new salt along with the hash, and brings the account to the current iteration count.
// The changed hash also outdates any tag in verified_, so the old password stops matching without
// the entry being removed. An unknown ID affects no row and returns false.
bool Store::setPasswordDigest(quint32 id, const QString& digest) {
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE users SET salt = ?, iterations = ?, hash = ? WHERE id = ?"));
    q.addBindValue(salt);
    q.addBindValue(iterations_);
    q.addBindValue(hashDigest(digest, salt, iterations_));
    q.addBindValue(id);
    return q.exec() && q.numRowsAffected() == 1;
}

// A keyed fingerprint of one confirmed combination of account, stored hash and digest. Keeping
// this in verified_ avoids holding the digest itself, and including the stored hash ties the entry
// to the current password.
QByteArray Store::verificationTag(quint32 id, const QByteArray& storedHash,
                                  const QString& digest) const {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, verificationKey_);
    mac.addData(QByteArray::number(id));
    mac.addData(storedHash);
    mac.addData(digest.toLatin1());
    return mac.result();
}

// Reads what a check needs and looks for an earlier success. An unknown ID, a failed query or an
// iteration count of zero or less returns before found is set. The count comes from the row, not
// from iterations_, so accounts made under another setting still verify.
Store::PasswordCheck Store::preparePasswordCheck(quint32 id, const QString& digest) const {
    PasswordCheck c;
    c.id = id;
    c.digest = digest;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT salt, iterations, hash FROM users WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) return c;
    c.iterations = q.value(1).toInt();
    if (c.iterations <= 0) return c;
    c.found = true;
    c.salt = q.value(0).toByteArray();
    c.stored = q.value(2).toByteArray();
    const auto known = verified_.constFind(id);
    // A matching tag means this digest was already confirmed against this very hash, so the slow
    // derivation can be left out.
    c.knownGood = known != verified_.constEnd() && constantTimeEquals(*known, verificationTag(id, c.stored, digest));
    return c;
}

// Takes the hash computed from the salt and iterations in c. It is ignored when knownGood is set,
// so the caller needn't compute one then. A success is remembered under the hash read by
// preparePasswordCheck; if the password has changed since, the next check reads another hash and
// the tag no longer fits.
bool Store::finishPasswordCheck(const PasswordCheck& c, const QByteArray& computedHash) const {
    if (!c.found) return false;
    if (c.knownGood) return true;
    if (!constantTimeEquals(computedHash, c.stored)) return false;
    verified_.insert(c.id, verificationTag(c.id, c.stored, c.digest));
    return true;
}

bool Store::checkPasswordDigest(quint32 id, const QString& digest) const {
    const PasswordCheck c = preparePasswordCheck(id, digest);
    // Settles the cases that need no hashing: a missing account gives false, a digest confirmed
    // before gives true.
    if (!c.found || c.knownGood) return c.knownGood;
    return finishPasswordCheck(c, passwordHash(digest, c.salt, c.iterations));
}

namespace {
constexpr qsizetype kMaxCachedUsers = 4096;
}

// Serves profiles from users_ and reads the database on a miss. IDs that don't exist aren't
// cached, so an account created later is found at once.
std::optional<UserRecord> Store::user(quint32 id) const {
    if (const auto cached = users_.constFind(id); cached != users_.cend()) return *cached;
    // Prepared on first use and kept, since preparing costs more than running this short lookup.
    // close has to drop it before the connection goes.
    if (!userQuery_) {
        auto prepared = std::make_unique<QSqlQuery>(db_);
        prepared->setForwardOnly(true);
        if (!prepared->prepare(QStringLiteral(
                "SELECT nick, image, money, vip, country, province, city, age, email, tel, homepage, "
                "blog, qq, address FROM users WHERE id = ?")))
            return std::nullopt;
        userQuery_ = std::move(prepared);
    }
    QSqlQuery& q = *userQuery_;
    q.bindValue(0, id);
    // Resets the statement on every way out, so it holds no read lock between calls but stays
    // prepared for the next one.
    const auto done = qScopeGuard([&q] { q.finish(); });
    if (!q.exec() || !q.next()) return std::nullopt;
    UserRecord u;
    u.id = id;
    // The numbers follow the column order of the SELECT above; a column added in the middle shifts
    // all those after it.
    u.nick = q.value(0).toString();
    u.image = q.value(1).toUInt();
    u.money = q.value(2).toUInt();
    u.vip = q.value(3).toUInt();
    u.country = q.value(4).toString();
    u.province = q.value(5).toString();
    u.city = q.value(6).toString();
    u.age = q.value(7).toString();
    u.email = q.value(8).toString();
    u.tel = q.value(9).toString();
    u.homepage = q.value(10).toString();
    u.blog = q.value(11).toString();
    u.qq = q.value(12).toString();
    u.address = q.value(13).toString();
    // A full cache is emptied as a whole instead of tracking which entries are old: the 4097th
    // user clears 4096 entries and is then stored alone.
    if (users_.size() >= kMaxCachedUsers) users_.clear();
    users_.insert(id, u);
    return u;
}

// Writes the texts a user can edit; image, money and vip in p are ignored. The cached copy is
// dropped first, so the next call of user reads the new row. A null QString binds as SQL NULL,
// which the NOT NULL columns refuse, hence the COALESCE on each.
bool Store::updateProfile(const UserRecord& p) {
    users_.remove(p.id);
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "UPDATE users SET nick = COALESCE(?, ''), country = COALESCE(?, ''), "
        "province = COALESCE(?, ''), city = COALESCE(?, ''), age = COALESCE(?, ''), "
        "email = COALESCE(?, ''), tel = COALESCE(?, ''), homepage = COALESCE(?, ''), "
        "blog = COALESCE(?, ''), qq = COALESCE(?, ''), address = COALESCE(?, '') WHERE id = ?"));
    // The order has to match the placeholders above, with the ID last.
    for (const QString* s : {&p.nick, &p.country, &p.province, &p.city, &p.age, &p.email, &p.tel,
                             &p.homepage, &p.blog, &p.qq, &p.address})
        q.addBindValue(*s);
    q.addBindValue(p.id);
    return q.exec() && q.numRowsAffected() == 1;
}

// A room without a row and a failed query both give the empty record; callers can't tell them
// apart.
Store::RoomRecord Store::room(quint32 id) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT title, describe, cover FROM rooms WHERE id = ?"));
    q.addBindValue(id);
    RoomRecord r;
    if (q.exec() && q.next()) {
        r.title = q.value(0).toString();
        r.describe = q.value(1).toString();
        r.cover = q.value(2).toString();
    }
    return r;
}

// Inserts the row or updates only these two columns, so a cover set earlier survives. setRoomCover
// does the same for its own column, and the two can come in either order.
bool Store::setRoomTitle(quint32 id, const QString& title, const QString& describe) {
    return exec(QStringLiteral("INSERT INTO rooms(id, title, describe) VALUES(?, COALESCE(?, ''), COALESCE(?, '')) "
                               "ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
                               "describe = excluded.describe"),
                {id, title, describe});
}

bool Store::setRoomCover(quint32 id, const QString& cover) {
    return exec(QStringLiteral("INSERT INTO rooms(id, cover) VALUES(?, ?) "
                               "ON CONFLICT(id) DO UPDATE SET cover = excluded.cover"),
                {id, cover});
}

// The order text is a keyword that videosByRanking interprets, not SQL. An existing ranking with
// this ID is replaced.
bool Store::addRanking(quint32 id, const QString& name, const QString& order) {
    return exec(QStringLiteral("INSERT OR REPLACE INTO rankings(id, name, ordering) VALUES(?, ?, ?)"),
                {id, name, order});
}

bool Store::addChannel(quint32 id, const QString& name) {
    return exec(QStringLiteral("INSERT OR REPLACE INTO channels(auto_id, name) VALUES(?, ?)"),
                {id, name});
}

QList<NamedEntry> Store::rankings() const {
    QList<NamedEntry> out;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT id, name FROM rankings ORDER BY id"));
    if (q.exec())
        while (q.next()) out.append({q.value(0).toUInt(), q.value(1).toString()});
    return out;
}

QList<NamedEntry> Store::channels() const {
    QList<NamedEntry> out;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT auto_id, name FROM channels ORDER BY auto_id"));
    if (q.exec())
        while (q.next()) out.append({q.value(0).toUInt(), q.value(1).toString()});
    return out;
}

bool Store::hasRanking(quint32 id) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT 1 FROM rankings WHERE id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

bool Store::hasChannel(quint32 id) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT 1 FROM channels WHERE auto_id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

// Adding a name again replaces its row, with a new owner, kind and creation time, which also moves
// it to the end of filesOf.
bool Store::addFile(const QString& name, const QString& kind, quint32 owner) {
    return exec(QStringLiteral("INSERT OR REPLACE INTO files(name, kind, owner, created) "
                               "VALUES(?, ?, ?, ?)"),
                {name, kind, owner, nowMs()});
}

std::optional<StoredFile> Store::file(const QString& name) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT name, kind, owner FROM files WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next()) return std::nullopt;
    return StoredFile{q.value(0).toString(), q.value(1).toString(), q.value(2).toUInt()};
}

QStringList Store::filesOf(quint32 owner, const QString& kind) const {
    QSqlQuery q(db_);
    // rowid settles the order of files added within the same millisecond.
    q.prepare(QStringLiteral("SELECT name FROM files WHERE owner = ? AND kind = ? ORDER BY created, rowid"));
    q.addBindValue(owner);
    q.addBindValue(kind);
    QStringList out;
    if (q.exec())
        while (q.next()) out.append(q.value(0).toString());
    return out;
}

// Removes the record only; the file on disk stays. A name without a record also returns true.
bool Store::removeFile(const QString& name) {
    return exec(QStringLiteral("DELETE FROM files WHERE name = ?"), {name});
}

// Returns the new ID, or nothing if the insert fails, for example because the file name is already
// used by another video. Views and the recommended flag start at the schema's 0, and an invalid
// uptime becomes the current time.
std::optional<quint32> Store::addVideo(const VideoRecord& v) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO videos(owner, file, title, uptime, public, channel_id, "
                             "ready) VALUES(?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(v.owner);
    q.addBindValue(v.file);
    // A typed null stores SQL NULL, which readVideo turns back into hasTitle = false; an empty but
    // present title stays distinct from it.
    q.addBindValue(v.hasTitle ? QVariant(v.title) : QVariant(QMetaType(QMetaType::QString)));
    q.addBindValue(v.uptime.isValid() ? v.uptime.toMSecsSinceEpoch() : nowMs());
    q.addBindValue(v.isPublic ? 1 : 0);
    q.addBindValue(v.channelId);
    q.addBindValue(v.ready ? 1 : 0);
    if (!q.exec()) return std::nullopt;
    return q.lastInsertId().toUInt();
}

// Sets the ready flag, which brings a video into the lists and counts, as those filter on it. A
// video left at 0 is reported by unfinishedVideos.
bool Store::finishVideo(const QString& file) {
    return exec(QStringLiteral("UPDATE videos SET ready = 1 WHERE file = ?"), {file});
}

// Deletes by file name without checking the owner or the ready flag, unlike deleteVideo.
bool Store::removeVideo(const QString& file) {
    return exec(QStringLiteral("DELETE FROM videos WHERE file = ?"), {file});
}

QStringList Store::unfinishedVideos() const {
    QStringList out;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT file FROM videos WHERE ready = 0"));
    if (q.exec())
        while (q.next()) out.append(q.value(0).toString());
    return out;
}

// Column order is shared with readVideo, so change both together. The left join keeps a video
// whose owner has no account, with an empty nick. Conditions added after it use the alias v.
static const char kVideoColumns[] =
    "SELECT v.id, v.owner, COALESCE(u.nick, ''), v.file, v.title, v.uptime, v.public, "
    "v.channel_id, v.ready FROM videos v LEFT JOIN users u ON u.id = v.owner ";

static VideoRecord readVideo(const QSqlQuery& q) {
    VideoRecord v;
    v.id = q.value(0).toUInt();
    v.owner = q.value(1).toUInt();
    v.ownerNick = q.value(2).toString();
    v.file = q.value(3).toString();
    v.hasTitle = !q.value(4).isNull();
    v.title = q.value(4).toString();
    v.uptime = QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong(), Qt::UTC);
    v.isPublic = q.value(6).toInt() != 0;
    v.channelId = q.value(7).toUInt();
    v.ready = q.value(8).toInt() != 0;
    return v;
}

// Doesn't filter on ready, so an unfinished or private video is found too; the same holds for
// video below. Callers check the flags themselves.
std::optional<VideoRecord> Store::videoByFile(const QString& file) const {
    const auto list = videoQuery(QStringLiteral("WHERE v.file = ?"), {}, {file}, 1, 1);
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

std::optional<VideoRecord> Store::video(quint32 id) const {
    const auto list = videoQuery(QStringLiteral("WHERE v.id = ?"), {}, {id}, 1, 1);
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

// Joins the clauses into the SQL text, so where and order must be texts from this code, with
// outside values passed in binds. These fill the placeholders of where, followed by the limit and
// the offset.
QList<VideoRecord> Store::videoQuery(const QString& where, const QString& order,
                                     const QList<QVariant>& binds, int page, int perPage) const {
    QList<VideoRecord> out;
    QSqlQuery q(db_);
    q.prepare(QString::fromLatin1(kVideoColumns) + where + QLatin1Char(' ') + order +
              QStringLiteral(" LIMIT ? OFFSET ?"));
    for (const QVariant& v : binds) q.addBindValue(v);
    q.addBindValue(perPage);
    // Pages count from 1: page 3 with 20 per page skips 40 rows. The multiplication is done in 64
    // bits so that a very high page number can't overflow.
    q.addBindValue(static_cast<qint64>(page - 1) * perPage);
    if (q.exec())
        while (q.next()) out.append(readVideo(q));
    return out;
}

// Uses the alias v but doesn't join users, so a condition on u would fail here though it works in
// videoQuery. A failed query counts as 0.
int Store::countQuery(const QString& where, const QList<QVariant>& binds) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM videos v ") + where);
    for (const QVariant& v : binds) q.addBindValue(v);
    if (q.exec() && q.next()) return q.value(0).toInt();
    return 0;
}

QList<VideoRecord> Store::videosByRanking(quint32 rankingId, int page, int perPage,
                                          int* total) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT ordering FROM rankings WHERE id = ?"));
    q.addBindValue(rankingId);
    if (!q.exec() || !q.next()) {
        if (total) *total = 0;
        return {};
    }
    const QString ordering = q.value(0).toString();
    // The ORDER BY clauses are fixed texts chosen here, never taken from a request.
    QString where = QStringLiteral("WHERE v.ready = 1 AND v.public = 1");
    // Also the fallback: "newest" and any ordering not named below end up here. The ID as last key
    // fixes the order of videos with equal times, so they don't change places between pages.
    QString order = QStringLiteral("ORDER BY v.uptime DESC, v.id DESC");
    if (ordering == QLatin1String("views")) {
        order = QStringLiteral("ORDER BY v.views DESC, v.uptime DESC, v.id DESC");
    } else if (ordering == QLatin1String("recommended")) {
        where += QStringLiteral(" AND v.recommended = 1");
    }
    // Counts with the same condition as the list, so the total fits the pages, including the
    // filter for recommended videos.
    if (total) *total = countQuery(where, {});
    return videoQuery(where, order, {}, page, perPage);
}

QList<VideoRecord> Store::videosByChannel(quint32 channelId, int page, int perPage,
                                          int* total) const {
    const QString where = QStringLiteral("WHERE v.ready = 1 AND v.public = 1 AND v.channel_id = ?");
    if (total) *total = countQuery(where, {channelId});
    return videoQuery(where, QStringLiteral("ORDER BY v.uptime DESC, v.id DESC"), {channelId}, page,
                      perPage);
}

// Includes the owner's private videos, which rankings and channels leave out. videoCount uses the
// same condition and gives the matching total.
QList<VideoRecord> Store::videosOfOwner(quint32 owner, int page, int perPage) const {
    return videoQuery(QStringLiteral("WHERE v.ready = 1 AND v.owner = ?"),
                      QStringLiteral("ORDER BY v.uptime DESC, v.id DESC"), {owner}, page, perPage);
}

int Store::videoCount(quint32 owner) const {
    return countQuery(QStringLiteral("WHERE v.ready = 1 AND v.owner = ?"), {owner});
}

// A video that isn't ready counts as not found, even for its owner. Ownership is checked before
// the write because exec can't tell whether a row matched.
ChangeResult Store::setVideoPublic(quint32 owner, quint32 videoId, bool isPublic) {
    const auto v = video(videoId);
    if (!v || !v->ready) return ChangeResult::NotFound;
    if (v->owner != owner) return ChangeResult::NotOwner;
    return exec(QStringLiteral("UPDATE videos SET public = ? WHERE id = ?"),
                {isPublic ? 1 : 0, videoId})
               ? ChangeResult::Ok
               : ChangeResult::Failed;
}

// Deletes the video row and hands back the names of its media, leaving the files and their records
// in the files table to the caller. files is filled only on success.
ChangeResult Store::deleteVideo(quint32 owner, quint32 videoId, QStringList* files) {
    const auto v = video(videoId);
    if (!v || !v->ready) return ChangeResult::NotFound;
    if (v->owner != owner) return ChangeResult::NotOwner;
    if (!exec(QStringLiteral("DELETE FROM videos WHERE id = ?"), {videoId}))
        return ChangeResult::Failed;
    if (files) {
        files->clear();
        files->append(v->file);
        // Assumes an extension of four characters with its dot: a.flv gives a.jpg.
        files->append(v->file.left(v->file.size() - 4) + QStringLiteral(".jpg"));
    }
    return ChangeResult::Ok;
}

// Looks the video up by file and doesn't ask for ready, so a title can be set before finishVideo.
// A null title is stored as NULL and reads back as no title.
ChangeResult Store::setVideoTitle(quint32 owner, const QString& file, const QString& title) {
    const auto v = videoByFile(file);
    if (!v) return ChangeResult::NotFound;
    if (v->owner != owner) return ChangeResult::NotOwner;
    return exec(QStringLiteral("UPDATE videos SET title = ? WHERE id = ?"), {title, v->id})
               ? ChangeResult::Ok
               : ChangeResult::Failed;
}

// The addition happens inside SQL, so no count is lost between reading and writing. A name without
// a video changes nothing.
void Store::countView(const QString& file) {
    exec(QStringLiteral("UPDATE videos SET views = views + 1 WHERE file = ?"), {file});
}

// The flag alone doesn't make a video appear: the recommended ranking also requires it to be ready
// and public.
void Store::setRecommended(quint32 videoId, bool on) {
    exec(QStringLiteral("UPDATE videos SET recommended = ? WHERE id = ?"), {on ? 1 : 0, videoId});
}

}  // namespace vexilon::devserver
