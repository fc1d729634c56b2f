#!/usr/bin/env bash
# Photographs the catalogue panels (catalogue_scene) under an Xvfb of its own into
# screenshots/out/catalogue-<shot>-<W>x<H>.png.
#   tests/catalogue/catalogue-shots.sh [shot ...]   (default: square channel myspace)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scene-shots.sh"
scene="${VEXILON_BUILD_DIR:-$root/build}/tests/catalogue/catalogue_scene"
out="$root/screenshots/out"
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(square channel myspace)
mkdir -p "$out"
scene_shots_begin catalogue
for shot in "${shots[@]}"; do
  for size in 360x518 720x1035; do
    scene_shot "$scene" "$out/catalogue-$shot-$size.png" "$size" --seconds 30 "$shot"
  done
done
