/*
 * Reads a typed user ID into 32 bits and chooses the server addresses. The overrides live in
 * function-local statics that the getters consult on every call, so a change shows at the next
 * call.
 */
#include "vexilon/signin/signinrules.h"

#include <QRegularExpression>
#include <cmath>

#include <vexilon/core/benchparam.h>
#include <vexilon/session/chatclass.h>

namespace vexilon::signin {
namespace {

using namespace Qt::StringLiterals;

QString& roomOverride() {
    static QString value;
    return value;
}
QString& regOverride() {
    static QString value;
    return value;
}

}  // namespace

quint32 parseUserId(const QString& text) {
    static const QRegularExpression decimal(u"^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"_s);
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return 0;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 0;
    double whole = std::trunc(value);
    constexpr double kModulus = 4294967296.0;
    whole = std::fmod(whole, kModulus);
    // fmod keeps the sign, so -1 becomes 4294967295 here; casting a negative double to quint32
    // would be undefined.
    if (whole < 0) whole += kModulus;
    return static_cast<quint32>(whole);
}

QString platformName() { return core::BenchParam::isIOS() ? u"IOS"_s : u"Android"_s; }

QString roomAppAddress() {
    return roomOverride().isEmpty() ? session::ChatClass::roomServerAddress() : roomOverride();
}

QString regAppAddress() {
    return regOverride().isEmpty() ? session::ChatClass::regServerAddress() : regOverride();
}

void overrideServerAddresses(const QString& roomApp, const QString& regApp) {
    roomOverride() = roomApp;
    regOverride() = regApp;
}

}  // namespace vexilon::signin
