#!/usr/bin/env bash
# Draws the settings menu's row arrow at the three densities it is chosen by (arrow16 for
# 160 dpi, arrow24 for 240 dpi, arrow32 for 320 dpi) from arrow.svg. The logo stays an SVG.
# Run after changing arrow.svg; needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for px in 16 24 32; do
  rsvg-convert --width "$px" --height "$px" "$here/arrow.svg" -o "$here/arrow$px.png"
done
