#include <vexilon/core/playhistoryevent.h>

namespace vexilon::core {

PlayHistoryEventChannel& PlayHistoryEvent::playHistoryDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new PlayHistoryEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
