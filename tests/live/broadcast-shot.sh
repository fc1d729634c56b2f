#!/usr/bin/env bash
# Screenshot of the broadcast screen while live, under Xvfb, against a development back end
# of its own on free ports. Writes live-broadcast.png (the window) and live-broadcast-root.png
# (the X screen, taken with ImageMagick's import) into the folder given (default: .).
#   tests/live/broadcast-shot.sh BUILD_DIR [OUT_DIR] [WxH]
set -euo pipefail
build="$1"
out="${2:-.}"
size="${3:-640x920}"
mkdir -p "$out"
scratch="$(mktemp -d /tmp/vexilon-liveshot.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Our own children only, by PID; wait so that none outlives the script.
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$build/devserver/vexilon-devserver" --data "$scratch/server" --rtmp-port 0 --http-port 0 \
  --demo-password shot-pw >"$scratch/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^ready' "$scratch/server.log" && break; sleep 0.1; done
rtmp="$(sed -n 's/^ready rtmp=\([0-9]*\) http=\([0-9]*\).*/\1/p' "$scratch/server.log")"
http="$(sed -n 's/^ready rtmp=\([0-9]*\) http=\([0-9]*\).*/\2/p' "$scratch/server.log")"
user="$(sed -n 's/^demo account: id=\([0-9]*\).*/\1/p' "$scratch/server.log")"

# A display number nobody else on this machine uses.
for _ in $(seq 1 50); do n=$((100 + RANDOM % 800)); [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
unset QT_QPA_PLATFORM
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

"$build/tests/live/live_broadcast_shot" --rtmp-port "$rtmp" --http-port "$http" --user "$user" \
  --password shot-pw --out "$out/live-broadcast.png" --hold 4 --window-size "$size" &
app=$!
pids+=($app)
# The X screen while the tool is still broadcasting (it saves its own shot after 4 s live).
for _ in $(seq 1 300); do [ -f "$out/live-broadcast.png" ] && break; sleep 0.1; done
import -window root "$out/live-broadcast-root.png" || true
wait "$app"
