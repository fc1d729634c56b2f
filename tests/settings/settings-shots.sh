#!/usr/bin/env bash
# Photographs the settings panels (settings_scene) under an Xvfb of its own into
# screenshots/out/settings-<shot>-<W>x<H>.png.
#   tests/settings/settings-shots.sh [shot ...]   (default: every shot)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scene-shots.sh"
scene="${VEXILON_BUILD_DIR:-$root/build}/tests/settings/settings_scene"
out="$root/screenshots/out"
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(menu quality gps share help help-end about about-android profile profile-reading title videotitle cover cover-still)
mkdir -p "$out"
scene_shots_begin settings
for shot in "${shots[@]}"; do
  for size in 360x518 720x1035; do
    args=(--seconds 20)
    if [ "$shot" = about-android ]; then args+=(--android about); else args+=("$shot"); fi
    scene_shot "$scene" "$out/settings-$shot-$size.png" "$size" "${args[@]}"
  done
done
