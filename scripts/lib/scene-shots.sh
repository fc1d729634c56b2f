# Shared by the scripts that photograph a test scene under an Xvfb of their own.
# Source it, then call scene_shots_begin once and scene_shot per picture.
#
#   scene_shots_begin NAME         starts Xvfb on a display nobody else uses, points HOME and
#                                  the XDG folders at a scratch folder, and ends both on exit
#   scene_shot SCENE PNG SIZE ARGS runs SCENE --window-size SIZE ARGS..., waits for its
#                                  "ready" line, crops the screen to SIZE into PNG and ends it;
#                                  prints PNG and the ready line (the scene's figures)
# SCENE_READY_TICKS (default 300) is how many tenths of a second a scene may take to be ready;
# SCENE_SCREEN (default 1280x1100) is the size of the Xvfb screen.

scene_shots_begin() {
  scene_scratch="$(mktemp -d "/tmp/vexilon-$1-shots.XXXXXX")"
  local display=$((100 + RANDOM % 800))
  Xvfb ":$display" -screen 0 "${SCENE_SCREEN:-1280x1100}x24" -nolisten tcp >/dev/null 2>&1 &
  scene_xvfb=$!
  trap 'kill "$scene_xvfb" 2>/dev/null || true; rm -rf "$scene_scratch"' EXIT
  sleep 1
  export DISPLAY=":$display" HOME="$scene_scratch/home" XDG_CONFIG_HOME="$scene_scratch/config" \
         XDG_CACHE_HOME="$scene_scratch/cache" XDG_DATA_HOME="$scene_scratch/data" \
         XDG_RUNTIME_DIR="$scene_scratch/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

scene_shot() {
  local scene="$1" png="$2" size="$3"
  shift 3
  local log="$scene_scratch/$(basename "$png" .png).log"
  "$scene" --window-size "$size" "$@" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 "${SCENE_READY_TICKS:-300}"); do grep -q '^ready' "$log" && break; sleep 0.1; done
  grep -q '^ready' "$log" || { echo "$(basename "$scene") $* did not get ready:" >&2; cat "$log" >&2; }
  import -window root -crop "${size}+0+0" "$png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$png $(grep '^ready' "$log" || true)"
}
