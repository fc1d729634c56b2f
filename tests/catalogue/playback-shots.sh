#!/usr/bin/env bash
# Photographs the playback panel (playback_scene) under an Xvfb of its own, drawn with OpenGL
# (Mesa's llvmpipe), in full-screen and windowed mode: a recording made through the live path
# and a seeded 24 s video, into screenshots/out/playback-<video>-<mode>-<W>x<H>.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scene-shots.sh"
scene="${VEXILON_BUILD_DIR:-$root/build}/tests/catalogue/playback_scene"
out="$root/screenshots/out"
mkdir -p "$out"
SCENE_SCREEN=1100x1940
scene_shots_begin playback
export QSG_RHI_BACKEND=opengl
unset QT_QPA_PLATFORM
SCENE_READY_TICKS=600
for video in recording seeded; do
  for mode in fullscreen windowed; do
    for size in 360x640 720x1035 1080x1920; do
      flag=()
      [ "$mode" = windowed ] && flag+=(--windowed)
      [ "$video" = seeded ] && flag+=(--seeded)
      scene_shot "$scene" "$out/playback-$video-$mode-$size.png" "$size" --seconds 30 "${flag[@]}"
    done
  done
done
