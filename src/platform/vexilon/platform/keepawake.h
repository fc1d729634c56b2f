#pragma once
// Keeps the device's screen from dimming or locking because of inactivity.

#include <QObject>
#include <memory>

namespace vexilon::platform {

class KeepAwake : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeepAwake() override = default;

    // Asks the platform to keep the screen on for the rest of the run. Asking again once
    // granted does nothing. The answer may come later, through activeChanged().
    virtual void acquire() = 0;
    // True once the platform has granted the request; stays false where it has no such service.
    virtual bool isActive() const = 0;
    // Which service does the work, for the about box and the logs: "freedesktop-screensaver",
    // or "none" where the platform has no such service (acquire() then does nothing).
    virtual QString backend() const = 0;

    // The implementation for the platform this build runs on.
    static std::unique_ptr<KeepAwake> create(QObject* parent = nullptr);

signals:
    void activeChanged(bool active);
};

}  // namespace vexilon::platform
