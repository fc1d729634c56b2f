#include <vexilon/core/videodeleteevent.h>

namespace vexilon::core {

VideoDeleteEventChannel& VideoDeleteEvent::videoDeleteDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new VideoDeleteEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
