#!/usr/bin/env bash
# Draws the button bar's tab pictures from the SVGs here at their design size, 44 × 44
# (name.png), and at twice that (name@2x.png) for screens wider than the design. Needs
# rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for svg in "$here"/*.svg; do
  rsvg-convert --width 44 --height 44 "$svg" -o "${svg%.svg}.png"
  rsvg-convert --width 88 --height 88 "$svg" -o "${svg%.svg}@2x.png"
done
