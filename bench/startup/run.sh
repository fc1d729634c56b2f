#!/usr/bin/env bash
# Start-up benchmark: the application (`vexilon --startup-probe`, which quits at the first
# frame of the login screen) beside the floor, a bare Qt Quick window with one text. Each is
# started RUNS times (default 10), alternately, under Xvfb with a private D-Bus session and
# keyring; the script prints the median wall time from exec to the first frame, the median
# time inside the process, and the resident memory at that frame, once with Qt Quick's
# default OpenGL renderer (Mesa's llvmpipe on a machine without a GPU) and once with its
# software renderer.
# It also reads the resident memory of the steady login screen, 2 s after its first frame: each
# program is started again without the probe (the floor with --stay), and its memory is read
# from /proc once the median time to its first frame and 2 s more have passed.
# Goal: the application within 1.3 x the floor's time and 25 MB of the floor's memory, at
# the first frame and at the steady screen.
#
#   bench/startup/run.sh [RUNS]      (build first; VEXILON_BUILD_DIR picks the build folder)
#   VEXILON_BENCH_BEFORE=/path/to/older/vexilon bench/startup/run.sh
#                                    (also measures an older build in the same run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VEXILON_BUILD_DIR:-$root/build}"
runs="${1:-10}"
app="$build/src/app/vexilon"
floor="$build/bench/startup/vexilon_startup_floor"
for f in "$app" "$floor"; do [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 1; }; done

scratch="$(mktemp -d /tmp/vexilon-bench.XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"; }
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$scratch/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$scratch/bus")"
printf 'vexilon-bench' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
for n in $(seq 50 99); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

for backend in opengl software; do
python3 - "$runs" "$app" "$floor" "$backend" "${VEXILON_BENCH_BEFORE:-}" <<'PY'
import os, re, statistics, subprocess, sys, time
runs, app, floor, backend, before = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
if backend == "software":
    os.environ["QT_QUICK_BACKEND"] = "software"
size = ["--window-size", "640x920"]
cmds = {"floor": [floor] + size, "vexilon": [app, "--startup-probe"] + size}
steady_cmds = {"floor": [floor, "--stay"] + size, "vexilon": [app] + size}
if before:
    cmds["before"] = [before, "--startup-probe"] + size
    steady_cmds["before"] = [before] + size
res = {k: {"wall": [], "inside": [], "rss": [], "steady": []} for k in cmds}

def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")
pattern = re.compile(rb"first-frame ms=(\d+) rss_kb=(\d+)(?: screen=(\w+))?")
# One unmeasured start of each warms the file cache.
for cmd in cmds.values():
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
for _ in range(runs):
    for name, cmd in cmds.items():
        start = time.monotonic()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = p.stdout.readline()
        wall = (time.monotonic() - start) * 1000
        p.wait(timeout=60)
        m = pattern.search(line)
        if not m:
            sys.exit(f"{name}: no first-frame line ({line!r})")
        if name != "floor" and m.group(3) != b"LoginView":
            sys.exit(f"vexilon: the first frame is not the login screen ({line!r})")
        res[name]["wall"].append(wall)
        res[name]["inside"].append(int(m.group(1)))
        res[name]["rss"].append(int(m.group(2)) / 1024)
# The steady screen: each program again, without the probe, read 2 s after its first frame.
first = {k: statistics.median(d["wall"]) for k, d in res.items()}
for _ in range(max(3, runs // 2)):
    for name, cmd in steady_cmds.items():
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep((first[name] + 2000) / 1000)
        if p.poll() is not None:
            sys.exit(f"{name}: ended before its steady screen was read")
        res[name]["steady"].append(rss_mb(p.pid))
        p.kill()
        p.wait(timeout=60)
med = {k: {m: statistics.median(v) for m, v in d.items()} for k, d in res.items()}
print(f"start-up to the first frame, median of {runs} runs (640x920, Xvfb, {backend} renderer)")
print(f"{'':10}{'wall ms':>10}{'in-process ms':>16}{'RSS MB':>10}{'RSS MB 2 s later':>18}")
for k in cmds:
    print(f"{k:10}{med[k]['wall']:>10.1f}{med[k]['inside']:>16.1f}{med[k]['rss']:>10.1f}{med[k]['steady']:>18.1f}")
for k in cmds:
    if k == "floor":
        continue
    ratio = med[k]["wall"] / med["floor"]["wall"]
    extra = med[k]["rss"] - med["floor"]["rss"]
    steady = med[k]["steady"] - med["floor"]["steady"]
    print(f"{k}: time ratio {ratio:.2f} (goal <= 1.30): {'met' if ratio <= 1.3 else 'NOT met'}")
    print(f"{k}: extra memory at the first frame {extra:.1f} MB (goal <= 25): {'met' if extra <= 25 else 'NOT met'}")
    print(f"{k}: extra memory at the steady screen {steady:.1f} MB (goal <= 25): {'met' if steady <= 25 else 'NOT met'}")
print()
PY
done
