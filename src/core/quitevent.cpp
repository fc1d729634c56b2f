#include <vexilon/core/quitevent.h>

namespace vexilon::core {

QuitEventChannel& QuitEvent::backDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new QuitEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
