/*
 * Keeps the open panels as a flat list model, in the order they were opened, with at most one row
 * per kind. open() replaces a row of the same kind and numbers the new one; close() works by kind
 * and closeOpening() by that number, both through removeAt(), which keeps the view informed.
 */
#include <vexilon/broadcast/openpanels.h>

namespace vexilon::broadcast {

int OpenPanels::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant OpenPanels::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
    case KindRole: return int(r.kind);
    case SourceRole: return r.source;
    case AboveBarRole: return r.aboveBar;
    case ComponentRole: return r.component;
    default: return {};
    }
}

QHash<int, QByteArray> OpenPanels::roleNames() const
{
    return {{KindRole, "kind"}, {SourceRole, "panelUrl"}, {AboveBarRole, "aboveBar"}, {ComponentRole, "component"}};
}

int OpenPanels::indexOf(PanelKind kind) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == kind)
            return int(i);
    return -1;
}

void OpenPanels::open(Row row)
{
    // Closed first, so the new row always goes to the end and its index is computed after the
    // removal.
    close(row.kind);
    row.serial = nextSerial_++;
    const int at = int(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
    emit countChanged();
}

bool OpenPanels::close(PanelKind kind)
{
    const int i = indexOf(kind);
    if (i < 0)
        return false;
    removeAt(i);
    return true;
}

// Closes one particular opening; a newer panel of the same kind has another serial and is left
// alone.
bool OpenPanels::closeOpening(quint64 serial)
{
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].serial == serial) {
            removeAt(int(i));
            return true;
        }
    }
    return false;
}

void OpenPanels::removeAt(int i)
{
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
    emit countChanged();
}

// The pointer leads into the list itself, so use it before the next open or close.
OpenPanels::Row* OpenPanels::find(PanelKind kind)
{
    const int i = indexOf(kind);
    return i < 0 ? nullptr : &rows_[size_t(i)];
}

const OpenPanels::Row* OpenPanels::find(PanelKind kind) const
{
    const int i = indexOf(kind);
    return i < 0 ? nullptr : &rows_[size_t(i)];
}

}  // namespace vexilon::broadcast
