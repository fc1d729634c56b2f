#include <vexilon/core/modifyuserinfoevent.h>

namespace vexilon::core {

ModifyUserInfoEventChannel& ModifyUserInfoEvent::modifyDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new ModifyUserInfoEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
