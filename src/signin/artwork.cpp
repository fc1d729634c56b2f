#include "artwork.h"

#include <QGuiApplication>
#include <QScreen>

#include <vexilon/core/benchparam.h>

using namespace Qt::StringLiterals;

namespace vexilon::signin {

namespace {
constexpr auto kProviderPrefix = "image://artwork/"_L1;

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
    if (ratio <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ratio = screen ? screen->devicePixelRatio() : 1.0;
    }
    return kProviderPrefix + u"Vexilon/Signin/images/"_s + name + (shown * ratio > 1.01 ? u"@2x"_s : QString()) +
           u'.' + extension;
}

QStringList Artwork::startupPictureIds(int windowWidth, double ratio) {
    const double scaleUI = double(windowWidth) / core::BenchParam::BENCH_WIDTH;
    QStringList ids;
    for (const StartupPicture& p : kStartupPictures)
        ids << picture(p.name, p.extension, p.zoom * scaleUI, ratio).mid(kProviderPrefix.size());
    return ids;
}

}  // namespace vexilon::signin
