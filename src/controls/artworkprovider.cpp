#include "artworkprovider.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QQmlEngine>
#include <QRunnable>
#include <QScreen>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace vexilon::controls {

namespace {

// A request for the picture at its own size (Image.sourceSize unset).
bool asksOwnSize(const QSize& requested) { return requested.width() <= 0 && requested.height() <= 0; }

// One decoding of a picture at its own size, done by whichever thread needs it first; the
// others wait for it.
class SharedDecode {
public:
    explicit SharedDecode(const QString& id) : id_(id) {}
    const QImage& image() {
        std::call_once(once_, [this] { image_ = ArtworkProvider::read(id_, {}); });
        return image_;
    }

private:
    const QString id_;
    std::once_flag once_;
    QImage image_;
};

struct PrefetchStore {
    QMutex mutex;
    QHash<QString, std::shared_ptr<SharedDecode>> decodes;
};
PrefetchStore& prefetchStore() {
    static PrefetchStore store;
    return store;
}

std::shared_ptr<SharedDecode> takePrefetched(const QString& id) {
    PrefetchStore& store = prefetchStore();
    QMutexLocker lock(&store.mutex);
    return store.decodes.take(id);
}

// One picture being read on the thread pool.
class ArtworkResponse : public QQuickImageResponse, public QRunnable {
public:
    ArtworkResponse(const QString& id, const QSize& requested) : id_(id), requested_(requested) {
        setAutoDelete(false);  // Qt Quick deletes the response once it has taken the picture
    }
    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return error_; }
    void run() override {
        if (const auto prefetched = asksOwnSize(requested_) ? takePrefetched(id_) : nullptr) image_ = prefetched->image();
        else image_ = ArtworkProvider::read(id_, requested_);
        if (image_.isNull()) error_ = u"no such picture: "_s + id_;
        // Sent from the response's own thread (Qt Quick's picture reader), whose event loop runs
        // only once the reader has connected to it: a picture decoded before that (a prefetched
        // one, say) would otherwise finish unheard and stay loading for ever.
        QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
    }

private:
    const QString id_;
    const QSize requested_;
    QImage image_;
    QString error_;
};

}  // namespace

QString ArtworkProvider::address(const QString& id) {
    return u"image://"_s + QLatin1StringView(kProviderId) + u'/' + id;
}

QString ArtworkProvider::variantId(const QString& id, double shown, double ratio) {
    if (ratio <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ratio = screen ? screen->devicePixelRatio() : 1.0;
    }
    if (shown * ratio <= 1.01) return id;
    const qsizetype dot = id.lastIndexOf(u'.');
    const qsizetype slash = id.lastIndexOf(u'/');
    if (dot <= slash) return id + u"@2x"_s;
    return QString(id).insert(dot, u"@2x"_s);
}

void ArtworkProvider::install(QQmlEngine* engine) {
    const QString id = QLatin1StringView(kProviderId);
    if (engine && !engine->imageProvider(id)) engine->addImageProvider(id, new ArtworkProvider);
}

void ArtworkProvider::prefetch(const QStringList& ids) {
    PrefetchStore& store = prefetchStore();
    for (const QString& id : ids) {
        auto decode = std::make_shared<SharedDecode>(id);
        {
            QMutexLocker lock(&store.mutex);
            if (store.decodes.contains(id)) continue;
            store.decodes.insert(id, decode);
        }
        QThreadPool::globalInstance()->start([decode] { decode->image(); });
    }
}

void ArtworkProvider::dropPrefetched() {
    PrefetchStore& store = prefetchStore();
    QMutexLocker lock(&store.mutex);
    store.decodes.clear();
}

QQuickImageResponse* ArtworkProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto* response = new ArtworkResponse(id, requestedSize);
    QThreadPool::globalInstance()->start(response);
    return response;
}

QSize ArtworkProvider::decodedSize(const QSize& original, const QSize& requested) {
    if (original.isEmpty() || asksOwnSize(requested)) return original;
    const int w = std::max(requested.width(), 0);
    const int h = std::max(requested.height(), 0);
    double ratio = 1.0;
    if (w > 0 && h > 0) ratio = std::min(double(w) / original.width(), double(h) / original.height());
    else if (w > 0) ratio = double(w) / original.width();
    else ratio = double(h) / original.height();
    if (ratio >= 1.0) return original;
    return {std::max(1, qRound(original.width() * ratio)), std::max(1, qRound(original.height() * ratio))};
}

QImage ArtworkProvider::read(const QString& id, const QSize& requested, QSize* originalSize) {
    // Only the resources are served, never a file of the device.
    QFile file(u":/"_s + id);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&file, id.section(u'.', -1).toLower().toLatin1());
    // The file type is known: without this, QImageReader offers the data to every plugin
    // (loading them all) before its own PNG decoder.
    reader.setAutoDetectImageFormat(false);
    const QSize original = reader.size();
    if (originalSize) *originalSize = original;
    const QSize target = decodedSize(original, requested);
    if (target != original) reader.setScaledSize(target);
    QImage image = reader.read();
    // Converted here, off the interface thread, to the form the scene graph draws from.
    if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

}  // namespace vexilon::controls
