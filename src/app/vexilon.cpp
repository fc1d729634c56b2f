#include "vexilon.h"

#include <QCommandLineParser>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vexilon/controls/artworkprovider.h>
#include <vexilon/core/appsettings.h>
#include <vexilon/webapi/webrequest.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/signin/artwork.h>
#include <vexilon/signin/screenroutes.h>
#include <vexilon/signin/signinrules.h>

using namespace Qt::StringLiterals;

namespace {

// Resident memory of this process in kilobytes (Linux), or -1.
long residentKilobytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace

Vexilon::Parsed Vexilon::parseArguments(const QStringList& arguments, Options& options, QString& text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Vexilon: live broadcasting from the phone's camera into a chat room."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Shows these options."_s);
    const QCommandLineOption version(u"version"_s, u"Shows the version."_s);
    const QCommandLineOption windowSize(u"window-size"_s, u"The window's size (default: the design scaled to the screen)."_s,
                                        u"WxH"_s);
    const QCommandLineOption screen(u"screen"_s, u"The first screen, by name or qrc: address."_s, u"NAME"_s);
    const QCommandLineOption edition(u"edition"_s, u"Runs as the Android or the iPhone edition."_s, u"android|iphone"_s);
    const QCommandLineOption rtmpHost(u"rtmp-host"_s, u"Another back end's RTMP services."_s, u"HOST:PORT"_s);
    const QCommandLineOption httpHost(u"http-host"_s, u"Another back end's web API and upload service."_s, u"HOST:PORT"_s);
    const QCommandLineOption testCamera(u"test-camera"_s, u"The test-pattern camera and tone microphone."_s);
    const QCommandLineOption startupProbe(u"startup-probe"_s, u"Prints the time to the first screen's first frame, then quits."_s);
    parser.addOptions({help, version, windowSize, screen, edition, rtmpHost, httpHost, testCamera, startupProbe});
    if (!parser.parse(arguments)) {
        text = parser.errorText();
        return Parsed::Error;
    }
    if (parser.isSet(help)) {
        text = parser.helpText();
        return Parsed::Print;
    }
    if (parser.isSet(version)) {
        text = u"Vexilon "_s + QCoreApplication::applicationVersion() + u'\n';
        return Parsed::Print;
    }
    if (!parser.positionalArguments().isEmpty()) {
        text = u"unexpected argument "_s + parser.positionalArguments().first();
        return Parsed::Error;
    }
    if (parser.isSet(windowSize)) {
        const QStringList parts = parser.value(windowSize).split(u'x');
        bool okW = false, okH = false;
        const int w = parts.value(0).toInt(&okW);
        const int h = parts.value(1).toInt(&okH);
        if (parts.size() != 2 || !okW || !okH || w < 100 || h < 100 || w > 4000 || h > 4000) {
            text = u"--window-size takes WIDTHxHEIGHT, e.g. 360x518"_s;
            return Parsed::Error;
        }
        options.windowSize = QSize(w, h);
    }
    if (parser.isSet(screen)) {
        options.firstScreen = parser.value(screen);
        if (!vexilon::signin::ScreenRoutes::instance()->screenUrl(options.firstScreen).isValid()) {
            text = u"unknown screen "_s + options.firstScreen + u"; known: "_s +
                    vexilon::signin::ScreenRoutes::instance()->screenNames().join(u", "_s);
            return Parsed::Error;
        }
    }
    if (parser.isSet(edition)) {
        options.edition = parser.value(edition);
        if (options.edition != u"android"_s && options.edition != u"iphone"_s) {
            text = u"--edition takes android or iphone"_s;
            return Parsed::Error;
        }
    }
    static const QRegularExpression hostPort(u"^[A-Za-z0-9.-]+:[0-9]{1,5}$"_s);
    if (parser.isSet(rtmpHost)) {
        options.rtmpHost = parser.value(rtmpHost);
        if (!hostPort.match(options.rtmpHost).hasMatch()) {
            text = u"--rtmp-host takes HOST:PORT, e.g. 127.0.0.1:19350"_s;
            return Parsed::Error;
        }
    }
    if (parser.isSet(httpHost)) {
        options.httpHost = parser.value(httpHost);
        if (!hostPort.match(options.httpHost).hasMatch()) {
            text = u"--http-host takes HOST:PORT, e.g. 127.0.0.1:18080"_s;
            return Parsed::Error;
        }
    }
    options.testCamera = parser.isSet(testCamera);
    options.startupProbe = parser.isSet(startupProbe);
    return Parsed::Run;
}

QSize Vexilon::phoneWindowSize(const QSize& available) {
    constexpr int kWidth = vexilon::core::BenchParam::BENCH_WIDTH;
    constexpr int kHeight = vexilon::core::BenchParam::BENCH_HEIGHT;
    if (available.isEmpty()) return {kWidth, kHeight};
    // Leave room for the desktop's own bars.
    const double fit = std::min({1.0, available.height() * 0.9 / kHeight, available.width() * 0.9 / kWidth});
    return {static_cast<int>(kWidth * fit), static_cast<int>(kHeight * fit)};
}

Vexilon::Vexilon(const Options& options, const QElapsedTimer& sinceStart)
    : options_(options), sinceStart_(sinceStart) {}

Vexilon::~Vexilon() = default;

bool Vexilon::start() {
    if (options_.edition == u"android"_s) vexilon::core::BenchParam::setPlatformVersionForTesting(u"AND desktop"_s);
    else if (options_.edition == u"iphone"_s) vexilon::core::BenchParam::setPlatformVersionForTesting(u"IOS desktop"_s);

    if (!options_.rtmpHost.isEmpty()) {
        const QString base = u"rtmp://"_s + options_.rtmpHost + u'/';
        vexilon::signin::overrideServerAddresses(base + u"MobileLiveRoom"_s, base + u"MobileRegApp"_s);
        vexilon::core::AppSettings::current().liveApp = base + u"MobileLive"_s;
    }
    if (!options_.httpHost.isEmpty()) {
        vexilon::webapi::setHosts(options_.httpHost, options_.httpHost);
        vexilon::core::AppSettings::current().uploadUrl =
            u"http://"_s + options_.httpHost + u"/Mobile/upload_recordsnap.php"_s;
        vexilon::core::AppSettings::current().siteHost = options_.httpHost;
    }
    vexilon::core::AppSettings::current().simulatedMedia = options_.testCamera;
    QSize size = options_.windowSize;
    if (size.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        size = phoneWindowSize(screen ? screen->availableSize() : QSize());
    }
    // The start-up screen's pictures decode on the thread pool while its code loads.
    vexilon::controls::ArtworkProvider::prefetch(vexilon::signin::Artwork::startupPictureIds(size.width()));
    useInterfaceFont();
    // The texts are drawn at the sizes they are laid out at, never scaled on the fly: glyphs
    // rasterised at their size are cheaper to make and to keep than a distance field per glyph,
    // which the many distinct Chinese characters would each need.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    // A plain engine: nothing here needs QQmlApplicationEngine's file selectors or translation lookup.
    engine_ = std::make_unique<QQmlEngine>();
    // The screens' QML modules, each loaded when a screen first imports it.
    engine_->addImportPath(QCoreApplication::applicationDirPath() + u"/" VEXILON_QML_DIR ""_s);
    const QUrl first = options_.firstScreen.isEmpty()
                           ? vexilon::signin::ScreenRoutes::instance()->screenUrl(u"login"_s)
                           : vexilon::signin::ScreenRoutes::instance()->screenUrl(options_.firstScreen);
    QQmlComponent component(engine_.get());
    component.loadUrl(QUrl(u"qrc:/Vexilon/Signin/AppWindow.qml"_s), QQmlComponent::Asynchronous);
    // While the engine's own thread loads the window's code, this one loads the interface font
    // at the start-up screen's text size.
    QFont labelFont = QGuiApplication::font();
    labelFont.setPixelSize(qRound(vexilon::core::BenchParam::labelFontSize(size.width())));
    QFontMetricsF(labelFont).horizontalAdvance(u"Vexilon 版"_s);
    if (component.isLoading()) {
        QEventLoop loaded;
        connect(&component, &QQmlComponent::statusChanged, &loaded, &QEventLoop::quit);
        loaded.exec();
    }
    // The window's module (or one it imports) cannot be loaded: a broken installation.
    if (!component.isReady()) {
        std::fprintf(stderr, "vexilon: the window cannot be loaded: %s\n", qPrintable(component.errorString()));
        return false;
    }
    // Sized from the start, so that the screens ask for their pictures at the final size.
    QObject* root = component.createWithInitialProperties(
        {{u"firstScreen"_s, first}, {u"width"_s, size.width()}, {u"height"_s, size.height()}});
    window_ = qobject_cast<QQuickWindow*>(root);
    if (!window_) {
        delete root;
        std::fprintf(stderr, "the window could not be created: %s\n", qPrintable(component.errorString()));
        return false;
    }
    windowOwner_.reset(window_);
    // A screen whose code or module cannot be loaded ends the application with the reason.
    connect(window_, SIGNAL(screenFailed(QString)), this, SLOT(screenFailed(QString)));
    window_->resize(size);
    connect(window_, &QQuickWindow::afterAnimating, this, &Vexilon::beforeFrame);
    connect(window_, &QQuickWindow::afterSynchronizing, this, &Vexilon::frameTaken, Qt::DirectConnection);
    connect(window_, &QQuickWindow::frameSwapped, this, &Vexilon::frameShown);
    // The window appears once the start-up screen has its pictures (decoded since start-up
    // began, they are in as soon as the picture reader hands them over), so that its first
    // frame is the whole start-up screen.
    if (window_->property("startupScreenReady").toBool()) window_->show();
    else connect(window_, SIGNAL(startupScreenReadyChanged()), window_, SLOT(show()));
    return true;
}

// Judged on the interface thread just before a frame is synchronised, so that frameShown()
// knows what that frame held, whichever thread renders it.
void Vexilon::beforeFrame() {
    switch (stage_) {
    case Stage::StartupScreen:
        frameComplete_ = window_->property("startupScreenReady").toBool();
        break;
    case Stage::FirstScreen:
        frameComplete_ = !picturesLoading();
        break;
    default:
        frameComplete_ = false;
    }
}

// Called once a frame's content has been handed to the scene graph, on the thread that renders
// it (the interface thread waits meanwhile). From the whole start-up screen's frame on, the
// application initialises behind that screen: where a render thread draws the frame, the
// initialisation and the first screen's creation run while it does.
void Vexilon::frameTaken() {
    if (stage_ != Stage::StartupScreen || !frameComplete_) return;
    frameComplete_ = false;
    stage_ = Stage::Initialised;
    QMetaObject::invokeMethod(this, &Vexilon::initialise, Qt::QueuedConnection);
}

void Vexilon::frameShown() {
    if (!frameComplete_) return;
    frameComplete_ = false;
    if (stage_ == Stage::FirstScreen) {
        stage_ = Stage::Done;
        disconnect(window_, nullptr, this, nullptr);
        vexilon::controls::ArtworkProvider::dropPrefetched();
        releaseStartupHeap();
        if (options_.startupProbe) {
            // The screen by its QML type (file) name, e.g. "LoginView".
            const auto* screen = window_->property("currentScreen").value<QQuickItem*>();
            const QByteArray type = screen ? QByteArray(screen->metaObject()->className()).split('_').value(0) : "none";
            std::printf("first-frame ms=%lld rss_kb=%ld screen=%s\n", static_cast<long long>(sinceStart_.elapsed()),
                        residentKilobytes(), type.constData());
            std::fflush(stdout);
            QCoreApplication::exit(0);
            return;
        }
    }
}

void Vexilon::initialise() {
    // The session client (and with it the local settings store).
    vexilon::session::ChatClass::getInstance();
    connect(window_, SIGNAL(firstScreenShown()), this, SLOT(firstScreenShown()));
    QMetaObject::invokeMethod(window_, "initialised");
}

void Vexilon::firstScreenShown() {
    // Waits for the first frame that draws the first screen with all its pictures.
    stage_ = Stage::FirstScreen;
    window_->update();
}

// Start-up compiles the window's and the first screen's code and decodes their pictures; what
// that borrowed from the heap and has given back is handed to the system once the first
// screen stands, so that the steady screen does not carry it.
void Vexilon::releaseStartupHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void Vexilon::screenFailed(const QString& reason) {
    std::fprintf(stderr, "vexilon: %s\n", qPrintable(reason));
    QCoreApplication::exit(1);
}

// The interface is in Chinese: its texts are set in a CJK font that also holds the Latin
// letters, so that a line never needs a second font looked up and loaded for its Chinese
// characters. The phones' own system fonts already cover both.
void Vexilon::useInterfaceFont() {
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    QFont font = QGuiApplication::font();
    font.setFamilies({u"WenQuanYi Micro Hei"_s, u"Noto Sans CJK SC"_s, u"Source Han Sans SC"_s,
                      u"Droid Sans Fallback"_s, font.family()});
    QGuiApplication::setFont(font);
#endif
}

bool Vexilon::picturesLoading() const {
    QList<QQuickItem*> pending{window_->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2 /* Loading */) return true;
        pending.append(item->childItems());
    }
    return false;
}
