#!/usr/bin/env bash
# Draws the control pictures from the SVGs here at their design size (name.png) and at twice
# that size (name@2x.png) for screens wider than the design. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for svg in "$here"/*.svg; do
  rsvg-convert --zoom 1 "$svg" -o "${svg%.svg}.png"
  rsvg-convert --zoom 2 "$svg" -o "${svg%.svg}@2x.png"
done
