#pragma once

#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/record.h>
#include <vexilon/core/userinfo.h>

namespace vexilon::core {

// One entry of the online list. Its field names carry no underscore. `data` is the user's
// record, shared with whoever else holds it (getUserInfo hands out the same object).
class SortListUserInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 rank READ rank WRITE setRank NOTIFY rankChanged)
    Q_PROPERTY(quint32 userid READ userid WRITE setUserid NOTIFY useridChanged)
    Q_PROPERTY(quint32 money READ money WRITE setMoney NOTIFY moneyChanged)
    Q_PROPERTY(vexilon::core::UserInfo* data READ data NOTIFY dataChanged)

public:
    SortListUserInfo();

    quint32 rank() const { return mRank; }
    quint32 userid() const { return mUserid; }
    quint32 money() const { return mMoney; }
    UserInfo* data() const { return mData.data(); }
    QSharedPointer<UserInfo> dataPtr() const { return mData; }

    void setRank(quint32 value);
    void setUserid(quint32 value);
    void setMoney(quint32 value);
    void setData(QSharedPointer<UserInfo> value);

protected:
    bool setOtherField(const QMetaProperty& property, const QVariant* value) override;

signals:
    void rankChanged();
    void useridChanged();
    void moneyChanged();
    void dataChanged();

private:
    quint32 mRank = 0;
    quint32 mUserid = 0;
    quint32 mMoney = 0;
    QSharedPointer<UserInfo> mData;
};

}  // namespace vexilon::core
