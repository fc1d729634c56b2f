/*
 * Checks how the command line becomes an Options value and how the phone-shaped window is sized.
 * Each test walks a table of cases: the first compares accepted and refused argument lists, the
 * second covers the requests answered with text, the third the window arithmetic. No window is
 * opened, yet main still creates a QGuiApplication on the offscreen platform before the tests run.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "vexilon.h"

namespace {

TEST(AppOptions, DesktopCommandLine) {
    // A row that leaves out httpHost gets the empty default, so only the --http-host rows need to
    // name it. An empty size is a default QSize, -1 by -1, and stands for an option that was not
    // given. Well-formed values can still be refused: 10x10 parses as a size but fails.
    const struct {
        std::vector<const char*> args;
        bool ok;
        QSize size;
        const char* screen;
        const char* edition;
        const char* host;
        const char* httpHost = "";
    } cases[] = {
        {{}, true, {}, "", "", ""},
        {{"--window-size", "360x518"}, true, {360, 518}, "", "", ""},
        {{"--screen", "reg", "--edition", "android"}, true, {}, "reg", "android", ""},
        {{"--screen", "qrc:/Vexilon/Signin/RegView.qml"}, true, {}, "qrc:/Vexilon/Signin/RegView.qml", "", ""},
        {{"--rtmp-host", "127.0.0.1:19350"}, true, {}, "", "", "127.0.0.1:19350"},
        {{"--window-size", "360"}, false, {}, "", "", ""},
        {{"--window-size", "10x10"}, false, {}, "", "", ""},
        {{"--window-size"}, false, {}, "", "", ""},
        {{"--screen", "nowhere"}, false, {}, "", "", ""},
        {{"--screen", "qrc:/not/there.qml"}, false, {}, "", "", ""},
        {{"--edition", "windows"}, false, {}, "", "", ""},
        {{"--rtmp-host", "host with space:1"}, false, {}, "", "", ""},
        {{"--rtmp-host", "127.0.0.1"}, false, {}, "", "", ""},
        {{"--http-host", "127.0.0.1:28080"}, true, {}, "", "", "", "127.0.0.1:28080"},
        {{"--http-host", "127.0.0.1"}, false, {}, "", "", ""},
        {{"--http-host", "a b:1"}, false, {}, "", "", ""},
        {{"--verbose"}, false, {}, "", "", ""},
    };
    for (const auto& c : cases) {
        // The list starts with the program name, as in argv, so the options under test begin at
        // the second entry.
        QStringList arguments{QStringLiteral("vexilon")};
        for (const char* a : c.args) arguments << QString::fromLatin1(a);
        Vexilon::Options options;
        QString error;
        // This folds Print and Error into one false value; the test below tells the two apart.
        const bool ok = Vexilon::parseArguments(arguments, options, error) == Vexilon::Parsed::Run;
        EXPECT_EQ(ok, c.ok) << arguments.join(u' ').toStdString();
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << arguments.join(u' ').toStdString();
            // After a refusal the options are not compared, so what parsing leaves in them is not
            // pinned here.
            continue;
        }
        EXPECT_EQ(options.windowSize, c.size);
        EXPECT_EQ(options.firstScreen, QString::fromLatin1(c.screen));
        EXPECT_EQ(options.edition, QString::fromLatin1(c.edition));
        EXPECT_EQ(options.rtmpHost, QString::fromLatin1(c.host));
        EXPECT_EQ(options.httpHost, QString::fromLatin1(c.httpHost));
    }
}

// --help and --version are answers, not errors: they print their text and the application exits 0.
TEST(AppOptions, HelpAndVersionArePrintedNotRejected) {
    // Must come before parsing, because the --version text is expected to contain this number.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const struct {
        const char* arg;
        const char* expected;
    } cases[] = {{"--help", "--window-size"}, {"-h", "--rtmp-host"}, {"--version", "Vexilon 9.8.7"}};
    for (const auto& c : cases) {
        Vexilon::Options options;
        // The same third argument that carries the error message receives the text to print.
        QString text;
        EXPECT_EQ(Vexilon::parseArguments({QStringLiteral("vexilon"), QString::fromLatin1(c.arg)}, options, text),
                  Vexilon::Parsed::Print)
            << c.arg;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.expected))) << c.arg << ": " << text.toStdString();
    }
    Vexilon::Options options;
    QString text;
    EXPECT_EQ(Vexilon::parseArguments({QStringLiteral("vexilon"), QStringLiteral("--verbose")}, options, text),
              Vexilon::Parsed::Error);
}

// For 1366x768, 90% of the height is 691.2, cut to 691; the width follows the 640:920 shape as
// 691.2 * 640 / 920 = 480.8, cut to 480.
TEST(AppOptions, PhoneWindowKeepsTheDesignShapeAndFitsTheScreen) {
    const struct {
        QSize available;
        QSize window;
    } cases[] = {
        {{1366, 768}, {480, 691}},    // 90% of the height
        {{1920, 1080}, {640, 920}},   // the design size fits
        {{3840, 2160}, {640, 920}},   // never larger than the design
        {{600, 2000}, {540, 776}},    // a narrow screen: 90% of the width
        {{}, {640, 920}},
    };
    for (const auto& c : cases) {
        const QSize w = Vexilon::phoneWindowSize(c.available);
        EXPECT_EQ(w, c.window) << c.available.width() << "x" << c.available.height();
        // With no screen size known the design size is returned, and comparing it with the -1 by
        // -1 of a default QSize would fail.
        if (!c.available.isEmpty()) {
            EXPECT_LE(w.height(), c.available.height());
            EXPECT_LE(w.width(), c.available.width());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
