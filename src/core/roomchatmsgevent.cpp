#include <vexilon/core/roomchatmsgevent.h>

namespace vexilon::core {

RoomChatMsgEventChannel& RoomChatMsgEvent::RoomChatMsgDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new RoomChatMsgEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core
