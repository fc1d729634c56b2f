#pragma once
// The fixture of the broadcast screen's Quick Tests: the development back end in this process
// on free ports of 127.0.0.1, the signed-in session client (the owner of room A), and a second
// user B in the same room on a thin client of its own (NetConnection + the "talk" shared
// object), which the tests drive from QML as `room`.
#include <vexilon/core/benchparam.h>
#include <vexilon_config.h>
#include <vexilon/core/chatmessage.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/md5.h>
#include <vexilon/core/updateevent.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/net/amfvariant.h>
#include <vexilon/net/netconnection.h>
#include <vexilon/net/sharedobject.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/platform/platform.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "../support/ownerroom.h"

class RoomFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 ownerId MEMBER ownerId_ CONSTANT)
    Q_PROPERTY(quint32 secondId MEMBER secondId_ CONSTANT)
    Q_PROPERTY(QString secondName MEMBER secondName_ CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool secondInRoom READ secondInRoom NOTIFY changed)
    Q_PROPERTY(QStringList secondReceived READ secondReceived NOTIFY changed)
    Q_PROPERTY(int updateEvents MEMBER updateEvents_ NOTIFY changed)
    Q_PROPERTY(QString lastUpdateUrl MEMBER lastUpdateUrl_ NOTIFY changed)
    Q_PROPERTY(QStringList openedUrls MEMBER openedUrls_ NOTIFY changed)
    // As the second user sees the room: who holds the live slot 1, and how the owner's last
    // hold of it ended ("stopLive": freed while the owner was still in the room; "left": freed
    // after the room said the owner had left; empty: not yet).
    Q_PROPERTY(quint32 liveSlotUser MEMBER liveSlotUser_ NOTIFY changed)
    Q_PROPERTY(QString liveEnd MEMBER liveEnd_ NOTIFY changed)
public:
    static inline const QString kOfferedAndroid = QStringLiteral("1.2.0.0");
    static inline const QString kAndroidUrl = QStringLiteral("http://127.0.0.1:1/vexilon.apk");

    bool start(QString* error, bool offerUpdate = true)
    {
        const bool started = owner_.start(error, this, [this] { emit changed(); }, [offerUpdate](auto& o) {
            o.offer.updateRequest = offerUpdate;
            o.offer.androidVer = kOfferedAndroid;
            o.offer.iphoneVer = QStringLiteral("1.1.0.0");
            o.offer.downloadUrl = kAndroidUrl;
            o.offer.downloadIPhoneUrl = QStringLiteral("http://127.0.0.1:1/vexilon.ipa");
        });
        if (!started)
            return false;
        const auto b = owner_.server.store().createUser(vexilon::core::MD5::Hash(kSecondPassword), secondName_);
        if (!b) {
            *error = QStringLiteral("could not create the second user");
            return false;
        }
        ownerId_ = owner_.ownerId;
        secondId_ = *b;
        vexilon::core::UpdateEvent::updateDispatcher().subscribe(this, &RoomFixture::updateHandle);
        return true;
    }

    QString roomAddress() const { return owner_.roomAddress(); }

    bool signedIn() const { return owner_.signedIn(); }
    bool secondInRoom() const { return secondIn_; }
    QStringList secondReceived() const { return received_; }

    // The owner signs in to room A with the session client, as the login screens would.
    Q_INVOKABLE void signInOwner() { owner_.signInOwner(); }
    Q_INVOKABLE void signOutOwner() { owner_.signOutOwner(); }

    // The second user enters room A.
    Q_INVOKABLE void secondJoin()
    {
        secondLeave();
        nc_ = new vexilon::net::NetConnection(this);
        ownerLeft_ = false;
        nc_->setClient([this](const QString& method, const vexilon::amf0::Array& args) {
            if (method == u"showLoginLiveMsg" && !args.empty() && args[0].toString() == "success")
                openTalk();
            if (method == u"commandUserLeaveRoom" && !args.empty() && args[0].toNumber() == ownerId_)
                ownerLeft_ = true;
            return vexilon::amf0::Value();
        });
        const vexilon::amf0::Array connectArgs{
            vexilon::amf0::Value::number(secondId_),
            vexilon::amf0::Value::string(vexilon::core::MD5::Hash(kSecondPassword).toStdString()),
            vexilon::amf0::Value::boolean(true), vexilon::amf0::Value::boolean(true),
            vexilon::amf0::Value::string("Android")};
        nc_->connectTo(roomAddress() + u'/' + QString::number(ownerId_), connectArgs);
    }
    Q_INVOKABLE void secondLeave()
    {
        if (talk_)
            talk_->deleteLater();
        if (nc_) {
            nc_->close();
            nc_->deleteLater();
        }
        if (videos_)
            videos_->deleteLater();
        talk_ = nullptr;
        videos_ = nullptr;
        nc_ = nullptr;
        if (secondIn_) {
            secondIn_ = false;
            emit changed();
        }
    }
    // The second user writes a line to the room.
    Q_INVOKABLE void secondSay(const QString& text)
    {
        if (!nc_)
            return;
        vexilon::core::ChatMessage msg;
        msg.setUserid(secondId_);
        msg.setNickname(secondName_);
        msg.setMsg(text);
        msg.setTime(QDateTime::currentDateTimeUtc().addMSecs(1));
        nc_->call(QStringLiteral("sendMsg"), {vexilon::net::toAmf(msg.fields())});
    }
    Q_INVOKABLE void setRoomTitle(const QString& title)
    {
        vexilon::session::ChatClass::getInstance()->setRoomTitle(title, QStringLiteral("desc"));
    }
    // The owner takes the live slot, as the live tab does before it publishes.
    Q_INVOKABLE void ownerApplyLive()
    {
        liveEnd_.clear();
        vexilon::session::ChatClass::getInstance()->applyLive(ownerId_, 1);
    }
    // The device's browser as the tests see it: it opens addresses (recorded in openedUrls, never
    // really opened) or there is none.
    Q_INVOKABLE void setBrowser(bool works)
    {
        openedUrls_.clear();
        emit changed();
        vexilon::platform::Platform::instance()->setUrlOpenerForTesting([this, works](const QUrl& url) {
            if (works) {
                openedUrls_.append(url.toString());
                emit changed();
            }
            return works;
        });
    }
    Q_INVOKABLE void clearReceived()
    {
        received_.clear();
        emit changed();
    }

