#include "artworkprovider.h"

#include <QFile>
#include <algorithm>
#include <QImageReader>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace vexilon::controls {

ArtworkProvider::ArtworkProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void ArtworkProvider::install(QQmlEngine* engine) {
    const QString id = QLatin1StringView(kProviderId);
    if (engine && !engine->imageProvider(id)) engine->addImageProvider(id, new ArtworkProvider);
}

QSize ArtworkProvider::decodedSize(const QSize& original, const QSize& requested) {
    if (original.isEmpty()) return original;
    const int w = requested.width() > 0 ? requested.width() : 0;
    const int h = requested.height() > 0 ? requested.height() : 0;
    if (w == 0 && h == 0) return original;
    double ratio = 1.0;
    if (w > 0 && h > 0) ratio = std::min(double(w) / original.width(), double(h) / original.height());
    else if (w > 0) ratio = double(w) / original.width();
    else ratio = double(h) / original.height();
    if (ratio >= 1.0) return original;
    return {std::max(1, qRound(original.width() * ratio)), std::max(1, qRound(original.height() * ratio))};
}

QImage ArtworkProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Only the resources are served, never a file of the device.
    QFile file(u":/"_s + id);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString suffix = id.section(u'.', -1).toLower();
    QImageReader reader(&file, suffix.toLatin1());
    const QSize original = reader.size();
    if (size) *size = original;
    const QSize target = decodedSize(original, requestedSize);
    if (target != original) reader.setScaledSize(target);
    QImage image = reader.read();
    // The form the scene graph draws from, converted here off the interface thread.
    if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

}  // namespace vexilon::controls
