/*
 * Gives the screens one process-wide object that forwards device requests to Qt or to the
 * KeepAwake implementation. Application state changes and granted keep-awake requests come back as
 * its signals. Replaceable functions stand in for quitting and opening addresses in tests.
 */
#include "vexilon/platform/platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

#include "vexilon/platform/keepawake.h"

namespace vexilon::platform {

// The application object must exist before the first call: it becomes the parent, and the
// constructor connects to its state changes only once.
Platform* Platform::instance() {
    static Platform* platform = new Platform(QCoreApplication::instance());
    return platform;
}

Platform* Platform::create(QQmlEngine*, QJSEngine*) {
    Platform* platform = instance();
    // Without this the QML engine could delete an object that C++ code still uses.
    QQmlEngine::setObjectOwnership(platform, QQmlEngine::CppOwnership);
    return platform;
}

Platform::Platform(QObject* parent)
    : QObject(parent), keepAwake_(KeepAwake::create()),
      quitAction_([] { QCoreApplication::exit(0); }) {
    connect(keepAwake_.get(), &KeepAwake::activeChanged, this, &Platform::keepingAwakeChanged);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &Platform::applicationStateChanged);
    }
}

void Platform::keepAwake() { keepAwake_->acquire(); }

bool Platform::keepingAwake() const { return keepAwake_->isActive(); }

QString Platform::keepAwakeBackend() const { return keepAwake_->backend(); }

// Directly connected listeners finish before the action runs. With an empty action only the signal
// is sent.
void Platform::quit() {
    emit quitRequested();
    if (quitAction_) quitAction_();
}

bool Platform::openUrl(const QString& url) {
    QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")))
        return false;
    return urlOpener_ ? urlOpener_(target) : QDesktopServices::openUrl(target);
}

void Platform::setUrlOpenerForTesting(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }

Platform::ShareResult Platform::shareText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return ShareResult::Failed;
    clipboard->setText(text);
    // setText() returns no result, so reading the text back is how a refused copy is noticed.
    return clipboard->text() == text ? ShareResult::Copied : ShareResult::Failed;
}

void Platform::setQuitActionForTesting(std::function<void()> action) { quitAction_ = std::move(action); }

// Suspended counts as background in both platform branches below, so this works on a desktop too.
void Platform::sendToBackgroundForTesting() { applicationStateChanged(Qt::ApplicationSuspended); }

void Platform::applicationStateChanged(Qt::ApplicationState state) {
    // Only a phone goes to the background: on a desktop a window merely losing the focus
    // reports ApplicationInactive, which must not end the application.
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    const bool background = state != Qt::ApplicationActive;
#else
    const bool background = state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden;
#endif
    // Sent for each matching state change: on a phone, Inactive followed by Suspended emits it
    // twice, so receivers must tolerate repeats.
    if (background) emit deactivated();
}

}  // namespace vexilon::platform
