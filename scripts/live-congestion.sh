#!/usr/bin/env bash
# Publishes with the test-pattern camera through a fault proxy whose uplink is first free
# (10 s, to measure the stream's rate), then throttled to three quarters of that rate (60 s), then
# free again (30 s), against the development back end on free ports. Prints the frames
# dropped, the audio frames lost, the recording's decode errors, the largest
# capture-to-socket delay, and whether dropping stopped after recovery.
# Usage: scripts/live-congestion.sh [--throttle-seconds N] [--recover-seconds N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec "$build/tests/live/live_faultrun" --congestion "$@"
