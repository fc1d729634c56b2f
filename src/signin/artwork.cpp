#include "artwork.h"

#include <QGuiApplication>
#include <QScreen>

#include <vexilon/controls/artworkprovider.h>
#include <vexilon/core/benchparam.h>

using namespace Qt::StringLiterals;

namespace vexilon::signin {

namespace {
// The resource path of a sign-in picture's variant (see Artwork::picture).
QString pictureId(const QString& name, const QString& extension, double shown, double ratio) {
    if (ratio <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ratio = screen ? screen->devicePixelRatio() : 1.0;
    }
    return u"Vexilon/Signin/images/"_s + name + (shown * ratio > 1.01 ? u"@2x"_s : QString()) + u'.' + extension;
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

QStringList Artwork::startupPictureIds(int windowWidth, double ratio) {
    const double scaleUI = double(windowWidth) / core::BenchParam::BENCH_WIDTH;
    QStringList ids;
    for (const StartupPicture& p : kStartupPictures)
        ids << pictureId(p.name, p.extension, p.zoom * scaleUI, ratio);
    return ids;
}

}  // namespace vexilon::signin
