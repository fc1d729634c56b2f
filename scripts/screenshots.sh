#!/usr/bin/env bash
# Draws screens of the application under Xvfb into screenshots/out/<screen>-<W>x<H>.png, at
# each window size below, against a development back end of its own on free ports.
#
#   ./scripts/screenshots.sh            every screen listed in SCREENS
#   ./scripts/screenshots.sh login reg  only these
#
# To add a screen: give it a name in the app (ScreenRoutes::addScreen, or pass its qrc: address
# as the name) and append it to SCREENS. A screen that needs a moment (a connection to fail,
# an animation to end) can set its own wait in WAIT_<name> (seconds, default 1.5).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
app="$build/src/app/vexilon"
server="$build/devserver/vexilon-devserver"
out="$root/screenshots/out"

SCREENS=(preload login liveconnect reg regconnect)
SIZES=(360x518 720x1035)
EDITIONS=(iphone)
WAIT_liveconnect=2.5
WAIT_regconnect=2.5

[ -x "$app" ] || { echo "Build the application first ($app is missing)." >&2; exit 1; }
[ $# -gt 0 ] && SCREENS=("$@")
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

for edition in "${EDITIONS[@]}"; do
  for size in "${SIZES[@]}"; do
    for screen in "${SCREENS[@]}"; do
      name="${screen//[^A-Za-z0-9_]/_}"
      wait_var="WAIT_$name"
      args=(--window-size "$size" --screen "$screen" --edition "$edition")
      [ -n "$rtmp_host" ] && args+=(--rtmp-host "$rtmp_host")
      "$app" "${args[@]}" >"$scratch/app.log" 2>&1 &
      app_pid=$!
      sleep "${!wait_var:-1.5}"
      file="$out/$name-$size.png"
      [ "$edition" = iphone ] || file="$out/$name-$size-$edition.png"
      import -window root -crop "${size}+0+0" +repage "$file"
      kill "$app_pid" 2>/dev/null || true
      wait "$app_pid" 2>/dev/null || true
      echo "$file"
    done
  done
done

# The broadcast screen with a chat of text and emoticons, and with the emoticon picker open:
# a scene program with its own in-process back end (a signed-in owner and a second user).
scene="$build/tests/broadcast/broadcast_scene"
if [ -x "$scene" ]; then
  for size in "${SIZES[@]}"; do
    for variant in chat picker; do
      extra=()
      [ "$variant" = picker ] && extra=(--picker)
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
