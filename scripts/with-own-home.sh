#!/usr/bin/env bash
# Runs a command with a home of its own: HOME and the XDG folders in a fresh temporary folder
# that is removed afterwards. Every test runs this way, so that tests running side by side
# never read or write each other's settings (the local settings store above all), caches or
# keyrings, whether CTest is started by scripts/test.sh or by hand.
set -euo pipefail
private="$(mktemp -d /tmp/vexilon-home.XXXXXX)"
trap 'rm -rf "$private"' EXIT
export HOME="$private/home" XDG_CONFIG_HOME="$private/config" XDG_CACHE_HOME="$private/cache" \
       XDG_DATA_HOME="$private/data" XDG_RUNTIME_DIR="$private/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
status=0
"$@" || status=$?
exit "$status"
