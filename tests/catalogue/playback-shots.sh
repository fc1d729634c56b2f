#!/usr/bin/env bash
# Photographs the playback panel (playback_scene) under an Xvfb of its own, drawn with OpenGL
# (Mesa's llvmpipe), in full-screen and windowed mode, into
# screenshots/out/playback-<mode>-<W>x<H>.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scene="${VEXILON_BUILD_DIR:-$root/build}/tests/catalogue/playback_scene"
out="$root/screenshots/out"
mkdir -p "$out"
scratch="$(mktemp -d /tmp/vexilon-playback-shots.XXXXXX)"
display=$((100 + RANDOM % 800))
Xvfb ":$display" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=":$display" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" QSG_RHI_BACKEND=opengl
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for mode in fullscreen windowed; do
  for size in 360x640 720x1035; do
    log="$scratch/$mode-$size.log"
    flag=()
    [ "$mode" = windowed ] && flag=(--windowed)
    "$scene" --window-size "$size" --seconds 30 "${flag[@]}" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do grep -q '^ready' "$log" && break; sleep 0.1; done
    grep -q '^ready' "$log" || { echo "scene $mode did not get ready:" >&2; cat "$log" >&2; }
    w="${size%x*}"; h="${size#*x}"
    import -window root -crop "${w}x${h}+0+0" "$out/playback-$mode-$size.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$out/playback-$mode-$size.png $(grep '^ready' "$log" || true)"
  done
done
