#pragma once
// The Android hardware-key and quit handling that the full screens share (login, broadcast):
// the one key map of the application.
//
// While `active`, the screen hands its key presses to keyPressed(): Back (and Escape, its
// stand-in on a desktop keyboard), Menu and Search are taken (their system action suppressed)
// and sent as HotKeysEvent. On a HotKeysEvent the handler closes the screen's open pop-up if
// it has one (closePopup), otherwise Back asks the screen to open the quit confirmation
// (openQuitConfirmation). A screen that shows pop-ups of its own (a picker, a notice, its
// confirmation in their place) says so in `screenPopupOpen`: while it is true a hot key
// closes one, and when it turns false the handler's own confirmation is gone too. On the confirmation's QuitEvent
// it forgets the pop-up and either quits (quitting, then the process ends) or gives the focus
// back (takeFocus). Being sent to the background quits at once. The screen sets `active` when
// its key handling starts (Android edition only) and clears it when it leaves.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vexilon/core/hotkeysevent.h>
#include <vexilon/core/quitevent.h>

namespace vexilon::controls {

class HardwareKeyHandler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool popupOpen READ isPopupOpen NOTIFY popupOpenChanged)
    Q_PROPERTY(bool screenPopupOpen READ isScreenPopupOpen WRITE setScreenPopupOpen NOTIFY screenPopupOpenChanged)
public:
    explicit HardwareKeyHandler(QObject* parent = nullptr);
    ~HardwareKeyHandler() override;

    bool isActive() const { return active_; }
    void setActive(bool active);
    bool isPopupOpen() const { return popupOpen_ || screenPopupOpen_; }
    bool isScreenPopupOpen() const { return screenPopupOpen_; }
    void setScreenPopupOpen(bool open);

    // A key press on the screen (a Qt::Key). True when the key was taken: the caller then
    // marks the event accepted so that the system's own action does not run.
    Q_INVOKABLE bool keyPressed(int key);

    // The hot key for a Qt key, or 0 for keys that are left alone.
    static quint32 hotKeyFor(int key);

signals:
    void activeChanged();
    void popupOpenChanged();
    void screenPopupOpenChanged();
    void openQuitConfirmation();
    void closePopup();
    void takeFocus();
    // The application is about to end: the screen runs its own quit steps now.
    void quitting();

private:
    void hotKeysHandle(const vexilon::core::HotKeysEvent& event);
    void quitHandle(const vexilon::core::QuitEvent& event);
    void deActiveHandle();
    void quitApp();
    void setPopupOpen(bool open);

    bool active_ = false;
    bool popupOpen_ = false;
    bool screenPopupOpen_ = false;
    QMetaObject::Connection deactivation_;
};

}  // namespace vexilon::controls
