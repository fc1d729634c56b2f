#pragma once
// All notification channels.
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/chatstringmsg.h>
#include <vexilon/core/commandnotifyevent.h>
#include <vexilon/core/emotionselectevent.h>
#include <vexilon/core/geoupdateevent.h>
#include <vexilon/core/hotkeysevent.h>
#include <vexilon/core/modifyuserinfoevent.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/core/playhistoryevent.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/quitevent.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/core/updateevent.h>
#include <vexilon/core/videodeleteevent.h>
