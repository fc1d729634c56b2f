#include <vexilon/core/hotkeysevent.h>

namespace vexilon::core {

HotKeysEventChannel& HotKeysEvent::hotKeysDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new HotKeysEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
