#pragma once
// The application object: the window with its view stack, the start-up screen while the
// application initialises, then the first screen. On a desktop the window is phone-sized.

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

class QQmlEngine;
class QQuickWindow;

class Vexilon : public QObject {
    Q_OBJECT
public:
    struct Options {
        QSize windowSize;          // empty: phone-sized for the screen
        QString firstScreen;       // empty: the login screen
        QString edition;           // "android", "iphone" or empty (the platform's own)
        bool startupProbe = false; // print the time to the first screen's first frame, then quit
        QString rtmpHost;          // host:port of the room and registration servers; empty: built-in
        QString httpHost;          // host:port of the web API and the upload service; empty: built-in
        bool testCamera = false;   // the test-pattern camera and tone microphone, whatever the device has
    };

    enum class Parsed {
        Run,    // `options` are set
        Print,  // --help or --version: print `text` to standard output and exit successfully
        Error,  // a bad command line: `text` says why
    };
    // Reads the desktop build's options.
    static Parsed parseArguments(const QStringList& arguments, Options& options, QString& text);
    // The window size for a screen of `available` pixels: the 640 × 920 design scaled to fit.
    static QSize phoneWindowSize(const QSize& available);

    Vexilon(const Options& options, const QElapsedTimer& sinceStart);
    ~Vexilon() override;

    // Loads the window; false when it could not be created.
    bool start();

private slots:
    void firstScreenShown();
    void screenFailed(const QString& reason);

private:
    void beforeFrame();
    void frameTaken();
    void frameShown();
    void initialise();
    bool picturesLoading() const;
    static void useInterfaceFont();
    static void releaseStartupHeap();

    enum class Stage { StartupScreen, Initialised, FirstScreen, Done };

    Options options_;
    QElapsedTimer sinceStart_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> windowOwner_;  // goes before the engine
    QQuickWindow* window_ = nullptr;
    // Also read on the render thread, while the interface thread waits for it.
    std::atomic<Stage> stage_ = Stage::StartupScreen;
    std::atomic_bool frameComplete_ = false;  // what the frame being drawn holds, judged before it is drawn
};
