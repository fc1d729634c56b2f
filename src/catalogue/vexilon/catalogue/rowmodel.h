#pragma once
// A list model of row objects that it owns, for lists that grow page by page: appending
// inserts rows (the view keeps its place), removing one row removes only that row. QML
// delegates see the row object as `row`.

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace vexilon::catalogue {

class RowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { RowRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    ~RowModel() override = default;

    int count() const { return static_cast<int>(rows_.size()); }
    Q_INVOKABLE QObject* at(int index) const;
    // Takes ownership of `rows`.
    void append(const std::vector<QObject*>& rows);
    // Removes and releases the row (deleted once control returns to the event loop, so a
    // row may remove itself from its own handlers).
    void removeAt(int index);
    void clear();
    int indexOf(const QObject* row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<QObject*> rows_;
};

}  // namespace vexilon::catalogue
