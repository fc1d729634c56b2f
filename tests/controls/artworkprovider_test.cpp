/*
 * Exercises the picture provider from its size arithmetic up to its registration with a QML
 * engine. The static helpers are called directly against tables of inputs and results. The
 * asynchronous path goes through requestImageResponse, after which finishedImage waits for the
 * finished signal and takes the picture from the texture factory. Prefetching is static and so
 * shared by all provider objects, which is why the test that uses it drops what is left at its
 * end. Waiting for signals needs an event loop, so main creates the application first.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QThreadPool>
#include <memory>

#include <vexilon/controls/artworkprovider.h>

using vexilon::controls::ArtworkProvider;
using namespace Qt::StringLiterals;

namespace {

struct SizeCase {
    const char* name;
    QSize original, requested, expected;
};

TEST(ArtworkProvider, DecodesAtTheRequestedSizeScalingDownOnly) {
    // A zero or negative side is left open and follows from the other one. For 300x78 asked at
    // width 150 the factor is 0.5, giving height 39. With both sides given the smaller factor
    // wins: 400x400 into 80x40 uses 0.1, giving 40x40. A factor of 0.01 would shrink a height of 2
    // to 0.02, so it is held at 1.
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
    QSize size;
    const QImage image = ArtworkProvider::read(u"Vexilon/Controls/images/check_select@2x.png"_s, {40, 40}, &size);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(size, QSize(80, 80)) << "the size reported is the picture's own";
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    // Not in the resources: nothing, whatever the path names on the device.
    for (const QString& id : {u"Vexilon/Controls/images/missing.png"_s, u"../../../../etc/hostname"_s,
                              u"/etc/hostname"_s, QString()}) {
        EXPECT_TRUE(ArtworkProvider::read(id, {}).isNull()) << id.toStdString();
    }
}

// What a response hands over, once it has said it is finished.
QImage finishedImage(QQuickImageResponse* response) {
    // The spy connects only now, so the signal has to arrive through the event loop after this
    // point. If it was emitted earlier, wait runs its full five seconds and a null image comes
    // back.
    QSignalSpy finished(response, &QQuickImageResponse::finished);
    if (!finished.wait(5000)) return {};
    // The caller owns the factory. The image outlives it, because QImage shares its pixel data by
    // reference count.
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

TEST(ArtworkProvider, AResponseFinishedBeforeAnyoneListensIsStillHeard) {
    ArtworkProvider provider;
    // No engine is involved here to take over the response, so the test owns and deletes it.
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(u"Vexilon/Controls/images/check_unselect@2x.png"_s, {}));
    // The decoding is over before the listener connects, as for a prefetched picture.
    QThreadPool::globalInstance()->waitForDone();
    // The worker is done, yet the signal must still be pending for this thread. One emitted
    // straight from the worker would already be lost.
    const QImage image = finishedImage(response.get());
    EXPECT_EQ(image.size(), QSize(80, 80));
    EXPECT_TRUE(response->errorString().isEmpty());
}

TEST(ArtworkProvider, AMissingPictureFinishesWithAnError) {
    ArtworkProvider provider;
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(u"Vexilon/none.png"_s, {}));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // A failure must also emit finished: Qt Quick reads the error text only after that signal, and
    // would otherwise wait for the picture forever.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(response->errorString().isEmpty());
}

TEST(ArtworkProvider, APrefetchedPictureIsHandedOverNotDecodedAgain) {
    const QString id = u"Vexilon/Controls/images/check_select@2x.png"_s;
    // Called before any provider exists, so the prefetched picture cannot belong to one provider
    // object.
    ArtworkProvider::prefetch({id});
    ArtworkProvider provider;
    std::unique_ptr<QQuickImageResponse> first(provider.requestImageResponse(id, {}));
    const QImage handedOver = finishedImage(first.get());
    ASSERT_FALSE(handedOver.isNull());
    // The prefetched decoding is taken once; a later request decodes anew (its own image).
    std::unique_ptr<QQuickImageResponse> second(provider.requestImageResponse(id, {}));
    const QImage decodedAgain = finishedImage(second.get());
    ASSERT_FALSE(decodedAgain.isNull());
    EXPECT_EQ(handedOver, decodedAgain);
    // Equal pixels in different buffers show two separate decodings. Both images are still alive
    // here, so an address cannot have been reused, and constBits does not detach.
    EXPECT_NE(handedOver.constBits(), decodedAgain.constBits());

    // A request for another size never takes the prefetched one.
    ArtworkProvider::prefetch({id});
    // The prefetched entry has the picture's own size, so this request leaves it behind for
    // dropPrefetched to remove.
    std::unique_ptr<QQuickImageResponse> smaller(provider.requestImageResponse(id, {40, 40}));
    EXPECT_EQ(finishedImage(smaller.get()).size(), QSize(40, 40));
    ArtworkProvider::dropPrefetched();
}

TEST(ArtworkProvider, PicksTheVariantThatStaysSharp) {
    struct Case {
        const char* name;
        QString id;
        double shown, ratio;
        QString expected;
    };
    // The scale shown times the screen's pixel ratio decides: 0.5 x 2.0 is 1.0 and keeps the plain
    // picture, 1.6875 x 1.0 takes @2x, and 1.005 is still within the slack. The suffix goes before
    // the extension, which is looked for only after the last slash, so "a.dir/b" becomes
    // "a.dir/b@2x".
    const Case cases[] = {
        {"design size", u"Vexilon/Broadcast/images/barLive.png"_s, 1.0, 1.0, u"Vexilon/Broadcast/images/barLive.png"_s},
        {"smaller than design", u"a/b.png"_s, 0.5625, 1.0, u"a/b.png"_s},
        {"rounding slack at design size", u"a/b.png"_s, 1.005, 1.0, u"a/b.png"_s},
        {"wider screen", u"a/b.png"_s, 1.6875, 1.0, u"a/b@2x.png"_s},
        {"dense screen at design size", u"a/b.png"_s, 1.0, 2.0, u"a/b@2x.png"_s},
        {"small on a dense screen", u"a/b.png"_s, 0.5, 2.0, u"a/b.png"_s},
        {"dots in the folder name", u"a.dir/b.jpg"_s, 2.0, 1.0, u"a.dir/b@2x.jpg"_s},
        {"no extension", u"a.dir/b"_s, 2.0, 1.0, u"a.dir/b@2x"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtworkProvider::variantId(c.id, c.shown, c.ratio), c.expected) << c.name;
    // Every control picture has both variants in the resources.
    for (const QString& name : {u"check_select"_s, u"check_unselect"_s}) {
        QSize one, two;
        ArtworkProvider::read(u"Vexilon/Controls/images/"_s + name + u".png"_s, {}, &one);
        ArtworkProvider::read(u"Vexilon/Controls/images/"_s + name + u"@2x.png"_s, {}, &two);
        EXPECT_FALSE(one.isEmpty()) << name.toStdString();
        // The @2x picture of check_select is 80x80, so its plain one must report 40x40.
        EXPECT_EQ(two, one * 2) << name.toStdString();
    }
}

TEST(ArtworkProvider, InstallsOncePerEngine) {
    QQmlEngine engine;
    ArtworkProvider::install(&engine);
    QQmlImageProviderBase* first = engine.imageProvider(u"artwork"_s);
    ASSERT_NE(first, nullptr);
    // An engine replaces a provider added again under the same id, so the second install has to
    // notice the first and leave it in place.
    ArtworkProvider::install(&engine);
    EXPECT_EQ(engine.imageProvider(u"artwork"_s), first);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
