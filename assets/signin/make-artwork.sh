#!/usr/bin/env bash
# Draws the start-up and sign-in artwork from the SVGs here: each picture at its design size
# (name.png) and at twice that size (name@2x.png) for screens wider than the design; the
# full-screen welcome picture, which has no transparency, as JPEG (faster to decode).
# Run after changing an SVG; needs rsvg-convert (librsvg2-bin), ImageMagick and the fonts named
# in the SVGs (fonts-dejavu-core, fonts-wqy-microhei).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for svg in "$here"/*.svg; do
  base="${svg%.svg}"
  rsvg-convert --zoom 1 "$svg" -o "$base.png"
  rsvg-convert --zoom 2 "$svg" -o "$base@2x.png"
done
for scale in "" "@2x"; do
  convert "$here/welcome$scale.png" -quality 92 -sampling-factor 4:4:4 -strip "$here/welcome$scale.jpg"
  rm "$here/welcome$scale.png"
done
