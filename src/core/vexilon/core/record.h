#pragma once
// Base of the session records: QObjects with one Q_PROPERTY (with NOTIFY) per field, named
// exactly as the field, in table order. The property declarations are the one place where
// the field names live; fields()/setFields() walk them through the meta-object system.

#include <QMetaProperty>
#include <QObject>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/fieldlist.h>

namespace vexilon::core {

class Record : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit Record(QObject* parent = nullptr);
    ~Record() override;

    // The fields as ordered name/value pairs in table order. A nested record (the `data` of
    // SortListUserInfo) is given as a nested FieldList, an absent one as an invalid QVariant.
    FieldList fields() const;

    // Fills every field from `fields`, leniently: a field whose name is missing or whose
    // value has the wrong type takes its default; unsigned 32-bit fields take any number,
    // wrapped modulo 2^32; 64-bit float fields take any number; texts take only texts,
    // Booleans only Booleans, times only valid date-times. Later duplicates of a name are
    // ignored; names that are no field are ignored.
    void setFields(const FieldList& fields);
    // Same, from a map (an AMF object read without its order).
    void setFields(const QVariantMap& fields);

    // Copies every field of `other`, which must be of the same class.
    void copyFrom(const Record& other);

    // Names of the fields in table order.
    QStringList fieldNames() const;

    // Tells the QML engine that C++ owns `record` (see makeRecord).
    static void keepFromQmlCollector(QObject* record);

protected:
    // The setters' common step: store a changed value and announce it.
    template <typename Self, typename T, typename V>
    static void assign(Self* self, T& field, V&& value, void (Self::*changed)()) {
        if (field == value) return;
        field = std::forward<V>(value);
        (self->*changed)();
    }

    // The default of a field; the type's zero value unless a record says otherwise.
    virtual QVariant fieldDefault(const QMetaProperty& property) const;
    // Fills a field that is not a plain value (a nested record); `value` is null when the
    // name is missing. Returns false to let the plain rules apply.
    virtual bool setOtherField(const QMetaProperty& property, const QVariant* value);

private:
    void setField(const QMetaProperty& property, const QVariant* value);
};

using RecordPtr = QSharedPointer<Record>;

// A new record held by a shared pointer. The QML engine is told that C++ owns it, so a
// record handed to QML is never collected behind the pointer's back.
template <typename T, typename... Args>
QSharedPointer<T> makeRecord(Args&&... args) {
    auto p = QSharedPointer<T>::create(std::forward<Args>(args)...);
    Record::keepFromQmlCollector(p.data());
    return p;
}

}  // namespace vexilon::core
