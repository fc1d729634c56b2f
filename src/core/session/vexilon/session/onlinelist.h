#pragma once
// The room's online list: a sorted, observable list model of SortListUserInfo entries.

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/sortlistuserinfo.h>
#include <vexilon/core/userinfo.h>

namespace vexilon::session {

class ChatClass;

// Rows are kept in the order rank descending, money descending, user ID ascending; a new
// entry takes its sorted place. Roles carry the SortListUserInfo field names ("rank",
// "userid", "money", "data"), so a QML delegate binds to `model.money` or
// `model.data._username`. Only the session client changes the list.
class OnlineListModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(OnlineList)
    QML_UNCREATABLE("The online list belongs to ChatClass")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RankRole = Qt::UserRole + 1,
        UseridRole,
        MoneyRole,
        DataRole,
    };
    Q_ENUM(Role)

    explicit OnlineListModel(QObject* parent = nullptr);
    ~OnlineListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(mEntries.size()); }
    // The entry at `row` in sorted order, or null outside the list.
    Q_INVOKABLE vexilon::core::SortListUserInfo* at(int row) const;
    QSharedPointer<core::SortListUserInfo> entry(int row) const;
    // The record of the first entry whose record's `_userid` is `userid`, or null.
    QSharedPointer<core::UserInfo> findUser(quint32 userid) const;

    // The sort order: true when `a` belongs before `b`.
    static bool before(const core::SortListUserInfo& a, const core::SortListUserInfo& b);

signals:
    void countChanged();

private:
    friend class ChatClass;
    void clear();
    // Inserts at the sorted place (after entries that compare equal) and returns the row.
    int insertSorted(QSharedPointer<core::SortListUserInfo> entry);
    // Removes the first entry whose record's `_userid` is `userid`; false when none.
    bool removeUser(quint32 userid);

    QList<QSharedPointer<core::SortListUserInfo>> mEntries;
};

}  // namespace vexilon::session
