/*
 * Runs the development back end as a child process for the QML tests and records the application
 * events that the pages under test send. The constructor subscribes to three dispatchers, whose
 * handlers append to lists that QML reads through properties. Nothing is started when the engine
 * appears: a test calls restart(), which replaces the server, points the web API at it and signs
 * the demo account in. Those steps depend on each other, since the addresses contain ports known
 * only once the process runs. At the end of the run the account is logged out and the process
 * released.
 */
#pragma once
// The catalogue's Quick tests run against the development back end, started here as a
// process on free ports with a fresh data folder (stopped by its PID at the end), with the
// demo account signed in through the session client. QML sees it as `backend`.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <memory>

#include <vexilon/core/panelevent.h>
#include <vexilon/core/playhistoryevent.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <vexilon_config.h>

#include "devserverprocess.h"

class CatalogueBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString jsonUrl READ jsonUrl NOTIFY changed)
    Q_PROPERTY(quint32 demoId READ demoId CONSTANT)
    Q_PROPERTY(QString sessionKey READ sessionKey NOTIFY changed)
    Q_PROPERTY(QString output READ output NOTIFY changed)
    Q_PROPERTY(QVariantList squareEvents READ squareEvents NOTIFY eventsChanged)
    Q_PROPERTY(QStringList playUrls READ playUrls NOTIFY eventsChanged)
    Q_PROPERTY(QVariantList panelCodes READ panelCodes NOTIFY eventsChanged)

public:
    static constexpr quint32 kDemoId = 10000;

    // Subscribing here, before any QML is loaded, means that events sent while the first page is
    // being built are recorded too.
    CatalogueBackend() {
        using namespace vexilon::core;
        SquareEvent::setDispatcher().subscribe(this, [this](const SquareEvent& e) {
            squareEvents_.append(QVariantMap{{QStringLiteral("kind"), e._setKind},
                                             {QStringLiteral("subKind"), e._setSubKind},
                                             {QStringLiteral("object"), e._kindObject}});
            emit eventsChanged();
        });
        PlayHistoryEvent::playHistoryDispatcher().subscribe(this, [this](const PlayHistoryEvent& e) {
            playUrls_.append(e._videoUrl);
            emit eventsChanged();
        });
        PanelEvent::panelDispatcher().subscribe(this, [this](const PanelEvent& e) {
            panelCodes_.append(e._panelKind);
            emit eventsChanged();
        });
    }

    bool ready() const { return ready_; }
    QString jsonUrl() const { return vexilon::webapi::jsonUrl(); }
    quint32 demoId() const { return kDemoId; }
    QString sessionKey() const { return vexilon::session::ChatClass::getInstance()->getMyInfo()->session(); }
    // Empty before the first restart() and after stop(), when there is no process to ask.
    QString output() const { return server_ ? server_->output() : QString(); }
    QVariantList squareEvents() const { return squareEvents_; }
    QStringList playUrls() const { return playUrls_; }
    QVariantList panelCodes() const { return panelCodes_; }

    // A fresh back end with the seeded catalogue, and the demo account signed in to it.
    Q_INVOKABLE bool restart() {
        using vexilon::session::ChatClass;
        // Cleared first so that a failed start leaves the property false.
        ready_ = false;
        auto* chat = ChatClass::getInstance();
        chat->ChatLogout();
        // The old process object is destroyed by this assignment, after the new one is constructed
        // but before it is started.
        server_ = std::make_unique<sessiontest::DevServerProcess>();
        if (!server_->start(QStringLiteral(VEXILON_DEVSERVER_PATH),
                            {QStringLiteral("--demo-password"), QStringLiteral("demo-pass-1")})) {
            emit changed();
            return false;
        }
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server_->httpPort());
        // Has to follow start(), because the port is not known earlier; one back end serves as
        // both hosts.
        vexilon::webapi::setHostsForTesting(host, host);
        chat->setMyInfoPass(kDemoId, QStringLiteral("demo-pass-1"), QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
        chat->ChatPassLogin(server_->rtmpUrl(QStringLiteral("MobileLiveRoom")), kDemoId);
        QDeadlineTimer deadline(20000);
        // The call from QML is synchronous, so events are pumped here to let the sign-in proceed,
        // for at most 20 s.
        while (!chat->isSignedIn() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Being signed in is not enough: without a session key the result is still false.
        ready_ = chat->isSignedIn() && !sessionKey().isEmpty();
        emit changed();
        return ready_;
    }
    Q_INVOKABLE void clearEvents() {
        squareEvents_.clear();
        playUrls_.clear();
        panelCodes_.clear();
        emit eventsChanged();
    }
    void stop() {
        // Logs out while the server still exists to be talked to.
        vexilon::session::ChatClass::getInstance()->ChatLogout();
        server_.reset();
    }

signals:
    void changed();
    void eventsChanged();

private:
    std::unique_ptr<sessiontest::DevServerProcess> server_;
    bool ready_ = false;
    QVariantList squareEvents_;
    QStringList playUrls_;
    QVariantList panelCodes_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        // The context property does not take ownership, so the object is a member that lives as
        // long as this setup.
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), &backend_);
    }
    void cleanupTestCase() { backend_.stop(); }

private:
    CatalogueBackend backend_;
};
