#!/usr/bin/env bash
# Broadcasts with the test-pattern camera and the tone microphone for 30 minutes against
# the development back end (free ports) while a second user chats once a second. Prints the
# resident memory every minute, then its rise after the first 5 minutes, the recording's
# duration against the wall clock, and the chat lines sent and shown.
# Usage: scripts/live-soak.sh [--minutes N]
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
exec "$build/tests/live/live_faultrun" --soak "$@"
