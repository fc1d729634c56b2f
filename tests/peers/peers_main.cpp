#include <QGuiApplication>
#include <gtest/gtest.h>

// The test streams are drawn by the test-pattern camera, which needs the GUI's fonts.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
