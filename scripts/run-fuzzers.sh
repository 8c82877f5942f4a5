#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time, all at once, each on a working
# corpus seeded from tests/fuzz/corpus. Fails when a target finds a crash; its input is kept
# under BUILD/crashes. Usage: run-fuzzers.sh BUILD SECONDS
set -u
build=$1
seconds=$2
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/crashes"
pids=""
for target in cue toc mode_sense overlap requests cd_text place; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp "$source/tests/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" "$corpus" \
    >"$build/fuzz_$target.log" 2>&1 &
  pids="$pids $!:$target"
done
status=0
for entry in $pids; do
  pid=${entry%%:*}
  target=${entry#*:}
  if wait "$pid"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" | grep -o '[0-9]*$')
    echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, no crash"
  else
    echo "fuzz_$target: FAILED, see $build/fuzz_$target.log and $build/crashes/" >&2
    tail -n 30 "$build/fuzz_$target.log" >&2
    status=1
  fi
done
exit $status
