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

core::SortListUserInfo* OnlineListModel::at(int row) const {
    return entry(row).data();
}

QSharedPointer<core::SortListUserInfo> OnlineListModel::entry(int row) const {
    if (row < 0 || row >= count())
        return {};
    return mEntries.at(row);
}

QSharedPointer<core::UserInfo> OnlineListModel::findUser(quint32 userid) const {
    for (const auto& e : mEntries) {
        if (e->data() && e->data()->userid() == userid)
            return e->dataPtr();
    }
    return {};
}

bool OnlineListModel::before(const core::SortListUserInfo& a, const core::SortListUserInfo& b) {
    if (a.rank() != b.rank())
        return a.rank() > b.rank();
    if (a.money() != b.money())
        return a.money() > b.money();
    return a.userid() < b.userid();
}

void OnlineListModel::clear() {
    if (mEntries.isEmpty())
        return;
    beginResetModel();
    mEntries.clear();
    endResetModel();
    emit countChanged();
}

int OnlineListModel::insertSorted(QSharedPointer<core::SortListUserInfo> entry) {
    const auto it = std::upper_bound(
        mEntries.cbegin(), mEntries.cend(), entry,
        [](const QSharedPointer<core::SortListUserInfo>& x,
           const QSharedPointer<core::SortListUserInfo>& y) { return before(*x, *y); });
    const int row = static_cast<int>(it - mEntries.cbegin());
    beginInsertRows(QModelIndex(), row, row);
    mEntries.insert(row, std::move(entry));
    endInsertRows();
    emit countChanged();
    return row;
}

bool OnlineListModel::removeUser(quint32 userid) {
    for (int row = 0; row < count(); ++row) {
        const auto* user = mEntries.at(row)->data();
        if (user && user->userid() == userid) {
            beginRemoveRows(QModelIndex(), row, row);
            mEntries.removeAt(row);
            endRemoveRows();
            emit countChanged();
            return true;
        }
    }
    return false;
}

}  // namespace vexilon::session
