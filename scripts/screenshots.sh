#!/usr/bin/env bash
# Draws screens of the application under Xvfb into screenshots/out/<shot>-<W>x<H>.png, at
# each window size below, against a development back end of its own on free ports.
#
#   ./scripts/screenshots.sh            every shot listed in SHOTS
#   ./scripts/screenshots.sh login reg  only these
#
# To add a shot: append its name to SHOTS. By default the shot opens the screen of that name
# (a name known to the app's ScreenRoutes, or a qrc: address) in the iPhone edition and is
# taken after 1.5 s. Per shot, with the shot's name in the variable (characters other than
# letters, digits and _ become _):
#   SCREEN_<shot>   the screen to open        EDITION_<shot>  iphone or android
#   WAIT_<shot>     seconds before the shot   KEYS_<shot>     xdotool key names sent first
#   SILENT_<shot>   1: the room and registration servers accept the connection and never
#                   answer (the connection screens stay in their waiting state)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
app="$build/src/app/vexilon"
server="$build/devserver/vexilon-devserver"
out="$root/screenshots/out"

SHOTS=(preload preload_android login liveconnect liveconnect_waiting reg regconnect quit_confirmation)
SIZES=(360x518 720x1035)
WAIT_liveconnect=2.5
WAIT_regconnect=2.5
SCREEN_preload_android=preload
EDITION_preload_android=android
SCREEN_quit_confirmation=login
EDITION_quit_confirmation=android
KEYS_quit_confirmation=XF86Back
SCREEN_liveconnect_waiting=liveconnect
SILENT_liveconnect_waiting=1

[ -x "$app" ] || { echo "Build the application first ($app is missing)." >&2; exit 1; }
[ $# -gt 0 ] && SHOTS=("$@")
mkdir -p "$out"

scratch="$(mktemp -d /tmp/vexilon-shots.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Our own back end, so that the connection screens reach something and nobody else's data
# is touched.
rtmp_host=""
if [ -x "$server" ]; then
  "$server" --data "$scratch/server" --rtmp-port 0 --http-port 0 >"$scratch/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    line="$(grep -m1 '^ready' "$scratch/server.log" 2>/dev/null || true)"
    [ -n "$line" ] && break
    sleep 0.1
  done
  port="$(sed -n 's/^ready rtmp=\([0-9]*\).*/\1/p' <<<"${line:-}")"
  [ -n "$port" ] && rtmp_host="127.0.0.1:$port"
fi
[ -n "$rtmp_host" ] || echo "No development back end: the connection screens show a refused connection."

# A server that takes connections and never says a word.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' >"$scratch/silent.port" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$scratch/silent.port" ] && break; sleep 0.1; done
silent_host="127.0.0.1:$(head -n1 "$scratch/silent.port")"

# One private D-Bus session with an unlocked keyring for all the runs, as on a desktop; both
# are ended by their PIDs on exit.
bus_file="$scratch/bus"
dbus-daemon --session --nofork --print-address=3 3>"$bus_file" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$bus_file" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$bus_file")"
printf 'vexilon-shots' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)

for n in $(seq 50 99); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

command -v xdotool >/dev/null || echo "xdotool is missing: shots that need keys are taken without them."
for size in "${SIZES[@]}"; do
  for shot in "${SHOTS[@]}"; do
    name="${shot//[^A-Za-z0-9_]/_}"
    screen_var="SCREEN_$name" edition_var="EDITION_$name" wait_var="WAIT_$name" keys_var="KEYS_$name"
    silent_var="SILENT_$name"
    args=(--window-size "$size" --screen "${!screen_var:-$shot}" --edition "${!edition_var:-iphone}")
    if [ "${!silent_var:-}" = 1 ]; then
      args+=(--rtmp-host "$silent_host")
    elif [ -n "$rtmp_host" ]; then
      args+=(--rtmp-host "$rtmp_host")
    fi
    "$app" "${args[@]}" >"$scratch/app.log" 2>&1 &
    app_pid=$!
    sleep "${!wait_var:-1.5}"
    if [ -n "${!keys_var:-}" ] && command -v xdotool >/dev/null; then
      window="$(xdotool search --pid "$app_pid" --name '^Vexilon$' 2>/dev/null | head -n1 || true)"
      [ -n "$window" ] && xdotool windowfocus --sync "$window" key ${!keys_var}
      sleep 0.7
    fi
    file="$out/$name-$size.png"
    import -window root -crop "${size}+0+0" +repage "$file"
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    echo "$file"
  done
done

# The broadcast screen with a chat of text and emoticons, with the emoticon picker open, and
# with the update notice (Android edition):
# a scene program with its own in-process back end (a signed-in owner and a second user).
scene="$build/tests/broadcast/broadcast_scene"
if [ -x "$scene" ]; then
  for size in "${SIZES[@]}"; do
    for variant in chat picker update; do
      extra=()
      [ "$variant" = picker ] && extra=(--picker)
      [ "$variant" = update ] && extra=(--update-notice)
      "$scene" --window-size "$size" --seconds 20 "${extra[@]}" >"$scratch/scene.log" 2>&1 &
      scene_pid=$!
      for _ in $(seq 1 150); do grep -q '^ready' "$scratch/scene.log" && break; sleep 0.1; done
      file="$out/mobile-$variant-$size.png"
      import -window root -crop "${size}+0+0" +repage "$file"
      kill "$scene_pid" 2>/dev/null || true
      wait "$scene_pid" 2>/dev/null || true
      echo "$file"
    done
  done
fi
