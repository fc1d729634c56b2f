/*
 * Gives QML the image-provider address of a picture, choosing the variant before building the
 * address.
 */
#include "skinartwork.h"

#include "artworkprovider.h"

namespace vexilon::controls {

SkinArtwork* SkinArtwork::create(QQmlEngine*, QJSEngine*) { return new SkinArtwork; }

QString SkinArtwork::picture(const QString& id, double shown, double ratio) {
    return ArtworkProvider::address(ArtworkProvider::variantId(id, shown, ratio));
}

}  // namespace vexilon::controls
