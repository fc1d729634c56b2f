#include <vexilon/core/geoupdateevent.h>

namespace vexilon::core {

GeoUpdateEventChannel& GeoUpdateEvent::geoDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new GeoUpdateEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
