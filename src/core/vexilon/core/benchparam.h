#pragma once
// The design constants and the font-size rules by which every screen and panel lays itself
// out, and the platform test. Also the single source of truth for which edition runs:
// other modules ask isIOS()/isAndroid() here and never look at the platform themselves.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexilon::core {

class BenchParam : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int BENCH_WIDTH READ benchWidth CONSTANT)
    // The client's version (the build's project version), as the screens show it.
    Q_PROPERTY(QString clientVersion READ clientVersion CONSTANT)
    Q_PROPERTY(int BENCH_HEIGHT READ benchHeight CONSTANT)
    Q_PROPERTY(int BUTTON_FONT_SIZE READ buttonFontSizeConstant CONSTANT)
    Q_PROPERTY(int ACTION_BUTTON_FONT_SIZE READ actionButtonFontSizeConstant CONSTANT)
    Q_PROPERTY(int ACTION_ANDROID_BUTTON_FONT_SIZE READ actionAndroidButtonFontSizeConstant CONSTANT)
    Q_PROPERTY(int TXT_FONT_SIZE READ txtFontSizeConstant CONSTANT)
    Q_PROPERTY(bool isIOS READ isIOS NOTIFY platformChanged)
    Q_PROPERTY(QString platformVersion READ platformVersion NOTIFY platformChanged)

public:
    static constexpr int BENCH_WIDTH = 640;
    static constexpr int BENCH_HEIGHT = 920;
    static constexpr int BUTTON_FONT_SIZE = 32;
    static constexpr int ACTION_BUTTON_FONT_SIZE = 24;
    static constexpr int ACTION_ANDROID_BUTTON_FONT_SIZE = 30;
    static constexpr int TXT_FONT_SIZE = 24;

    // The runtime's platform version text: "AND <version>" on Android, "IOS <version>" on
    // iOS, another three-letter code elsewhere; or the text set for testing.
    static QString platformVersion();
    // True unless the platform version text begins with "AND".
    static bool isIOS();
    static bool isAndroid() { return !isIOS(); }

    // Test hook: makes platformVersion() give `version` (e.g. "AND 13" to run the Android
    // edition on a desktop). A null QString goes back to the real platform.
    static void setPlatformVersionForTesting(const QString& version);

    // 12 when the screen width is below 330 pixels, otherwise 24.
    Q_INVOKABLE static double labelFontSize(double screenWidth);
    Q_INVOKABLE static double buttonFontSize(double scale);
    // 30 × scale on Android, 24 × scale otherwise. A QML binding that calls it is not
    // re-evaluated when the test hook changes the platform; set the hook before loading QML.
    Q_INVOKABLE static double actionFontSize(double scale);
    Q_INVOKABLE static double txtFontSize(double scale);

    // The one instance, which QML sees as the singleton BenchParam.
    static BenchParam* instance();
    static BenchParam* create(QQmlEngine*, QJSEngine*);

signals:
    void platformChanged();

private:
    BenchParam();
    int benchWidth() const { return BENCH_WIDTH; }
    static QString clientVersion();
    int benchHeight() const { return BENCH_HEIGHT; }
    int buttonFontSizeConstant() const { return BUTTON_FONT_SIZE; }
    int actionButtonFontSizeConstant() const { return ACTION_BUTTON_FONT_SIZE; }
    int actionAndroidButtonFontSizeConstant() const { return ACTION_ANDROID_BUTTON_FONT_SIZE; }
    int txtFontSizeConstant() const { return TXT_FONT_SIZE; }
};

}  // namespace vexilon::core
