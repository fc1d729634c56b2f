#!/usr/bin/env bash
# Draws the sign-in and start-up artwork: each SVG here becomes a PNG at twice its design
# size (sharp on phones up to 1280 px wide), which the application builds in.
# Run after changing an SVG; needs rsvg-convert (librsvg2-bin) and the fonts named in the SVGs
# (fonts-dejavu-core, fonts-wqy-microhei).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for svg in "$here"/*.svg; do
  rsvg-convert --zoom 2 "$svg" -o "${svg%.svg}.png"
done
