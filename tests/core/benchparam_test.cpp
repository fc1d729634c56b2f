/*
 * Checks the font sizes and the platform edition that BenchParam derives from a width, a scale or
 * a version text. The version set for testing is process-wide, so the tests that change it hold a
 * PlatformReset. The last test reads the same values through the QML module and shows that a
 * change made from C++ reaches a QML binding.
 */
#include <vexilon/core/benchparam.h>
#include <vexilon_config.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>


using vexilon::core::BenchParam;

namespace {

// Restores the machine's own version when the scope ends, also when a failed ASSERT leaves the
// test early.
struct PlatformReset {
    ~PlatformReset() { BenchParam::setPlatformVersionForTesting(QString()); }
};

}  // namespace

TEST(CoreBenchParam, LabelFontSizeByScreenWidth) {
    // The step lies exactly at 330: 329.9 is not rounded up and still gets 12.
    const std::pair<double, double> cases[] = {{0, 12}, {320, 12}, {329.9, 12}, {330, 24}, {640, 24}, {1080, 24}};
    for (const auto& [width, size] : cases) EXPECT_EQ(BenchParam::labelFontSize(width), size) << width;
}

TEST(CoreBenchParam, PlatformVersionDecidesTheEdition) {
    PlatformReset reset;
    // A text that begins with exactly "AND" means Android; everything else counts as iOS,
    // including Linux, lower case, a leading space and the empty text.
    const std::pair<const char*, bool> cases[] = {
        {"AND 11,1,102,55", false}, {"AND", false}, {"ANDROID 13", false},
        {"IOS 16", true}, {"LNX 6.1", true}, {"and 11", true}, {" AND 11", true}, {"", true},
    };
    for (const auto& [version, ios] : cases) {
        // The last row gives an empty but not null string, which is kept as a version. A null one
        // would reset it.
        BenchParam::setPlatformVersionForTesting(QString::fromLatin1(version));
        EXPECT_EQ(BenchParam::platformVersion(), QLatin1String(version));
        EXPECT_EQ(BenchParam::isIOS(), ios) << version;
        EXPECT_EQ(BenchParam::isAndroid(), !ios) << version;
        // The base size is 24 or 30 by edition, so a scale of 1.5 gives 36 or 45.
        EXPECT_EQ(BenchParam::actionFontSize(1.5), ios ? 36.0 : 45.0) << version;
    }
    // The sizes that do not depend on the platform.
    EXPECT_EQ(BenchParam::buttonFontSize(0.5), 16.0);
    EXPECT_EQ(BenchParam::txtFontSize(2), 48.0);

    // A null text goes back to this machine, which is no Android phone.
    BenchParam::setPlatformVersionForTesting(QString());
    EXPECT_FALSE(BenchParam::platformVersion().startsWith(u"AND"));
    EXPECT_TRUE(BenchParam::isIOS());
}

TEST(CoreBenchParam, QmlSeesTheSingletonAndFollowsTheTestHook) {
    // Declared first and so destroyed last, after the QML objects whose bindings follow the
    // version.
    PlatformReset reset;
    QQmlEngine engine;
    engine.addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Vexilon.Core
        QtObject {
            property bool ios: BenchParam.isIOS
            property real action: BenchParam.actionFontSize(1)
            property var sizes: [BenchParam.BENCH_WIDTH, BenchParam.BENCH_HEIGHT, BenchParam.BUTTON_FONT_SIZE,
                                 BenchParam.ACTION_BUTTON_FONT_SIZE, BenchParam.ACTION_ANDROID_BUTTON_FONT_SIZE,
                                 BenchParam.TXT_FONT_SIZE, BenchParam.buttonFontSize(1), BenchParam.txtFontSize(1),
                                 BenchParam.labelFontSize(330)]
        }
    )", QUrl(u"qrc:/benchparam_test.qml"_qs));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("sizes").toList(),
              (QVariantList{640, 920, 32, 24, 30, 24, 32.0, 24.0, 24.0}));
    EXPECT_TRUE(root->property("ios").toBool());
    EXPECT_EQ(root->property("action").toDouble(), 24.0);

    // Created after loading, so it counts just the one change below.
    QSignalSpy spy(BenchParam::instance(), &BenchParam::platformChanged);
    BenchParam::setPlatformVersionForTesting(u"AND 13"_qs);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(root->property("ios").toBool());  // the binding follows
}
