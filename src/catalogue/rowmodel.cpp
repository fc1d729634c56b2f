/*
 * Exposes a list of row objects to QML through the single role "row" and owns them. Rows enter
 * through append() and leave through removeAt() or clear(), which delete them, so a pointer from
 * at() is valid only until then.
 */
#include <vexilon/catalogue/rowmodel.h>

#include <QQmlEngine>

namespace vexilon::catalogue {

QObject* RowModel::at(int index) const {
    return index >= 0 && index < count() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void RowModel::append(const std::vector<QObject*>& rows) {
    if (rows.empty()) return;
    // The last index is inclusive: adding two rows to three announces 3 to 4.
    beginInsertRows({}, count(), count() + static_cast<int>(rows.size()) - 1);
    for (QObject* row : rows) {
        row->setParent(this);
        // Keeps QML's garbage collector from deleting a row that was handed to a script.
        QQmlEngine::setObjectOwnership(row, QQmlEngine::CppOwnership);
        rows_.push_back(row);
    }
    endInsertRows();
    emit countChanged();
}

void RowModel::removeAt(int index) {
    if (index < 0 || index >= count()) return;
    beginRemoveRows({}, index, index);
    QObject* row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    // Deferred because the removal may be started from one of the row's own methods.
    row->deleteLater();
    emit countChanged();
}

void RowModel::clear() {
    if (rows_.empty()) return;
    beginResetModel();
    std::vector<QObject*> old;
    // The list is emptied and the views are reset before the objects are deleted, so no view reads
    // a deleted row through the model.
    old.swap(rows_);
    endResetModel();
    for (QObject* row : old) delete row;
    emit countChanged();
}

int RowModel::indexOf(const QObject* row) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] == row) return static_cast<int>(i);
    return -1;
}

int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (role != RowRole || !index.isValid()) return {};
    return QVariant::fromValue(at(index.row()));
}

QHash<int, QByteArray> RowModel::roleNames() const { return {{RowRole, "row"}}; }

}  // namespace vexilon::catalogue
