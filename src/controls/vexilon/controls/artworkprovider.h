#pragma once
// The application's own pictures, from its resources: "image://artwork/<path in the
// resources>", e.g. "image://artwork/Vexilon/Signin/images/logo.png". Each is read with the
// decoder of its file type alone, on the thread pool, so that a screen's pictures decode side
// by side. (Qt Quick's loader for plain files asks for the list of every image format on its
// first picture, which loads every image-format plugin and the libraries behind them, then
// decodes one picture after the other on a single thread.)
// Requested sizes follow Image.sourceSize: the picture is scaled down, never up, keeping its
// proportions.

#include <QQuickAsyncImageProvider>

class QQmlEngine;

namespace vexilon::controls {

class ArtworkProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kProviderId = "artwork";

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The address QML loads the picture at resource path `id` from.
    static QString address(const QString& id);
    // The variant of the picture `id` ("dir/name.png") that stays sharp when drawn `shown` times
    // its design size on a screen of pixel ratio `ratio`: `id` itself, drawn at the design size,
    // or "dir/name@2x.png", twice that. Before its window is on a screen an item's
    // Screen.devicePixelRatio is 0; the primary screen's ratio then stands in, so that the
    // picture is not decoded twice.
    static QString variantId(const QString& id, double shown, double ratio);
    // Adds the provider to `engine` unless it has one already.
    static void install(QQmlEngine* engine);
    // Starts decoding the pictures `ids` at their own size now, for screens still to be
    // created: their first request (without a requested size) takes the result, waiting for it
    // if need be. dropPrefetched() forgets those that nobody asked for.
    static void prefetch(const QStringList& ids);
    static void dropPrefetched();
    // Reads the picture at resource path `id` for `requested` (see above), in the form the
    // scene graph draws from; a null image when the resources have no such picture.
    static QImage read(const QString& id, const QSize& requested, QSize* originalSize = nullptr);
    // The size a picture of `original` pixels is decoded at when `requested` is asked for.
    static QSize decodedSize(const QSize& original, const QSize& requested);
};

}  // namespace vexilon::controls
