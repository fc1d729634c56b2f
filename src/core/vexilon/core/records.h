#pragma once
// All session records.
#include <vexilon/core/chatmessage.h>
#include <vexilon/core/errorinfo.h>
#include <vexilon/core/geolocationinfo.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/reguserinfo.h>
#include <vexilon/core/roomtitleinfo.h>
#include <vexilon/core/sortlistuserinfo.h>
#include <vexilon/core/userinfo.h>
