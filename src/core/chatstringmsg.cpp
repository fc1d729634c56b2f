#include <vexilon/core/chatstringmsg.h>

namespace vexilon::core {

ChatStringMsgChannel& ChatStringMsg::ChatStringMsgDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new ChatStringMsgChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
