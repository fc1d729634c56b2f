#!/usr/bin/env bash
# Photographs the controls gallery (every picture-drawn control in each state) under Xvfb into
# screenshots/out/gallery-<W>x<H>.png, at each size given (default 720x1035 and 360x518).
#
#   ./scripts/gallery-shot.sh [WxH ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
gallery="$build/tests/controls/controls_gallery"
out="$root/screenshots/out"
[ -x "$gallery" ] || { echo "Build first ($gallery is missing)." >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(720x1035 360x518)
mkdir -p "$out"
scratch="$(mktemp -d /tmp/vexilon-gallery.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

display=":$((100 + RANDOM % 800))"
for size in "${sizes[@]}"; do
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  sleep 0.5
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$gallery" --window-size "$size" >"$scratch/gallery.log" 2>&1 &
  app=$!
  pids+=($app)
  for _ in $(seq 1 100); do grep -q '^ready' "$scratch/gallery.log" && break; sleep 0.1; done
  grep -q '^ready' "$scratch/gallery.log" || { cat "$scratch/gallery.log" >&2; exit 1; }
  DISPLAY="$display" import -window root "$out/gallery-$size.png"
  echo "$out/gallery-$size.png"
  kill "$app" "$xvfb"
  wait "$app" "$xvfb" 2>/dev/null || true
  pids=()
done
