/*
 * Builds the variant id of a sign-in picture from its name, extension, shown size and pixel ratio.
 * picture() turns that id into an address for QML, while startupPictureIds() lists the ids of the
 * start-up pictures for a given window width; both go through pictureId(), so equal inputs lead to
 * the same variant.
 */
#include "artwork.h"

#include <vexilon/controls/artworkprovider.h>
#include <vexilon/core/benchparam.h>

using namespace Qt::StringLiterals;

namespace vexilon::signin {

namespace {
// The resource path of a sign-in picture's variant (see Artwork::picture).
QString pictureId(const QString& name, const QString& extension, double shown, double ratio) {
    return controls::ArtworkProvider::variantId(u"Vexilon/Signin/images/"_s + name + u'.' + extension, shown, ratio);
}

struct StartupPicture {
    QLatin1StringView name, extension;
    double zoom;
};
constexpr StartupPicture kStartupPictures[] = {
    {"welcome"_L1, "jpg"_L1, 1.0},
    {"title"_L1, "png"_L1, 1.5},
    {"logo"_L1, "png"_L1, 1.0},
};
}  // namespace

Artwork* Artwork::create(QQmlEngine*, QJSEngine*) { return new Artwork; }

QString Artwork::picture(const QString& name, const QString& extension, double shown, double ratio) {
    return controls::ArtworkProvider::address(pictureId(name, extension, shown, ratio));
}

// The zoom multiplies the window scale: at twice BENCH_WIDTH scaleUI is 2.0, so "title" is listed
// at 3.0, "welcome" and "logo" at 2.0.
QStringList Artwork::startupPictureIds(int windowWidth, double ratio) {
    const double scaleUI = double(windowWidth) / core::BenchParam::BENCH_WIDTH;
    QStringList ids;
    for (const StartupPicture& p : kStartupPictures)
        ids << pictureId(p.name, p.extension, p.zoom * scaleUI, ratio);
    return ids;
}

}  // namespace vexilon::signin
