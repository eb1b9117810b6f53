#!/bin/bash
# Builds the history benchmark in an optimised tree and runs it twice: on
# the machine's own disk, and with every sync made 2 ms slower (the shim).
#   bench/history/run.sh [replay|folder|tip|candidates|all]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$repo/build/bench-history
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVID_ONLY="dadorer;bench" \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 6 --target history-bench slowsync >/dev/null
bin=$(find "$build" -name history-bench -type f | head -1)
shim=$(find "$build" -name libslowsync.so | head -1)
what=${1:-all}
for delay in 0 2000; do
  echo "== syncs delayed by ${delay} us"
  counts=$(mktemp)
  # The workspace records of the benchmark's projects stay out of the user's.
  state=$(mktemp -d)
  XDG_STATE_HOME=$state LD_PRELOAD=$shim SLOWSYNC_DELAY_US=$delay SLOWSYNC_COUNT_FILE=$counts \
    "$bin" "$what"
  rm -rf "$counts" "$state"
done
