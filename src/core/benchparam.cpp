/*
 * Supplies one shared parameter object, the platform text and the font sizes. The platform text is
 * the test override if one is set, otherwise a value worked out once and kept; isIOS() reads it,
 * and actionFontSize() depends on that in turn.
 */
#include <vexilon/core/benchparam.h>

#include <QQmlEngine>
#include <vexilon_config.h>
#include <QSysInfo>

namespace vexilon::core {

namespace {

QString& testPlatformVersion() {
    static QString version;  // null: not set
    return version;
}

QString realPlatformVersion() {
    const QString type = QSysInfo::productType();
    QString code;
    if (type == u"android")
        code = QStringLiteral("AND");
    else if (type == u"ios")
        code = QStringLiteral("IOS");
    else if (type == u"windows")
        code = QStringLiteral("WIN");
    else if (type == u"macos" || type == u"osx")
        code = QStringLiteral("MAC");
    else
        code = QStringLiteral("LNX");
    return code + u' ' + QSysInfo::productVersion();
}

}  // namespace

BenchParam::BenchParam() = default;

BenchParam* BenchParam::instance() {
    static auto* const one = [] {
        auto* p = new BenchParam;
        // create() hands this same object to each engine that asks, so no engine may delete it:
        // the static pointer would then dangle.
        QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
        return p;
    }();
    return one;
}

BenchParam* BenchParam::create(QQmlEngine*, QJSEngine*) { return instance(); }

QString BenchParam::platformVersion() {
    const QString& forced = testPlatformVersion();
    // The test is for null, so passing a null QString to setPlatformVersionForTesting() brings the
    // real platform back.
    if (!forced.isNull()) return forced;
    static const QString real = realPlatformVersion();
    return real;
}

// Whatever does not start with "AND" counts as iOS here, so WIN, MAC and LNX also get the iOS font
// size.
bool BenchParam::isIOS() { return !platformVersion().startsWith(u"AND"); }

void BenchParam::setPlatformVersionForTesting(const QString& version) {
    testPlatformVersion() = version;
    emit instance()->platformChanged();
}

// The limit is strict: a width of 329 gives 12, while 330 already gives 24.
double BenchParam::labelFontSize(double screenWidth) { return screenWidth < 330 ? 12.0 : 24.0; }

double BenchParam::buttonFontSize(double scale) { return BUTTON_FONT_SIZE * scale; }

double BenchParam::actionFontSize(double scale) {
    return (isIOS() ? ACTION_BUTTON_FONT_SIZE : ACTION_ANDROID_BUTTON_FONT_SIZE) * scale;
}

double BenchParam::txtFontSize(double scale) { return TXT_FONT_SIZE * scale; }

QString BenchParam::clientVersion() { return QString::fromLatin1(config::kClientVersion); }

}  // namespace vexilon::core
