/*
 * Asks the desktop's screen saver service over D-Bus to hold off for as long as the application
 * runs, or does nothing on other platforms. create() picks the implementation at compile time. A
 * request moves from idle to pending to active, and activeChanged() reports the last step.
 */
#include "vexilon/platform/keepawake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vexilon::platform {
namespace {

using namespace Qt::StringLiterals;

// Desktops that follow freedesktop.org take an inhibition cookie from the session's
// screen saver service and keep it for as long as the process lives.
class ScreenSaverKeepAwake final : public KeepAwake {
public:
    using KeepAwake::KeepAwake;

    void acquire() override {
        // A second call while the first is unanswered would take a second inhibition. After an
        // error both flags are false again, so a later call can retry.
        if (active_ || pending_) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage msg = QDBusMessage::createMethodCall(
            u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
            u"org.freedesktop.ScreenSaver"_s, u"Inhibit"_s);
        msg << u"Vexilon"_s << u"Live broadcast"_s;
        pending_ = true;
        // The call is asynchronous so that a slow service does not block this thread.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            // Deleted later because the watcher is still emitting the signal being handled.
            w->deleteLater();
            pending_ = false;
            if (reply.isError()) return;  // no screen saver on this session: nothing to keep awake
            active_ = true;
            emit activeChanged(true);
        });
    }
    bool isActive() const override { return active_; }
    QString backend() const override { return u"freedesktop-screensaver"_s; }

private:
    bool active_ = false;
    bool pending_ = false;
};

class NoKeepAwake final : public KeepAwake {
public:
    using KeepAwake::KeepAwake;
    void acquire() override {}
    bool isActive() const override { return false; }
    QString backend() const override { return u"none"_s; }
};

}  // namespace

std::unique_ptr<KeepAwake> KeepAwake::create(QObject* parent) {
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    // Android also defines Q_OS_LINUX, so the condition has to exclude it by name.
    return std::make_unique<ScreenSaverKeepAwake>(parent);
#else
    return std::make_unique<NoKeepAwake>(parent);
#endif
}

}  // namespace vexilon::platform
