#include <vexilon/core/commandnotifyevent.h>

namespace vexilon::core {

CommandNotifyEventChannel& CommandNotifyEvent::ChatCommandNotifyEventDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new CommandNotifyEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
