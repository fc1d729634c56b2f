#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Pass --sanitize for the
# AddressSanitizer + UndefinedBehaviorSanitizer build (in build-asan/). VEXILON_WERROR=ON
# (as CI sets it) builds our own code with warnings as errors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake_args=()
export VEXILON_BUILD_DIR="${VEXILON_BUILD_DIR:-$root/build}"
if [ "${1:-}" = "--sanitize" ]; then
  export VEXILON_BUILD_DIR="$root/build-asan"
  cmake_args=(-DVEXILON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  shift
fi
cmake_args+=("-DVEXILON_WERROR=${VEXILON_WERROR:-OFF}")
# Configures (again, so that folders added since the last build are picked up) and builds;
# the build's own messages, errors first of all, are shown.
"$root/scripts/build.sh" "${cmake_args[@]}"

# Tests never touch the real home: caches, settings and keyrings go to a throw-away folder
# (and each test, through scripts/with-own-home.sh, to a fresh one of its own).
scratch="$(mktemp -d /tmp/vexilon-test.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$VEXILON_BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
