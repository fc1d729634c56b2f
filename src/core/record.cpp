/*
 * Reads and writes a QObject's fields by name through Qt's property system. The fields method
 * turns the properties that a subclass adds into name and value pairs; setFields walks the same
 * properties and gives each to setField, which converts the value or falls back to a default.
 * copyFrom chains the two. Record's own properties are left out by starting at its property count.
 */
#include <vexilon/core/record.h>

#include <QDateTime>
#include <QQmlEngine>
#include <QVariantMap>
#include <cmath>


namespace vexilon::core {

quint32 wrapU32(double value) {
    // NaN and infinity have no usable remainder, so they give 0.
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 4294967296.0);
    // fmod keeps the sign: -1 stays -1 and becomes 4294967295 here, while 4294967301 has already
    // come down to 5.
    if (m < 0) m += 4294967296.0;
    return static_cast<quint32>(m);
}

// Numbers wrap; a value of another type is not converted but gives fallback, even a text such as
// "12".
quint32 wrapU32(const QVariant& value, quint32 fallback) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        // Widening with the sign and then cutting to 32 bits turns -1 into 4294967295, in line
        // with the double version.
        return static_cast<quint32>(static_cast<quint64>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return static_cast<quint32>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return wrapU32(value.toDouble());
    default:
        return fallback;
    }
}

namespace {

bool isNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isRecordPointer(const QMetaProperty& p) {
    // Null for types without a meta-object, such as numbers, hence the test before inherits.
    const QMetaObject* mo = p.metaType().metaObject();
    return (p.metaType().flags() & QMetaType::PointerToQObject) && mo &&
           mo->inherits(&Record::staticMetaObject);
}

}  // namespace

Record::Record(QObject* parent) : QObject(parent) {}
Record::~Record() = default;

// setField asks this first; true means the property has been dealt with and is to be left alone.
bool Record::setOtherField(const QMetaProperty&, const QVariant*) { return false; }

// A QML engine may otherwise take over a parentless object handed to it and delete it while C++
// still holds it.
void Record::keepFromQmlCollector(QObject* record) {
    if (record) QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
}

QStringList Record::fieldNames() const {
    QStringList names;
    const QMetaObject* mo = metaObject();
    for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        names.append(QString::fromLatin1(mo->property(i).name()));
    return names;
}

FieldList Record::fields() const {
    FieldList out;
    const QMetaObject* mo = metaObject();
    for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        QVariant v = p.read(this);
        if (isRecordPointer(p)) {
            // Nested records are expanded in turn, so records must not refer to each other in a
            // ring. A null one gives an invalid QVariant.
            auto* nested = qobject_cast<Record*>(v.value<QObject*>());
            v = nested ? QVariant::fromValue(nested->fields()) : QVariant();
        }
        out.append({QString::fromLatin1(p.name()), v});
    }
    return out;
}

QVariant Record::fieldDefault(const QMetaProperty& property) const {
    switch (property.metaType().id()) {
    case QMetaType::UInt:
        return QVariant::fromValue<quint32>(0);
    case QMetaType::Bool:
        return false;
    case QMetaType::Double:
        return 0.0;
    case QMetaType::QString:
        return QString();
    case QMetaType::QDateTime:
        return QDateTime();
    default:
        // A default-built value of the property's type: for a record pointer, null.
        return QVariant(property.metaType());
    }
}

void Record::setField(const QMetaProperty& p, const QVariant* value) {
    if (setOtherField(p, value)) return;
    if (!p.isWritable()) return;
    QVariant v;
    const int type = p.metaType().id();
    const bool have = value && value->isValid();
    switch (type) {
    case QMetaType::UInt:
        v = QVariant::fromValue<quint32>(have ? wrapU32(*value, 0) : 0);
        break;
    case QMetaType::Double:
        // A text is not parsed here, although QVariant could convert it; it gives the default.
        v = (have && isNumber(*value)) ? value->toDouble() : fieldDefault(p).toDouble();
        break;
    case QMetaType::Bool:
        v = (have && value->metaType().id() == QMetaType::Bool) ? *value : fieldDefault(p);
        break;
    case QMetaType::QString:
        v = (have && value->metaType().id() == QMetaType::QString) ? *value : fieldDefault(p);
        break;
    case QMetaType::QDateTime:
        v = (have && value->metaType().id() == QMetaType::QDateTime && value->toDateTime().isValid())
                ? *value
                : fieldDefault(p);
        break;
    default:
        // Record pointers end up here, so a nested field list is not turned back into a record
        // unless setOtherField took it.
        v = fieldDefault(p);
        break;
    }
    p.write(this, v);
}

// Replaces rather than merges: a property without an entry is reset to its default. Names that
// match no property are ignored, and of duplicate names the first one counts.
void Record::setFields(const FieldList& fields) {
    const QMetaObject* mo = metaObject();
    for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QLatin1StringView name(p.name());
        const QVariant* found = nullptr;
        for (const auto& pair : fields) {
            if (pair.first == name) {
                found = &pair.second;
                break;
            }
        }
        setField(p, found);
    }
}

void Record::setFields(const QVariantMap& fields) {
    const QMetaObject* mo = metaObject();
    for (int i = Record::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const auto it = fields.constFind(QString::fromLatin1(p.name()));
        setField(p, it == fields.constEnd() ? nullptr : &it.value());
    }
}

void Record::copyFrom(const Record& other) {
    Q_ASSERT(other.metaObject() == metaObject());
    // Q_ASSERT does nothing in release builds; there this check keeps records of different types
    // from being mixed.
    if (other.metaObject() != metaObject()) return;
    setFields(other.fields());
}

}  // namespace vexilon::core
