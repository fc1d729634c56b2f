#pragma once
// Records give and take their fields as ordered name/value pairs (the same type as the
// net layer's FieldList, declared here so that core does not depend on net).

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace vexilon::core {

using FieldList = QList<QPair<QString, QVariant>>;

// The value stored into an unsigned 32-bit field: numbers wrap modulo 2^32 (negative ones
// included, fractions cut towards zero, NaN and infinities give 0). Anything that is not a
// number gives `fallback`.
quint32 wrapU32(const QVariant& value, quint32 fallback = 0);
quint32 wrapU32(double value);

}  // namespace vexilon::core

Q_DECLARE_METATYPE(vexilon::core::FieldList)
