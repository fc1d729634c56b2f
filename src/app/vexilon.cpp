#include "vexilon.h"

#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include <vexilon/core/benchparam.h>
#include <vexilon/session/chatclass.h>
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

bool Vexilon::parseArguments(const QStringList& arguments, Options& options, QString& error) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                error = arg + u" needs a value"_s;
                return {};
            }
            return arguments[++i];
        };
        if (arg == u"--window-size"_s) {
            const QStringList parts = value().split(u'x');
            bool okW = false, okH = false;
            const int w = parts.value(0).toInt(&okW);
            const int h = parts.value(1).toInt(&okH);
            if (parts.size() != 2 || !okW || !okH || w < 100 || h < 100 || w > 4000 || h > 4000) {
                if (error.isEmpty()) error = u"--window-size takes WIDTHxHEIGHT, e.g. 360x518"_s;
                return false;
            }
            options.windowSize = QSize(w, h);
        } else if (arg == u"--screen"_s) {
            options.firstScreen = value();
            if (options.firstScreen.isEmpty()) return false;
            if (!vexilon::signin::ScreenRoutes::instance()->screenUrl(options.firstScreen).isValid()) {
                error = u"unknown screen "_s + options.firstScreen + u"; known: "_s +
                        vexilon::signin::ScreenRoutes::instance()->screenNames().join(u", "_s);
                return false;
            }
        } else if (arg == u"--edition"_s) {
            options.edition = value();
            if (options.edition != u"android"_s && options.edition != u"iphone"_s) {
                if (error.isEmpty()) error = u"--edition takes android or iphone"_s;
                return false;
            }
        } else if (arg == u"--rtmp-host"_s) {
            options.rtmpHost = value();
            static const QRegularExpression hostPort(u"^[A-Za-z0-9.-]+:[0-9]{1,5}$"_s);
            if (!hostPort.match(options.rtmpHost).hasMatch()) {
                if (error.isEmpty()) error = u"--rtmp-host takes HOST:PORT, e.g. 127.0.0.1:19350"_s;
                return false;
            }
        } else if (arg == u"--test-camera"_s) {
            options.testCamera = true;
        } else if (arg == u"--startup-probe"_s) {
            options.startupProbe = true;
        } else if (arg == u"--help"_s || arg == u"-h"_s) {
            error = u"usage: vexilon [--window-size WxH] [--screen NAME] [--edition android|iphone] "
                    "[--rtmp-host HOST:PORT] [--test-camera] [--startup-probe]"_s;
            return false;
        } else {
            error = u"unknown option "_s + arg;
            return false;
        }
        if (!error.isEmpty()) return false;
    }
    return true;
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
    }
    if (options_.firstScreen == u"mobile"_s) loadBroadcastScreen();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(u"qrc:/"_s);
    const QUrl first = options_.firstScreen.isEmpty()
                           ? vexilon::signin::ScreenRoutes::instance()->screenUrl(u"login"_s)
                           : vexilon::signin::ScreenRoutes::instance()->screenUrl(options_.firstScreen);
    QSize size = options_.windowSize;
    if (size.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        size = phoneWindowSize(screen ? screen->availableSize() : QSize());
    }
    // Sized from the start, so that the screens ask for their pictures at the final size.
    engine_->setInitialProperties({{u"firstScreen"_s, first}, {u"width"_s, size.width()}, {u"height"_s, size.height()}});
    engine_->load(QUrl(u"qrc:/Vexilon/Signin/AppWindow.qml"_s));
    if (engine_->rootObjects().isEmpty()) return false;
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (!window_) return false;
    window_->resize(size);
    connect(window_, &QQuickWindow::afterAnimating, this, &Vexilon::beforeFrame);
    connect(window_, &QQuickWindow::frameSwapped, this, &Vexilon::frameShown);
    // The window appears once the start-up screen has its pictures (they are decoded in the
    // background), so that its first frame is the whole start-up screen.
    window_->create();
    if (window_->property("startupScreenReady").toBool()) window_->show();
    else connect(window_, SIGNAL(startupScreenReadyChanged()), this, SLOT(startupScreenReady()));
    return true;
}

void Vexilon::startupScreenReady() {
    if (!window_->property("startupScreenReady").toBool() || window_->isVisible()) return;
    window_->show();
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

void Vexilon::frameShown() {
    if (!frameComplete_) return;
    frameComplete_ = false;
    if (stage_ == Stage::StartupScreen) {
        // The start-up screen is on the screen with its pictures: initialise behind it.
        stage_ = Stage::Initialised;
        initialise();
    } else if (stage_ == Stage::FirstScreen) {
        stage_ = Stage::Done;
        disconnect(window_, nullptr, this, nullptr);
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
        // The first screen is on show: now the broadcast screen, which nothing before needs.
        QTimer::singleShot(0, this, &Vexilon::loadBroadcastScreen);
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

void Vexilon::loadBroadcastScreen() {
#ifdef VEXILON_BROADCAST_MODULE
    if (broadcastLoaded_) return;
    broadcastLoaded_ = true;
    QLibrary module(QCoreApplication::applicationDirPath() + u'/' + QLatin1StringView(VEXILON_BROADCAST_MODULE));
    if (!module.load()) {
        std::fprintf(stderr, "the broadcast screen could not be loaded: %s\n", qPrintable(module.errorString()));
        return;
    }
    // It stays loaded for the life of the process (a QLibrary going away does not unload it).
    using Configure = void (*)(const QString*, bool);
    const QString liveApp =
        options_.rtmpHost.isEmpty() ? QString() : u"rtmp://"_s + options_.rtmpHost + u"/MobileLive"_s;
    // Without --test-camera the hardware is used where it exists, the test sources otherwise.
    if (auto configure = reinterpret_cast<Configure>(module.resolve("vexilon_broadcast_configure")))
        configure(&liveApp, options_.testCamera);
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
