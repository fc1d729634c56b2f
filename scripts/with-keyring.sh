#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so that
# QtKeychain finds a working Secret Service, as on a desktop. Used by tests and the run script.
set -euo pipefail
if [ -z "${VEXILON_IN_KEYRING:-}" ]; then
  export VEXILON_IN_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi
# The keyring's data lives under XDG_DATA_HOME; the caller points it at a private folder.
printf 'vexilon-dev' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
exec "$@"
