#!/usr/bin/env bash
# Configures and builds Vexilon into build/ (or $VEXILON_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@"
fi
# VEXILON_JOBS caps the parallel compile jobs on a shared machine.
cmake --build "$build" --parallel "${VEXILON_JOBS:-$(nproc)}"
