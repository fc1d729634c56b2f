#!/usr/bin/env bash
# Photographs the settings panels (settings_scene) under an Xvfb of its own into
# screenshots/out/settings-<shot>-<W>x<H>.png.
#   tests/settings/settings-shots.sh [shot ...]   (default: every shot)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scene="${VEXILON_BUILD_DIR:-$root/build}/tests/settings/settings_scene"
out="$root/screenshots/out"
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(menu quality gps share help help-end about about-android profile profile-reading title videotitle cover cover-still)
mkdir -p "$out"
scratch="$(mktemp -d /tmp/vexilon-settings-shots.XXXXXX)"
display=$((100 + RANDOM % 800))
Xvfb ":$display" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=":$display" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for shot in "${shots[@]}"; do
  for size in 360x518 720x1035; do
    args=(--window-size "$size" --seconds 20)
    name="$shot"
    if [ "$shot" = about-android ]; then args+=(--android about); else args+=("$shot"); fi
    log="$scratch/$name-$size.log"
    "$scene" "${args[@]}" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do grep -q '^ready' "$log" && break; sleep 0.1; done
    w="${size%x*}"; h="${size#*x}"
    import -window root -crop "${w}x${h}+0+0" "$out/settings-$name-$size.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$out/settings-$name-$size.png"
  done
done
