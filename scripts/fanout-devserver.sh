#!/usr/bin/env bash
# Room fan-out figures of the development back end (bench/devserver/README.md), run twice in
# a private network namespace of their own: once over plain loopback, once with the
# loopback's receive work steered (RPS) to a core of its own, as a network card's receive
# work would be on a real server. The machine's own network settings are not touched.
#
#   ./scripts/fanout-devserver.sh [lines] [sign-ins] [sizes...]    (as the benchmark's own)
#
# Cores: FANOUT_SERVER_CPU (default 4) runs the back end(s) and the floor's sender,
# FANOUT_MEMBER_CPUS (default 5-6) the members, FANOUT_STEER_CPU (default 7) the loopback's
# receive work in the steered run. FANOUT_MODES="plain steered" (the default) picks the runs.
# VEXILON_DEVSERVER_BEFORE is passed on (an older build measured in the same run).
#
# The steered run needs root: rps_cpus of the namespace's loopback is written only with the
# machine's own CAP_NET_ADMIN. Without root the plain run alone works (FANOUT_MODES=plain),
# in a user namespace (unshare -r), whose sysfs refuses that write.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VEXILON_BUILD_DIR="${VEXILON_BUILD_DIR:-$root/build}"
server_cpu="${FANOUT_SERVER_CPU:-4}"
member_cpus="${FANOUT_MEMBER_CPUS:-5-6}"
steer_cpu="${FANOUT_STEER_CPU:-7}"
modes="${FANOUT_MODES:-plain steered}"

fail() { echo "fanout-devserver: $*" >&2; exit 1; }
for tool in unshare ip taskset mount; do
  command -v "$tool" >/dev/null || fail "$tool is missing (util-linux, iproute2)"
done
userns=()
if [ "$(id -u)" != 0 ]; then
  [[ " $modes " != *" steered "* ]] ||
    fail "the steered run needs root (the loopback's rps_cpus); as this user only FANOUT_MODES=plain runs"
  userns=(--map-root-user)
fi
unshare "${userns[@]}" --net --mount true 2>/dev/null ||
  fail "cannot make a network namespace here (unshare ${userns[*]} --net --mount refused)"
[ -e /sys/class/net/lo/queues/rx-0/rps_cpus ] || fail "this kernel has no receive packet steering (CONFIG_RPS)"
[[ "$steer_cpu" =~ ^[0-9]+$ ]] || fail "FANOUT_STEER_CPU must be one core"
[ "$steer_cpu" -lt "$(nproc --all)" ] || fail "core $steer_cpu does not exist"

"$root/scripts/build.sh" >/dev/null
bench="$VEXILON_BUILD_DIR/bench/devserver/devserver_fanout_bench"

for mode in $modes; do
  case "$mode" in
    plain) mask=0; title="plain loopback: the receivers' TCP work runs inside the back end's send() and counts as its CPU" ;;
    steered) mask="$(printf '%x' $((1 << steer_cpu)))"
             title="steered loopback: the receivers' TCP work runs on core $steer_cpu; the back end's own CPU" ;;
    *) fail "unknown mode $mode (plain, steered)" ;;
  esac
  echo "== $title"
  # Inside: the namespace's own loopback up, a sysfs of this namespace (the machine's shows
  # the machine's lo), its steering set and checked, then the benchmark on the members' cores.
  FANOUT_MASK="$mask" FANOUT_MEMBER_CPUS="$member_cpus" VEXILON_FANOUT_SERVER_CPUS="$server_cpu" \
    unshare "${userns[@]}" --net --mount --propagation private bash -euo pipefail -c '
      ip link set lo up
      mount -t sysfs sysfs /sys
      [ "$FANOUT_MASK" = 0 ] || echo "$FANOUT_MASK" > /sys/class/net/lo/queues/rx-0/rps_cpus
      [ $((16#$(tr -d ",\n" < /sys/class/net/lo/queues/rx-0/rps_cpus))) = $((16#$FANOUT_MASK)) ] ||
        { echo "fanout-devserver: the loopback steering did not take" >&2; exit 1; }
      exec taskset -c "$FANOUT_MEMBER_CPUS" "$0" "$@"' "$bench" "$@"
  echo
done
