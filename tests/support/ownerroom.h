#pragma once
// The development back end in this process on free ports of 127.0.0.1 (a fresh data folder,
// quick password checks) and the owner of a room: a user made for the test and signed in
// with the session client as the login screens sign in. Shared by the fixtures of the
// broadcast screen's tests and scenes.
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/md5.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/session/chatclass.h>

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>

// The back end's options for a test: its data in `dir`, free ports, quick password checks.
inline vexilon::devserver::Options testServerOptions(const QTemporaryDir& dir)
{
    vexilon::devserver::Options o;
    o.dataDir = dir.filePath(QStringLiteral("data"));
    o.rtmpPort = 0;
    o.httpPort = 0;
    o.passwordIterations = 1;
    return o;
}

struct OwnerRoom {
    static inline const QString kOwnerPassword = QStringLiteral("owner-pass");

    QTemporaryDir dir;
    vexilon::devserver::DevServer server;
    quint32 ownerId = 0;

    // Starts the back end (`tune` may change its options first) and makes the owner.
    // `context` and `changed` hear when the room accepts a sign-in of the owner.
    bool start(QString* error, QObject* context, std::function<void()> changed,
               const std::function<void(vexilon::devserver::Options&)>& tune = {})
    {
        if (!dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        vexilon::devserver::Options o = testServerOptions(dir);
        if (tune)
            tune(o);
        if (!server.start(o, error))
            return false;
        const auto owner = server.store().createUser(vexilon::core::MD5::Hash(kOwnerPassword), QStringLiteral("主播A"));
        if (!owner) {
            *error = QStringLiteral("could not create the owner");
            return false;
        }
        ownerId = *owner;
        using vexilon::core::ChatActionEvent;
        ChatActionEvent::ChatActionDispatcher().subscribe(context, [this, changed = std::move(changed)](const ChatActionEvent& e) {
            if (e._actionkind == ChatActionEvent::ACTION_LIVELOGIN && e._actionsubKind == ChatActionEvent::LIVELOGIN_SUCCESS) {
                roomReady_ = true;
                if (changed)
                    changed();
            }
        });
        return true;
    }

    QString roomAddress() const { return QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server.rtmpPort()); }

    // Signs the owner in afresh (out first).
    void signInOwner()
    {
        auto* chat = vexilon::session::ChatClass::getInstance();
        chat->ChatLogout();
        roomReady_ = false;
        chat->setMyInfoPass(ownerId, kOwnerPassword, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
        chat->ChatPassLogin(roomAddress(), ownerId);
    }
    void signOutOwner()
    {
        vexilon::session::ChatClass::getInstance()->ChatLogout();
        roomReady_ = false;
    }
    bool signedIn() const { return vexilon::session::ChatClass::getInstance()->isSignedIn() && roomReady_; }

private:
    bool roomReady_ = false;
};
