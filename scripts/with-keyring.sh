#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring of its own, so
# that QtKeychain finds a working Secret Service, as on a desktop. Used by the tests.
set -euo pipefail
if [ -z "${VEXILON_IN_KEYRING:-}" ]; then
  export VEXILON_IN_KEYRING=1
  # Each run gets its own runtime and data folders: keyring daemons find each other through
  # XDG_RUNTIME_DIR, and two tests must not share one.
  private="$(mktemp -d /tmp/vexilon-keyring.XXXXXX)"
  trap 'rm -rf "$private"' EXIT
  export XDG_RUNTIME_DIR="$private/runtime" XDG_DATA_HOME="$private/data"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
printf 'vexilon-dev' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
exec "$@"
