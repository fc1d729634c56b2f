#!/usr/bin/env bash
# Attacks the development back end on this machine for a while (default 60 s) and prints its
# peak memory and the sign-in times of a normal client meanwhile. Not part of the tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VEXILON_BUILD_DIR="${VEXILON_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
exec "$VEXILON_BUILD_DIR/bench/devserver/devserver_stress" "${1:-60}"
