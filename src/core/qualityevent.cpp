#include <vexilon/core/qualityevent.h>

namespace vexilon::core {

QualityEventChannel& QualityEvent::qualitySelectDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new QualityEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
