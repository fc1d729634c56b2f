#include <vexilon/core/panelevent.h>

namespace vexilon::core {

PanelEventChannel& PanelEvent::panelDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new PanelEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
