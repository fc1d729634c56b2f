#pragma once
// The fixture of the settings panels' Quick Tests: the development back end in this process on
// free ports of 127.0.0.1 and its owner signed in with the session client, so that the panels
// run on the real broadcast screen (`fixture` in QML). The live group runs on the test-pattern
// camera.
#include <vexilon/broadcast/georeporter.h>
#include <vexilon_config.h>
#include <vexilon/broadcast/mobileview.h>
#include <vexilon/controls/artworkprovider.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/md5.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/httpservice.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGeoPositionInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "../support/ownerroom.h"

class SettingsFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 ownerId MEMBER ownerId_ CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // What went out on the settings and quality channels since the last clearSent().
    Q_PROPERTY(QVariantList setCodes MEMBER setCodes_ NOTIFY changed)
    Q_PROPERTY(QVariantList qualities MEMBER qualities_ NOTIFY changed)
public:
    bool start(QString* error)
    {
        if (!owner_.start(error, this, [this] { emit changed(); }))
            return false;
        ownerId_ = owner_.ownerId;
        useDevServerWeb();
        vexilon::live::LiveController::setDefaultAddresses(
            QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(owner_.server.rtmpPort()),
            QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(owner_.server.httpPort()));
        vexilon::core::SetEvent::setDispatcher().subscribe(this, &SettingsFixture::setSent);
        vexilon::core::QualityEvent::qualitySelectDispatcher().subscribe(this, &SettingsFixture::qualitySent);
        // The screens created by the tests have no position source of their own: the tests
        // hand them each reading (replayPosition).
        QSettings(QStringLiteral("Vexilon"), QStringLiteral("Vexilon")).setValue(QStringLiteral("location/source"),
                                                                              QStringLiteral("none"));
        return true;
    }

    bool signedIn() const { return owner_.signedIn(); }

    Q_INVOKABLE void signInOwner()
    {
        owner_.signInOwner();
        emit changed();
    }
    // The web API and upload service: the development back end's ...
    Q_INVOKABLE void useDevServerWeb()
    {
        canned_.reset();
        const QString host = QStringLiteral("127.0.0.1:%1").arg(owner_.server.httpPort());
        vexilon::webapi::setHostsForTesting(host, host);
    }
    // ... a server of our own that answers every request with `body` ("reply"), closes the
    // connection without an answer ("close") or never answers ("silent") ...
    Q_INVOKABLE void useCannedWeb(const QString& mode, const QString& body = QString())
    {
        canned_ = std::make_unique<QTcpServer>();
        canned_->listen(QHostAddress::LocalHost, 0);
        connect(canned_.get(), &QTcpServer::newConnection, canned_.get(), [this, mode, body] {
            while (QTcpSocket* s = canned_->nextPendingConnection()) {
                s->setParent(canned_.get());
                connect(s, &QTcpSocket::readyRead, s, [s, mode, body] {
                    if (!s->readAll().contains("\r\n\r\n") && !s->property("seenHead").toBool())
                        return;
                    s->setProperty("seenHead", true);
                    if (mode == u"silent")
                        return;
                    if (mode == u"reply") {
                        // With the code page on, the app reads replies as GBK.
                        QStringEncoder gbk("GBK");
                        const QByteArray b = gbk.encode(body);
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                 "Content-Length: " + QByteArray::number(b.size()) + "\r\n\r\n" + b);
                    }
                    s->disconnectFromHost();
                });
            }
        });
        const QString host = QStringLiteral("127.0.0.1:%1").arg(canned_->serverPort());
        vexilon::webapi::setHostsForTesting(host, host);
    }
    // ... or an address where nothing listens (the back end stopped).
    Q_INVOKABLE void useStoppedWeb()
    {
        canned_.reset();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        vexilon::webapi::setHostsForTesting(host, host);
    }
    // The owner's profile as the back end stores it.
    Q_INVOKABLE QVariantMap storedProfile()
    {
        const auto u = owner_.server.store().user(ownerId_);
        if (!u)
            return {};
        return {{QStringLiteral("nick"), u->nick}, {QStringLiteral("city"), u->city},
                {QStringLiteral("province"), u->province}, {QStringLiteral("age"), u->age},
                {QStringLiteral("email"), u->email}};
    }

    Q_INVOKABLE void sendSetEvent(quint32 code) { vexilon::core::SetEvent::setDispatcher().send(vexilon::core::SetEvent(code)); }
    Q_INVOKABLE void setTransferTimeout(int ms) { vexilon::webapi::setTransferTimeoutForTesting(ms); }

    // The room's title and cover as the back end stores them.
    Q_INVOKABLE QString storedRoomTitle() { return owner_.server.store().room(ownerId_).title; }
    Q_INVOKABLE QString storedRoomCover() { return owner_.server.store().room(ownerId_).cover; }
    // A stored picture of the back end: its size when it is a JPEG file, else an invalid size.
    Q_INVOKABLE QSize storedJpegSize(const QString& name)
    {
        QFile f(QDir(owner_.server.mediaDir()).filePath(name));
        if (name.isEmpty() || !f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        if (!bytes.startsWith("\xFF\xD8"))
            return {};
        return QImage::fromData(bytes, "JPEG").size();
    }
    // A title change not made by the title panel: the session client's own call.
    Q_INVOKABLE void setRoomTitleElsewhere(const QString& title)
    {
        vexilon::session::ChatClass::getInstance()->setRoomTitle(title, QStringLiteral("elsewhere"));
    }
    // Whether the recording `path` is a stored video yet, and its title in the owner's list
    // of the web API ("GetHistoryVideo"); empty when it is not listed.
    Q_INVOKABLE bool isStoredVideo(const QString& path) { return owner_.server.store().videoByFile(path).has_value(); }
    Q_INVOKABLE QString listedTitle(const QString& path)
    {
        const auto video = owner_.server.store().videoByFile(path);
        if (!video)
            return {};
        const QJsonObject list = owner_.server.http()->handleCommand(
            QJsonDocument(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")},
                                      {QStringLiteral("roomid"), QString::number(ownerId_)},
                                      {QStringLiteral("page"), 1}})
                .toJson());
        for (auto it = list.begin(); it != list.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            if (entry.value(QStringLiteral("id")).toInteger() == qint64(video->id))
                return entry.value(QStringLiteral("video_title")).toString();
        }
        return {};
    }

    Q_INVOKABLE void clearSent()
    {
        setCodes_.clear();
        qualities_.clear();
        emit changed();
    }
    Q_INVOKABLE void signOutOwner()
    {
        owner_.signOutOwner();
        emit changed();
    }

    // Runs the next screens as the iPhone or the Android edition.
    Q_INVOKABLE void setAndroidEdition(bool android)
    {
        vexilon::core::BenchParam::setPlatformVersionForTesting(android ? QStringLiteral("AND 13")
                                                                        : QStringLiteral("IOS 17"));
    }
    // Nothing stored under "quality" in the local settings store.
    Q_INVOKABLE void forgetStoredQuality()
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vexilon"), QStringLiteral("localcookie"))
            .remove(QStringLiteral("quality"));
    }
    Q_INVOKABLE void setShareUrl(const QString& url)
    {
        if (auto* room = vexilon::session::ChatClass::getInstance()->getRoomInfo())
            room->setShareUrl(url);
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void clearClipboard() const { QGuiApplication::clipboard()->clear(); }

    // One reading of the broadcast screen's position source, as the sensor (or the replayed
    // log) delivers it. True when the screen took it.
    Q_INVOKABLE bool replayPosition(QObject* screenController, double latitude, double longitude, double speed,
                                    double accuracy)
    {
        auto* c = qobject_cast<vexilon::broadcast::MobileViewController*>(screenController);
        if (!c)
            return false;
        QGeoPositionInfo info(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
        return c->geoReporter()->onGeoUpdate(info);
    }
    // The size of the latest camera frame the live group's preview received.
    Q_INVOKABLE QSize previewFrameSize(QObject* liveController) const
    {
        auto* c = qobject_cast<vexilon::live::LiveController*>(liveController);
        return c ? c->previewFrame().size() : QSize();
    }

signals:
    void changed();

private:
    void setSent(const vexilon::core::SetEvent& e)
    {
        setCodes_.append(e._setKind);
        emit changed();
    }
    void qualitySent(const vexilon::core::QualityEvent& e)
    {
        qualities_.append(e._quality);
        emit changed();
    }
    OwnerRoom owner_;
    quint32 ownerId_ = 0;
    std::unique_ptr<QTcpServer> canned_;
    QVariantList setCodes_;
    QVariantList qualities_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        vexilon::media::MediaDevices::setMode(vexilon::media::MediaDevices::Mode::Simulated);
        vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("IOS 17"));
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        vexilon::controls::ArtworkProvider::install(engine);
        fixture_ = std::make_unique<SettingsFixture>();
        QString error;
        if (!fixture_->start(&error))
            qFatal("settings fixture: %s", qPrintable(error));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), fixture_.get());
    }
    void cleanupTestCase() { vexilon::session::ChatClass::getInstance()->ChatLogout(); }

private:
    std::unique_ptr<SettingsFixture> fixture_;
};
