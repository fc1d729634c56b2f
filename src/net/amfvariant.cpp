/*
 * Converts between Qt variants and AMF0 values in both directions, recursing through nested
 * containers. Going out, built-in types are matched by type id first, then special and convertible
 * types are tried, and whatever remains becomes null. Coming back, objects turn into sorted maps,
 * while a separate path yields an ordered field list for callers that need the original order.
 */
#include <vexilon/net/amfvariant.h>

#include <QMetaType>
#include <QStringList>

namespace vexilon::net {

namespace {

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace

// Fields keep their order and repeated names are all written, unlike the QVariantMap branch, which
// emits keys in sorted order.
amf0::Value toAmf(const FieldList& fields) {
    amf0::Properties props;
    props.reserve(static_cast<std::size_t>(fields.size()));
    for (const auto& [name, value] : fields)
        props.emplace_back(utf8(name), toAmf(value));
    return amf0::Value::object(std::move(props));
}

amf0::Value toAmf(const QVariant& v) {
    if (!v.isValid() || v.metaType().id() == QMetaType::Nullptr)
        return amf0::Value::null();
    // Tested ahead of the switch because a custom type has no constant id to use as a case label.
    if (v.metaType() == QMetaType::fromType<FieldList>())
        return toAmf(v.value<FieldList>());
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return amf0::Value::boolean(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        // AMF0 has a single number type, a double, so 64-bit integers beyond 2^53 can lose their
        // lowest digits.
        return amf0::Value::number(v.toDouble());
    case QMetaType::QString:
        return amf0::Value::string(utf8(v.toString()));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // The bytes are copied as they are, with no check that they form valid UTF-8.
        return amf0::Value::string(std::string(b.constData(), static_cast<std::size_t>(b.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // An invalid date has no meaningful millisecond count, so it is sent as null.
        if (!t.isValid())
            return amf0::Value::null();
        return amf0::Value::date(static_cast<double>(t.toMSecsSinceEpoch()), 0);
    }
    case QMetaType::QStringList: {
        amf0::Array items;
        const QStringList list = v.toStringList();
        for (const QString& s : list)
            items.push_back(amf0::Value::string(utf8(s)));
        return amf0::Value::strictArray(std::move(items));
    }
    case QMetaType::QVariantList: {
        amf0::Array items;
        const QVariantList list = v.toList();
        for (const QVariant& e : list)
            items.push_back(toAmf(e));
        return amf0::Value::strictArray(std::move(items));
    }
    case QMetaType::QVariantMap: {
        amf0::Properties props;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            props.emplace_back(utf8(it.key()), toAmf(it.value()));
        return amf0::Value::object(std::move(props));
    }
    default:
        break;
    }
    // A value that is already AMF passes through unchanged, which lets callers embed types that
    // have no variant counterpart.
    if (v.metaType() == QMetaType::fromType<amf0::Value>())
        return v.value<amf0::Value>();
    if (v.canConvert<double>() && (v.metaType().flags() & QMetaType::IsEnumeration))
        return amf0::Value::number(v.toDouble());
    // Other containers (QList<QVariantMap>, QHash<QString, int>, ...) as their generic forms.
    const bool textual = QMetaType::canConvert(v.metaType(), QMetaType::fromType<QString>());
    // Maps are tried before lists so that keys survive. Rewrapping gives the variant a type id
    // that the switch handles, so the recursion goes just one step further before reaching the
    // elements.
    if (!textual && QMetaType::canConvert(v.metaType(), QMetaType::fromType<QVariantMap>()))
        return toAmf(QVariant(v.toMap()));
    if (!textual && QMetaType::canConvert(v.metaType(), QMetaType::fromType<QVariantList>()))
        return toAmf(QVariant(v.toList()));
    if (v.canConvert<QString>())
        return amf0::Value::string(utf8(v.toString()));
    return amf0::Value::null();
}

QVariant fromAmf(const amf0::Value& v) {
    using T = amf0::Value::Type;
    switch (v.type()) {
    case T::Number:
        return QVariant(v.toNumber());
    case T::Boolean:
        return QVariant(v.toBoolean());
    case T::String:
    case T::XmlDocument:
        // XML documents become plain strings, so converting the result back gives a string value,
        // not XML.
        return QVariant(QString::fromStdString(v.toString()));
    case T::Date:
        return QVariant(amfDate(v));
    case T::Object:
    case T::EcmaArray:
    case T::TypedObject: {
        QVariantMap map;
        // First occurrence wins, as with amf0::Value::get().
        for (const auto& [name, value] : v.properties()) {
            const QString key = QString::fromStdString(name);
            if (!map.contains(key))
                map.insert(key, fromAmf(value));
        }
        return QVariant(map);
    }
    case T::StrictArray: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(v.elements().size()));
        for (const auto& e : v.elements())
            list.append(fromAmf(e));
        return QVariant(list);
    }
    case T::Undefined:
    case T::Null:
    case T::Reference:
    case T::Unsupported:
        break;
    }
    // These types all become an invalid QVariant, which toAmf() writes as null; undefined
    // therefore doesn't survive a round trip.
    return QVariant();
}

// Keeps the order and any repeated names of the top level, which fromAmf() would lose in its map.
// Nested objects still go through fromAmf() and become maps. A value that isn't object-like gives
// an empty list, the same result as an object without properties.
FieldList fieldsOf(const amf0::Value& object) {
    FieldList out;
    if (!object.isObjectLike())
        return out;
    out.reserve(static_cast<qsizetype>(object.properties().size()));
    for (const auto& [name, value] : object.properties())
        out.append({QString::fromStdString(name), fromAmf(value)});
    return out;
}

}  // namespace vexilon::net
