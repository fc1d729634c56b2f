/*
 * Closes a settings panel by running leave() first and then sending the panel's own code to the
 * panel dispatcher.
 */
#include <vexilon/settings/panelcontrol.h>

#include <vexilon/core/panelevent.h>

namespace vexilon::settings {

PanelControl::PanelControl(quint32 panelKind, QObject* parent) : QObject(parent), panelKind_(panelKind) {}

void PanelControl::back()
{
    leave();
    core::PanelEvent::panelDispatcher().send(core::PanelEvent(panelKind_));
}

}  // namespace vexilon::settings
