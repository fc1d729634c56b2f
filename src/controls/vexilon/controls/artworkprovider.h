#pragma once
// The application's own pictures, from its resources: "image://artwork/<path in the
// resources>", e.g. "image://artwork/Vexilon/Signin/images/logo.png". Each is read with the
// decoder of its file type alone. (Qt Quick's loader for plain files asks for the list of
// every image format on its first picture, which loads every image-format plugin and the
// libraries behind them; the start-up pictures neither wait for that nor keep it in memory.)
// Requested sizes follow Image.sourceSize: the picture is scaled down, never up, keeping
// its proportions.

#include <QQuickImageProvider>

class QQmlEngine;

namespace vexilon::controls {

class ArtworkProvider : public QQuickImageProvider {
public:
    static constexpr const char* kProviderId = "artwork";

    ArtworkProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Adds the provider to `engine` unless it has one already.
    static void install(QQmlEngine* engine);
    // The size a picture of `original` pixels is decoded at when `requested` is asked for.
    static QSize decodedSize(const QSize& original, const QSize& requested);
};

}  // namespace vexilon::controls
