/*
 * Keeps a list of online users sorted for Qt views, with a hash from user ID to entry beside the
 * sorted rows. Outside a batch, a put or removal changes hash and rows together and announces the
 * single row affected. During a batch the hash changes at once while the rows stay as they were,
 * and the pending changes collect in two containers until endBatch merges them under one model
 * reset.
 */
#include <vexilon/session/onlinelist.h>

#include <algorithm>

namespace vexilon::session {

OnlineListModel::OnlineListModel(QObject* parent) : QAbstractListModel(parent) {}
OnlineListModel::~OnlineListModel() = default;

int OnlineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant OnlineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const auto& e = mEntries.at(index.row());
    switch (role) {
    case RankRole:
        return e->rank();
    case UseridRole:
        return e->userid();
    case MoneyRole:
        return e->money();
    case DataRole:
    case Qt::DisplayRole:
        return QVariant::fromValue(e->data());
    default:
        return {};
    }
}

QHash<int, QByteArray> OnlineListModel::roleNames() const {
    return {{RankRole, "rank"}, {UseridRole, "userid"}, {MoneyRole, "money"}, {DataRole, "data"}};
}

// Gives a borrowed pointer, null when the row is out of range; it does not keep the entry alive.
core::SortListUserInfo* OnlineListModel::at(int row) const {
    return entry(row).data();
}

QSharedPointer<core::SortListUserInfo> OnlineListModel::entry(int row) const {
    if (row < 0 || row >= count())
        return {};
    return mEntries.at(row);
}

// Looks in the hash, not the rows, so a user put during a batch is found before having a row.
QSharedPointer<core::UserInfo> OnlineListModel::findUser(quint32 userid) const {
    const auto it = mByUser.constFind(userid);
    return it == mByUser.cend() ? QSharedPointer<core::UserInfo>() : (*it)->dataPtr();
}

// Higher rank comes first, then more money, then the lower user ID: rank 5 with money 10 precedes
// rank 3 with money 900.
bool OnlineListModel::before(const core::SortListUserInfo& a, const core::SortListUserInfo& b) {
    if (a.rank() != b.rank())
        return a.rank() > b.rank();
    if (a.money() != b.money())
        return a.money() > b.money();
    return a.userid() < b.userid();
}

// Also ends a running batch and drops its pending changes, even when there are no rows to reset.
void OnlineListModel::clear() {
    mByUser.clear();
    mBatching = false;
    mAdded.clear();
    mRemoved.clear();
    if (mEntries.isEmpty())
        return;
    beginResetModel();
    mEntries.clear();
    endResetModel();
    emit countChanged();
}

namespace {

bool entryBefore(const QSharedPointer<core::SortListUserInfo>& x,
                 const QSharedPointer<core::SortListUserInfo>& y) {
    return OnlineListModel::before(*x, *y);
}

}  // namespace

int OnlineListModel::rowOf(const core::SortListUserInfo* entry) const {
    // The sort keys are unique (the user ID decides last), so the entry is where its keys
    // say, unless someone changed them after it was put.
    auto it = std::lower_bound(mEntries.cbegin(), mEntries.cend(), entry,
                               [](const QSharedPointer<core::SortListUserInfo>& x,
                                  const core::SortListUserInfo* y) { return before(*x, *y); });
    if (it != mEntries.cend() && it->data() == entry)
        return static_cast<int>(it - mEntries.cbegin());
    for (int row = 0; row < count(); ++row)
        if (mEntries.at(row).data() == entry)
            return row;
    return -1;
}

void OnlineListModel::removeRow(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    mEntries.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void OnlineListModel::putUser(QSharedPointer<core::SortListUserInfo> entry) {
    const quint32 userid = entry->data() ? entry->data()->userid() : entry->userid();
    // Dropping the user's earlier entry first keeps one entry per user ID.
    removeUser(userid);
    mByUser.insert(userid, entry);
    if (mBatching) {
        mAdded.append(std::move(entry));
        return;
    }
    // With rows of rank 5, rank 3 (money 100) and rank 1, a new entry of rank 3 and money 40 gets
    // row 2.
    const auto it = std::upper_bound(mEntries.cbegin(), mEntries.cend(), entry, entryBefore);
    const int row = static_cast<int>(it - mEntries.cbegin());
    beginInsertRows(QModelIndex(), row, row);
    mEntries.insert(row, std::move(entry));
    endInsertRows();
    emit countChanged();
}

bool OnlineListModel::removeUser(quint32 userid) {
    const auto it = mByUser.find(userid);
    if (it == mByUser.end())
        return false;
    // This copy is needed because erasing invalidates the iterator.
    const QSharedPointer<core::SortListUserInfo> entry = *it;
    mByUser.erase(it);
    if (mBatching) {
        // Holding the shared pointer keeps the object alive, so its address, the key here, cannot
        // be reused by a new entry before endBatch.
        mRemoved.insert(entry.data(), entry);
        return true;
    }
    const int row = rowOf(entry.data());
    if (row >= 0)
        removeRow(row);
    return true;
}

void OnlineListModel::endBatch() {
    mBatching = false;
    if (mAdded.isEmpty() && mRemoved.isEmpty())
        return;
    auto gone = [this](const QSharedPointer<core::SortListUserInfo>& e) {
        return mRemoved.contains(e.data());
    };
    // An entry both added and removed within the batch was never a row, so it must be filtered out
    // here too.
    mAdded.removeIf(gone);
    std::sort(mAdded.begin(), mAdded.end(), entryBefore);
    const int before = count();
    beginResetModel();
    mEntries.removeIf(gone);
    // Removal preserves order, so the first kept rows are still sorted, as the merge below
    // requires of both halves.
    const qsizetype kept = mEntries.size();
    mEntries.append(mAdded);
    // Equal keys cannot occur (the user ID decides last); kept rows go first regardless.
    std::inplace_merge(mEntries.begin(), mEntries.begin() + kept, mEntries.end(), entryBefore);
    endResetModel();
    mAdded.clear();
    mRemoved.clear();
    // One user leaving and another joining leaves the count equal, so only the reset is signalled.
    if (count() != before)
        emit countChanged();
}

}  // namespace vexilon::session
