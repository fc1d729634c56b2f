#pragma once
// The room's online list: a sorted, observable list model of SortListUserInfo entries.

#include <QAbstractListModel>
#include <QHash>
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
    // Takes the place of the entry for the same user, if any, at the sorted place (after
    // entries that compare equal).
    void putUser(QSharedPointer<core::SortListUserInfo> entry);
    // Removes the entry whose record's `_userid` is `userid`; false when none.
    bool removeUser(quint32 userid);
    bool hasUser(quint32 userid) const { return mByUser.contains(userid); }
    // Users listed, batched changes included.
    qsizetype userCount() const { return mByUser.size(); }

    // Between these two, changes are only noted: they are merged into the rows and shown
    // in one reset at the end (for many changes at once, where moving rows one at a time
    // would cost the square of the list's length). findUser() sees the changes at once.
    void beginBatch() { mBatching = true; }
    bool inBatch() const { return mBatching; }
    void endBatch();

    int rowOf(const core::SortListUserInfo* entry) const;
    void removeRow(int row);

    QList<QSharedPointer<core::SortListUserInfo>> mEntries;
    // Each user's entry, by the user ID of its record when it was put.
    QHash<quint32, QSharedPointer<core::SortListUserInfo>> mByUser;
    bool mBatching = false;
    // A batch's changes: entries put, and entries taken out (kept alive here so that no
    // new entry can take an old one's address meanwhile).
    QList<QSharedPointer<core::SortListUserInfo>> mAdded;
    QHash<const core::SortListUserInfo*, QSharedPointer<core::SortListUserInfo>> mRemoved;
};

}  // namespace vexilon::session
