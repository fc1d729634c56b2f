#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>

#include <vexilon/controls/artworkprovider.h>

using vexilon::controls::ArtworkProvider;
using namespace Qt::StringLiterals;

namespace {

struct SizeCase {
    const char* name;
    QSize original, requested, expected;
};

TEST(ArtworkProvider, DecodesAtTheRequestedSizeScalingDownOnly) {
    const SizeCase cases[] = {
        {"nothing asked", {300, 78}, {}, {300, 78}},
        {"zero or negative means unset", {300, 78}, {0, -1}, {300, 78}},
        {"width only keeps proportions", {300, 78}, {150, 0}, {150, 39}},
        {"height only keeps proportions", {300, 78}, {0, 39}, {150, 39}},
        {"both: fits inside", {400, 400}, {80, 40}, {40, 40}},
        {"never scaled up", {200, 200}, {400, 400}, {200, 200}},
        {"a sliver keeps one pixel", {1000, 2}, {10, 0}, {10, 1}},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(ArtworkProvider::decodedSize(c.original, c.requested), c.expected) << c.name;
}

TEST(ArtworkProvider, ReadsOnlyTheResourcesPictures) {
    ArtworkProvider provider;
    QSize size;
    const QImage image = provider.requestImage(u"Vexilon/Controls/images/check_select.png"_s, &size, {40, 40});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(size, QSize(80, 80)) << "the size reported is the picture's own";
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    // Not in the resources: nothing, whatever the path names on the device.
    for (const QString& id : {u"Vexilon/Controls/images/missing.png"_s, u"../../../../etc/hostname"_s,
                              u"/etc/hostname"_s, QString()}) {
        QSize ignored;
        EXPECT_TRUE(provider.requestImage(id, &ignored, {}).isNull()) << id.toStdString();
    }
}

TEST(ArtworkProvider, InstallsOncePerEngine) {
    QQmlEngine engine;
    ArtworkProvider::install(&engine);
    QQmlImageProviderBase* first = engine.imageProvider(u"artwork"_s);
    ASSERT_NE(first, nullptr);
    ArtworkProvider::install(&engine);
    EXPECT_EQ(engine.imageProvider(u"artwork"_s), first);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
