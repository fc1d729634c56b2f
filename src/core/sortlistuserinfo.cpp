/*
 * Keeps one sortable entry: rank, user ID and money beside a shared user record, each setter
 * signalling only when its value differs.
 */
#include <vexilon/core/sortlistuserinfo.h>

#include <QVariantMap>

namespace vexilon::core {

SortListUserInfo::SortListUserInfo() = default;

void SortListUserInfo::setRank(quint32 value) {
    if (mRank == value) return;
    mRank = value;
    emit rankChanged();
}

void SortListUserInfo::setUserid(quint32 value) {
    if (mUserid == value) return;
    mUserid = value;
    emit useridChanged();
}

void SortListUserInfo::setMoney(quint32 value) {
    if (mMoney == value) return;
    mMoney = value;
    emit moneyChanged();
}

// Compares pointers, not contents, so another record with equal fields still signals.
void SortListUserInfo::setData(QSharedPointer<UserInfo> value) {
    if (mData == value) return;
    mData = std::move(value);
    emit dataChanged();
}

// Handles only "data": a field list or map fills a new record, leaving the old one untouched; a
// null pointer or other type clears it, yet returns true.
bool SortListUserInfo::setOtherField(const QMetaProperty& property, const QVariant* value) {
    if (qstrcmp(property.name(), "data") != 0) return false;
    QSharedPointer<UserInfo> nested;
    if (value && value->metaType() == QMetaType::fromType<FieldList>()) {
        nested = makeRecord<UserInfo>();
        nested->setFields(value->value<FieldList>());
    } else if (value && value->metaType() == QMetaType::fromType<QVariantMap>()) {
        nested = makeRecord<UserInfo>();
        nested->setFields(value->toMap());
    }
    setData(nested);
    return true;
}

}  // namespace vexilon::core
