#pragma once
// The world of the sign-in screen tests: the development back end in this process on free
// ports of 127.0.0.1, a second client that can take the demo user's room, the platform's
// quit and background hooks, and the remembered sign-in.

#include <QObject>
#include <vexilon_config.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include <vexilon/core/benchparam.h>
#include <vexilon/core/md5.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/rtmpservices.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/platform/credentialstore.h>
#include <vexilon/platform/platform.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/signin/signinrules.h>

class SigninBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 demoUserId READ demoUserId CONSTANT)
    Q_PROPERTY(QString demoPassword READ demoPassword CONSTANT)
    Q_PROPERTY(int quitCount READ quitCount NOTIFY quitCountChanged)
    Q_PROPERTY(bool occupied READ occupied NOTIFY occupiedChanged)
    Q_PROPERTY(QString storedPassword READ storedPassword NOTIFY storedPasswordChanged)
    Q_PROPERTY(bool storeBusy READ storeBusy NOTIFY storeBusyChanged)

public:
    bool start() {
        if (!dir_.isValid()) return false;
        vexilon::platform::CredentialStore::setServiceForTesting(
            QStringLiteral("VexilonSigninTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        vexilon::platform::Platform::instance()->setQuitActionForTesting([this] {
            ++quits_;
            emit quitCountChanged();
        });
        vexilon::devserver::Options options;
        options.dataDir = dir_.path();
        options.rtmpPort = 0;
        options.httpPort = 0;
        options.roomCapacity = 1;  // a room with one other user in it is full
        options.reserveOwnerSeat = false;  // ... even for its owner, so that "max" can be shown
        options.demoPassword = demoPassword();
        options.passwordIterations = 1000;
        QString error;
        if (!server_.start(options, &error)) {
            qWarning("development back end did not start: %s", qPrintable(error));
            return false;
        }
        useOwnServer();
        // A second registered user, who can take the demo user's room.
        otherUserId_ = server_.store().createUser(vexilon::core::MD5::Hash(otherPassword()), QStringLiteral("other")).value_or(0);
        return server_.demoUserId() != 0 && otherUserId_ != 0;
    }

    quint32 demoUserId() const { return server_.demoUserId(); }
    QString demoPassword() const { return QStringLiteral("demo-pass-42"); }
    int quitCount() const { return quits_; }
    bool occupied() const { return occupied_; }
    QString storedPassword() const { return storedPassword_; }
    bool storeBusy() const { return storeBusy_; }

    Q_INVOKABLE int membersInDemoRoom() const { return server_.rtmp()->memberCount(demoUserId()); }
    Q_INVOKABLE void setServiceOff(bool off) { server_.rtmp()->setServiceOff(off); }

    // Another client enters the demo user's room: the demo user himself (the app then hears
    // "exist") or another user (the room of one is then full: "max").
    Q_INVOKABLE void occupyDemoRoom(bool asDemoUser) {
        leaveDemoRoom();
        occupant_ = std::make_unique<vexilon::net::NetConnection>();
        occupant_->setClient([this](const QString& method, const vexilon::amf0::Array& args) {
            if (method == QLatin1String("showLoginLiveMsg") && !args.empty() && args[0].isString() &&
                args[0].toString() == "success") {
                occupied_ = true;
                emit occupiedChanged();
            }
            return vexilon::amf0::Value::undefined();
        });
        const quint32 user = asDemoUser ? demoUserId() : otherUserId_;
        const QString password = asDemoUser ? demoPassword() : otherPassword();
        using vexilon::amf0::Value;
        occupant_->connectTo(roomApp() + QLatin1Char('/') + QString::number(demoUserId()),
                             {Value::number(user), Value::string(vexilon::core::MD5::Hash(password).toStdString()),
                              Value::boolean(true), Value::boolean(true), Value::string("Android")});
    }
    Q_INVOKABLE void leaveDemoRoom() {
        if (occupant_) occupant_->close();
        occupant_.reset();
        if (occupied_) {
            occupied_ = false;
            emit occupiedChanged();
        }
    }

    // The screens connect to a port where nothing listens (refused connections), or back to
    // the back end.
    Q_INVOKABLE void useClosedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString base = QStringLiteral("rtmp://127.0.0.1:%1/").arg(probe.serverPort());
        probe.close();
        vexilon::signin::overrideServerAddresses(base + QStringLiteral("MobileLiveRoom"),
                                                      base + QStringLiteral("MobileRegApp"));
    }
    Q_INVOKABLE void useOwnServer() {
        vexilon::signin::overrideServerAddresses(roomApp(), regApp());
    }

    // "android" or "iphone": which edition the screens see.
    Q_INVOKABLE void setEdition(const QString& edition) {
        vexilon::core::BenchParam::setPlatformVersionForTesting(
            edition == QLatin1String("android") ? QStringLiteral("AND 13") : QStringLiteral("IOS 16"));
    }
    Q_INVOKABLE void sendToBackground() { vexilon::platform::Platform::instance()->sendToBackgroundForTesting(); }
    // Every write of the credential store fails (as when its dialog is declined), or none.
    Q_INVOKABLE void failStoreWrites(bool fail) {
        using Store = vexilon::platform::CredentialStore;
        Store::setWriteOutcomeForTesting(fail ? std::optional(Store::Outcome::Failed) : std::nullopt);
    }
    Q_INVOKABLE void signOut() { vexilon::session::ChatClass::getInstance()->ChatLogout(); }

    // The remembered sign-in: "user" in the local settings store, the password in the store.
    Q_INVOKABLE QString storedUser() const { return cookie().value(QStringLiteral("user")).toString(); }
    // The remember box's state as the next run reads it ("" when none is stored).
    Q_INVOKABLE QString storedRemember() const { return cookie().value(QStringLiteral("remember")).toString(); }
    Q_INVOKABLE void remember(const QString& user, const QString& password) {
        QSettings c = cookie();
        c.setValue(QStringLiteral("user"), user);
        c.sync();
        setBusy(true);
        store_.write(password, [this](auto) { setBusy(false); });
    }
    Q_INVOKABLE void forget() {
        QSettings c = cookie();
        c.remove(QStringLiteral("user"));
        c.sync();
        setBusy(true);
        store_.remove([this](auto) { setBusy(false); });
    }
    Q_INVOKABLE void readStoredPassword() {
        storedPassword_.clear();
        emit storedPasswordChanged();
        store_.read([this](auto, const QString& password) {
            storedPassword_ = password;
            emit storedPasswordChanged();
        });
    }

signals:
    void quitCountChanged();
    void occupiedChanged();
    void storedPasswordChanged();
    void storeBusyChanged();

private:
    static QSettings cookie() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vexilon"),
                         QStringLiteral("localcookie"));
    }
    QString roomApp() const { return QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server_.rtmpPort()); }
    QString regApp() const { return QStringLiteral("rtmp://127.0.0.1:%1/MobileRegApp").arg(server_.rtmpPort()); }
    static QString otherPassword() { return QStringLiteral("other-pass-7"); }
    void setBusy(bool busy) {
        storeBusy_ = busy;
        emit storeBusyChanged();
    }

    QTemporaryDir dir_;
    vexilon::devserver::DevServer server_;
    quint32 otherUserId_ = 0;
    std::unique_ptr<vexilon::net::NetConnection> occupant_;
    vexilon::platform::CredentialStore store_;
    int quits_ = 0;
    bool occupied_ = false;
    bool storeBusy_ = false;
    QString storedPassword_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { ready_ = backend_.start(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), &backend_);
        engine->rootContext()->setContextProperty(QStringLiteral("backendReady"), ready_);
    }
    void cleanupTestCase() { backend_.leaveDemoRoom(); }

private:
    SigninBackend backend_;
    bool ready_ = false;
};
