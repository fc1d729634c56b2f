#!/usr/bin/env bash
# Draws the check box pictures from the SVGs here, at twice their design size (they are
# shown at 40 design units, so this stays sharp on screens up to twice the design width).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for svg in "$here"/*.svg; do
  rsvg-convert --zoom 2 "$svg" -o "${svg%.svg}.png"
done
