#!/usr/bin/env bash
# Builds the protocol fuzz targets with clang (libFuzzer + ASan + UBSan) in build-fuzz/ and
# runs each for the given number of seconds (default 600), printing the executions per target.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
build="${VEXILON_FUZZ_BUILD_DIR:-$root/build-fuzz}"
work="$build/fuzz-runs"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXILON_BUILD_FUZZ=ON -DVEXILON_BUILD_TESTS=OFF -DVEXILON_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option >/dev/null
fi
targets=(amf0 chunk sharedobject messages)
cmake --build "$build" --target "${targets[@]/#/fuzz_protocol_}"

# Seeds: a few well-formed inputs so that the fuzzers start inside the formats.
mkdir -p "$work"
seed() {  # seed <target> <name> <hex>
  mkdir -p "$work/corpus-$1"
  printf '%s' "$3" | python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))' \
    >"$work/corpus-$1/$2"
}
connect="020007636f6e6e656374003ff00000000000000300036170700200046c69766500000900"
seed amf0 connect "$connect"
seed amf0 mixed "0a000000030b4275d3ef79800000ffc4100001540001780500000907000108000000010001610f000000023c3e000009"
seed chunk connect "0f030000000000241400000000$connect"
seed chunk control "0102000000000004010000000000001000020000000000060400000000000600000001"
seed sharedobject talk "00047461 6c6b00000003000000000000000004000000080001300200026869070000000600016300016c"
seed sharedobject all "0001670000000100000002000000000100000000020000000006000000030001610503000000080001610200027879"
seed messages connect "$connect"
seed messages aggregate "090000020003e8000000001701000000000d080000010004100000000000af0000000c"
seed messages annexb "0000000167420c1e8c8d40000001689e3c80000001658884"

status=0
for t in "${targets[@]}"; do
  log="$work/$t.log"
  mkdir -p "$work/corpus-$t"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$build/fuzz/protocol/fuzz_protocol_$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -max_len=65536 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$t-" "$work/corpus-$t" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  execs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || true)"
  if [ -z "$execs" ]; then
    execs="$(grep -Eo '#[0-9]+' "$log" | tail -1 | tr -d '#')"
  fi
  printf '%-14s %-6s executions: %s  (log: %s)\n' "$t" "$result" "${execs:-?}" "$log"
done
exit $status
