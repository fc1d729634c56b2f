#include <vexilon/core/updateevent.h>

namespace vexilon::core {

UpdateEventChannel& UpdateEvent::updateDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new UpdateEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
