# Build-time settings: where the streaming back end lives. The defaults point at the
# development back end (devserver/) on this machine.
set(VEXILON_RTMP_HOST "127.0.0.1:19350" CACHE STRING "host[:port] of the room, registration and live servers")
set(VEXILON_ROOM_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the room server")
set(VEXILON_REG_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the registration server")
set(VEXILON_LIVE_HOST "${VEXILON_RTMP_HOST}" CACHE STRING "host[:port] of the live server")
set(VEXILON_WEB_HOST "127.0.0.1:18080" CACHE STRING "host[:port] of the web API")
set(VEXILON_UPLOAD_HOST "${VEXILON_WEB_HOST}" CACHE STRING "host[:port] of the upload service")
set(VEXILON_SITE_HOST "${VEXILON_WEB_HOST}" CACHE STRING "host[:port] of the web site named in the welcome line")
# A web API request or upload that transfers nothing for this long ends as lost (a slow phone
# network stalls for a few seconds at most; a server that never answers must not leave a
# busy indicator turning for ever).
set(VEXILON_WEB_TIMEOUT_MS "20000" CACHE STRING "transfer time-out of web API requests and uploads, in ms")

configure_file(${CMAKE_CURRENT_LIST_DIR}/vexilon_config.h.in
               ${CMAKE_BINARY_DIR}/generated/vexilon_config.h @ONLY)
add_library(vexilon_config INTERFACE)
target_include_directories(vexilon_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
