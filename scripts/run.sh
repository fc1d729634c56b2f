#!/usr/bin/env bash
# Installs what is missing, builds, starts the development back end on this machine and runs
# Vexilon against it. The back end stops when the application closes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
export VEXILON_BUILD_DIR="${VEXILON_BUILD_DIR:-$root/build}"
# The build's messages are shown when it fails.
buildlog="$(mktemp /tmp/vexilon-build.XXXXXX)"
if ! "$root/scripts/build.sh" >"$buildlog" 2>&1; then cat "$buildlog"; rm -f "$buildlog"; exit 1; fi
rm -f "$buildlog"

server="$VEXILON_BUILD_DIR/devserver/vexilon-devserver"
app="$VEXILON_BUILD_DIR/src/app/vexilon"
data="${XDG_DATA_HOME:-$HOME/.local/share}/vexilon/devserver"
# The back end's data and its log (which may hold the generated demo password) are ours alone.
umask 077
mkdir -p "$data"
chmod 700 "$data"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# The application's build-time hosts point at 127.0.0.1:19350 (RTMP) and :18080 (HTTP);
# --rtmp-port N and --http-port N move the back end, and the application follows it for all
# five services. Every other argument goes to the application.
rtmp_port=19350
http_port=18080
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rtmp-port) rtmp_port="${2:?--rtmp-port takes a port}"; shift 2 ;;
    --http-port) http_port="${2:?--http-port takes a port}"; shift 2 ;;
    *) app_args+=("$1"); shift ;;
  esac
done
log="$data/devserver.log"
server_args=(--data "$data" --rtmp-port "$rtmp_port" --http-port "$http_port")
if [ "$rtmp_port" != 19350 ] || [ "$http_port" != 18080 ]; then
  app_args=(--rtmp-host "127.0.0.1:$rtmp_port" --http-host "127.0.0.1:$http_port" "${app_args[@]}")
fi
# The demo account's password is generated and printed on the back end's first start;
# VEXILON_DEMO_PASSWORD sets it instead. The back end reads it from its environment, never
# from its command line (which every local user can see).
: >"$log"
chmod 600 "$log"
"$server" "${server_args[@]}" >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q '^ready' "$log" 2>/dev/null && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$log"; echo "The development back end did not start." >&2; exit 1; }
  sleep 0.1
done
grep -i 'demo account' "$log" || true

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop: give the application a virtual one.
  for n in $(seq 60 99); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  sleep 1
  echo "No display found: running on the virtual display $DISPLAY."
fi
"$app" "${app_args[@]}"
