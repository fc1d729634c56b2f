/*
 * Turns a screen's key presses into HotKeysEvents and acts on those events and on the quit answer.
 * keyPressed() only sends; hotKeysHandle() receives the event through the dispatcher, so a hot key
 * sent from elsewhere is treated the same way. The subscriptions exist only while active_ is true,
 * and both the quit answer and deactivation of the platform end in quitApp().
 */
#include "vexilon/controls/hardwarekeyhandler.h"

#include <vexilon/platform/platform.h>

namespace vexilon::controls {

using core::HotKeysEvent;
using core::QuitEvent;

HardwareKeyHandler::HardwareKeyHandler(QObject* parent) : QObject(parent) {}

HardwareKeyHandler::~HardwareKeyHandler() { setActive(false); }

quint32 HardwareKeyHandler::hotKeyFor(int key) {
    switch (key) {
    case Qt::Key_Back:
    case Qt::Key_Escape: return HotKeysEvent::MENU_BACK;
    case Qt::Key_Menu: return HotKeysEvent::MENU_MENU;
    case Qt::Key_Search: return HotKeysEvent::MENU_SEARCH;
    default: return 0;
    }
}

void HardwareKeyHandler::setActive(bool active) {
    // Repeated calls with the same value stop here, so quitApp(), the screen and the destructor
    // may each switch the handler off without unsubscribing twice.
    if (active == active_) return;
    active_ = active;
    if (active) {
        HotKeysEvent::hotKeysDispatcher().subscribe(this, &HardwareKeyHandler::hotKeysHandle);
        QuitEvent::backDispatcher().subscribe(this, &HardwareKeyHandler::quitHandle);
        deactivation_ = connect(platform::Platform::instance(), &platform::Platform::deactivated, this,
                                &HardwareKeyHandler::deActiveHandle);
    } else {
        HotKeysEvent::hotKeysDispatcher().unsubscribe(this, &HardwareKeyHandler::hotKeysHandle);
        QuitEvent::backDispatcher().unsubscribe(this, &HardwareKeyHandler::quitHandle);
        disconnect(deactivation_);
        // Clears only the handler's own flag; screenPopupOpen_ stays as the screen last set it.
        setPopupOpen(false);
    }
    emit activeChanged();
}

bool HardwareKeyHandler::keyPressed(int key) {
    if (!active_) return false;
    const quint32 hotKey = hotKeyFor(key);
    if (hotKey == 0) return false;
    HotKeysEvent::hotKeysDispatcher().send(HotKeysEvent(HotKeysEvent::HOTKEYS_EVENT, hotKey));
    return true;
}

void HardwareKeyHandler::setScreenPopupOpen(bool open) {
    if (open == screenPopupOpen_) return;
    screenPopupOpen_ = open;
    // Written directly instead of through setPopupOpen(), which would emit popupOpenChanged a
    // second time besides the emit below.
    if (!open) popupOpen_ = false;
    emit screenPopupOpenChanged();
    emit popupOpenChanged();
}

void HardwareKeyHandler::hotKeysHandle(const HotKeysEvent& event) {
    // While a pop-up is open, every hot key closes it, Menu and Search included; with none open,
    // only Back has an effect. If screenPopupOpen_ is set, isPopupOpen() stays true until the
    // screen itself clears it.
    if (isPopupOpen()) {
        setPopupOpen(false);
        emit closePopup();
        return;
    }
    if (event._hotKey == HotKeysEvent::MENU_BACK) {
        setPopupOpen(true);
        emit openQuitConfirmation();
    }
}

void HardwareKeyHandler::quitHandle(const QuitEvent& event) {
    setPopupOpen(false);
    if (event._bQuit) quitApp();
    else emit takeFocus();
}

void HardwareKeyHandler::deActiveHandle() { quitApp(); }

void HardwareKeyHandler::quitApp() {
    // Emitted first, so directly connected slots finish their quit steps before the subscriptions
    // go and the platform is told to quit.
    emit quitting();
    setActive(false);
    platform::Platform::instance()->quit();
}

void HardwareKeyHandler::setPopupOpen(bool open) {
    if (open == popupOpen_) return;
    popupOpen_ = open;
    emit popupOpenChanged();
}

}  // namespace vexilon::controls
