#pragma once
// The device services that screens use: keeping the screen awake, ending the process,
// opening a web address in the browser, and the notice of being sent to the background.
// One instance for the process (the QML singleton `Platform` of Vexilon.Platform).

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace vexilon::platform {

class KeepAwake;

class Platform : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keepingAwake READ keepingAwake NOTIFY keepingAwakeChanged)
    Q_PROPERTY(QString keepAwakeBackend READ keepAwakeBackend CONSTANT)
public:
    static Platform* instance();
    static Platform* create(QQmlEngine*, QJSEngine*);

    // Keeps the screen from dimming or locking for the rest of the run (no-op where the
    // platform offers no such service).
    Q_INVOKABLE void keepAwake();
    bool keepingAwake() const;
    QString keepAwakeBackend() const;

    // Ends the process. The caller has run its own quit steps before.
    Q_INVOKABLE void quit();

    // Opens a web address (http or https) in the device's browser; false when it could not
    // (no such address, or no browser to open it).
    Q_INVOKABLE bool openUrl(const QString& url);

    // Hands a text to the system's share sheet where the platform has one; where it has none
    // (a desktop, this build on every platform so far) the text goes to the clipboard.
    enum class ShareResult { Failed, SheetShown, Copied };
    Q_ENUM(ShareResult)
    Q_INVOKABLE vexilon::platform::Platform::ShareResult shareText(const QString& text);

    // Hooks for tests and for running the phone editions on a desktop:
    // what quit() does (ending the event loop by default) ...
    void setQuitActionForTesting(std::function<void()> action);
    // ... and the application being sent to the background, as the platform reports it.
    Q_INVOKABLE void sendToBackgroundForTesting();
    // ... and what opens a checked web address instead of the device's browser (none: the
    // browser), answering whether it could.
    void setUrlOpenerForTesting(std::function<bool(const QUrl&)> opener);

signals:
    void keepingAwakeChanged();
    // The application was sent to the background (Android edition: the screens quit).
    void deactivated();
    // quit() was called; emitted before the process is asked to end.
    void quitRequested();

private:
    explicit Platform(QObject* parent = nullptr);
    void applicationStateChanged(Qt::ApplicationState state);

    std::unique_ptr<KeepAwake> keepAwake_;
    std::function<void()> quitAction_;
    std::function<bool(const QUrl&)> urlOpener_;
};

}  // namespace vexilon::platform
