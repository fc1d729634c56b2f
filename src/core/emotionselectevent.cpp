#include <vexilon/core/emotionselectevent.h>

namespace vexilon::core {

EmotionSelectEventChannel& EmotionSelectEvent::emotionSelectDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new EmotionSelectEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
