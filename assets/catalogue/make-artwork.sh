#!/usr/bin/env bash
# Draws the row arrow of the video square at the three sizes the rows pick from by screen
# density (arrow16.png, arrow24.png, arrow32.png), and the player's pictures at their design
# size (name.png) and twice that (name@2x.png). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for size in 16 24 32; do
  rsvg-convert --width "$size" --height "$size" "$here/arrow.svg" -o "$here/arrow$size.png"
done
for svg in "$here"/*.svg; do
  [ "$(basename "$svg")" = arrow.svg ] && continue
  base="${svg%.svg}"
  rsvg-convert --zoom 1 "$svg" -o "$base.png"
  rsvg-convert --zoom 2 "$svg" -o "$base@2x.png"
done
