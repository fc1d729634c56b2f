/*
 * Owns the channel for chat actions and translates numeric login and video refusal codes into
 * their message texts. Both lookups are plain switches without state, and a code that has no case
 * yields a null string.
 */
#include <vexilon/core/chatactionevent.h>

namespace vexilon::core {

// The static is initialised on the first call, once even if several threads arrive together, so
// all callers share one channel.
ChatActionEventChannel& ChatActionEvent::ChatActionDispatcher() {
    // Lives until the process ends; never destroyed, so late senders stay safe.
    static auto* const dispatcher = new ChatActionEventChannel;
    return *dispatcher;
}

}  // namespace vexilon::core

namespace vexilon::core {

QString ChatActionEvent::loginMessage(quint32 code) {
    switch (code) {
    case LIVELOGIN_REJRCTED: return LIVELOGIN_REJRCTED_DESC;
    case LIVELOGIN_FAILED: return LIVELOGIN_FAILED_DESC;
    case LIVELOGIN_CLOSED: return LIVELOGIN_CLOSED_DESC;
    case LIVELOGIN_MAX: return LIVELOGIN_MAX_DESC;
    case LIVELOGIN_EXIST: return LIVELOGIN_EXIST_DESC;
    case LIVELOGIN_SUCCESS: return LIVELOGIN_SUCCESS_DESC;
    case LIVELOGIN_SERVICEOFF: return LIVELOGIN_SERVICEOFF_DESC;
    default: return {};
    }
}

// Takes codes 1 to 5; 0 or 6, for example, falls to the default and returns a null string.
QString ChatActionEvent::videoRefusalMessage(quint32 refusalCode) {
    switch (refusalCode) {
    case 1: return VIDEOLIVESTATUS_ERROR_VIDEOID;
    case 2: return VIDEOLIVESTATUS_ERROR_HASPLAY;
    case 3: return VIDEOLIVESTATUS_ERROR_OTHERUSERPLAY;
    case 4: return VIDEOLIVESTATUS_ERROR_OUTROOM;
    case 5: return VIDEOLIVESTATUS_ERROR_RANK;
    default: return {};
    }
}

}  // namespace vexilon::core
