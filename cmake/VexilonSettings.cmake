# Build-time settings: where the streaming back end lives. The defaults point at the
# development back end (devserver/) on this machine.
set(VEXILON_RTMP_HOST "127.0.0.1:19350" CACHE STRING "host[:port] of the room, registration and live servers")
set(VEXILON_ROOM_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the room server")
set(VEXILON_REG_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the registration server")
set(VEXILON_LIVE_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the live server")
set(VEXILON_WEB_HOST "127.0.0.1:18080" CACHE STRING "host[:port] of the web API")
set(VEXILON_UPLOAD_HOST "${VEXILON_WEB_HOST}" CACHE STRING "host[:port] of the upload service")
set(VEXILON_SITE_HOST "${VEXILON_WEB_HOST}" CACHE STRING "host[:port] of the web site named in the welcome line")

configure_file(${CMAKE_CURRENT_LIST_DIR}/vexilon_config.h.in
               ${CMAKE_BINARY_DIR}/generated/vexilon_config.h @ONLY)
add_library(vexilon_config INTERFACE)
target_include_directories(vexilon_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
