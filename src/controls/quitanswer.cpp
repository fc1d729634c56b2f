/*
 * Publishes the quit answer on QuitEvent::backDispatcher(), where an active HardwareKeyHandler
 * receives it in quitHandle().
 */
#include "vexilon/controls/quitanswer.h"

#include <vexilon/core/quitevent.h>

namespace vexilon::controls {

void QuitAnswer::send(bool quit) {
    core::QuitEvent::backDispatcher().send(core::QuitEvent(core::QuitEvent::QUIT_EVENT, quit));
}

}  // namespace vexilon::controls