signals:
    void changed();

private:
    void openTalk()
    {
        talk_ = new vexilon::net::SharedObject(QStringLiteral("talk"), this);
        connect(talk_, &vexilon::net::SharedObject::sync, this, [this](const vexilon::net::SyncList& changes) {
            for (const auto& c : changes) {
                if (c.code != u"change")
                    continue;
                const QVariantMap m = vexilon::net::fromAmf(talk_->slot(QStringLiteral("msgList"))).toMap();
                if (m.value(QStringLiteral("_userid")).toUInt() == secondId_)
                    continue;
                received_.append(m.value(QStringLiteral("_msg")).toString());
                emit changed();
            }
        });
        talk_->connectTo(nc_);
        videos_ = new vexilon::net::SharedObject(QStringLiteral("videolist"), this);
        connect(videos_, &vexilon::net::SharedObject::sync, this, [this](const vexilon::net::SyncList&) {
            const quint32 holder = vexilon::net::fromAmf(videos_->slot(QStringLiteral("1"))).toMap()
                                       .value(QStringLiteral("userid")).toUInt();
            if (holder == liveSlotUser_)
                return;
            if (liveSlotUser_ == ownerId_ && holder == 0)
                liveEnd_ = ownerLeft_ ? QStringLiteral("left") : QStringLiteral("stopLive");
            liveSlotUser_ = holder;
            emit changed();
        });
        videos_->connectTo(nc_);
        secondIn_ = true;
        emit changed();
    }
    void updateHandle(const vexilon::core::UpdateEvent& e)
    {
        ++updateEvents_;
        lastUpdateUrl_ = e._url;
        emit changed();
    }
    static inline const QString kSecondPassword = QStringLiteral("second-pass");
    OwnerRoom owner_;
    quint32 ownerId_ = 0;
    quint32 secondId_ = 0;
    QString secondName_ = QStringLiteral("观众B");
    bool secondIn_ = false;
    QPointer<vexilon::net::NetConnection> nc_;
    QPointer<vexilon::net::SharedObject> talk_;
    QPointer<vexilon::net::SharedObject> videos_;
    quint32 liveSlotUser_ = 0;
    QString liveEnd_;
    bool ownerLeft_ = false;
    QStringList received_;
    int updateEvents_ = 0;
    QString lastUpdateUrl_;
    QStringList openedUrls_;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Run the Android edition: key handling, quit confirmation.
        vexilon::core::BenchParam::setPlatformVersionForTesting(QStringLiteral("AND 13"));
        quits_ = 0;
        vexilon::platform::Platform::instance()->setQuitActionForTesting([this] { ++quits_; });
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        fixture_ = std::make_unique<RoomFixture>();
        QString error;
        if (!fixture_->start(&error))
            qFatal("room fixture: %s", qPrintable(error));
        engine->rootContext()->setContextProperty(QStringLiteral("room"), fixture_.get());
    }
    void cleanupTestCase() { vexilon::session::ChatClass::getInstance()->ChatLogout(); }

private:
    std::unique_ptr<RoomFixture> fixture_;
    int quits_ = 0;
};
