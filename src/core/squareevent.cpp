#include <vexilon/core/squareevent.h>

namespace vexilon::core {

SquareEventChannel& SquareEvent::setDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new SquareEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
