#pragma once
// Bridges AMF0 values and Qt values, so records (QObjects with one Q_PROPERTY per field)
// travel as AMF objects under exactly their property names.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <vexilon/protocol/amf0.h>

namespace vexilon::net {

// Ordered name/value pairs: the shape in which records give and take their fields.
using FieldList = QList<QPair<QString, QVariant>>;

// QString → string (UTF-8 bytes); integral and floating types → number; bool → boolean;
// QDateTime → date (UTC ms); QVariantList/QStringList → strict array; QVariantMap →
// object; FieldList → object in that order; invalid QVariant → null.
amf0::Value toAmf(const QVariant& v);
amf0::Value toAmf(const FieldList& fields);  // object without a class name
// The reverse: number → double, string → QString (UTF-8), date → QDateTime (UTC),
// object-like → QVariantMap, strict array → QVariantList, null/undefined → invalid.
QVariant fromAmf(const amf0::Value& v);
// The properties of an object-like value as ordered pairs (empty for other types).
FieldList fieldsOf(const amf0::Value& object);

inline QString amfText(const amf0::Value& v) { return QString::fromStdString(v.toString()); }
inline QDateTime amfDate(const amf0::Value& v) {
    return v.isDate() ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(v.dateMs()), Qt::UTC)
                      : QDateTime();
}

}  // namespace vexilon::net
