#include <vexilon/core/setevent.h>

namespace vexilon::core {

SetEventChannel& SetEvent::setDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new SetEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
