#!/usr/bin/env bash
# The workstation on a large project, under Wine: opening the project to a
# filled file list with states, and the history of a file of 1,000 revisions
# with its newest diff. Builds workstation-bench in the Windows tree, makes
# the project once (2,000 units with their forms in 100 folders, 20 of the
# units with 50 revisions, one file with 1,000), then measures in a fresh
# process. Figures are printed beside their targets.
#
# Usage: bench/workstation/run.sh [--units N] [--folders N] [--revised N]
#                                 [--revisions N] [--long N] [--rounds N]
# Environment: BENCH_BUILD (default build/win32), BENCH_DIR (default
#   build/bench-workstation-data, on the disk to measure).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$repo/build/win32}
data=${BENCH_DIR:-$repo/build/bench-workstation-data}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
generate=() measure=()
while [ $# -gt 0 ]; do
  case $1 in
    --units|--folders|--revised|--revisions|--long) generate+=("$1" "$2"); shift 2 ;;
    --rounds) measure+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset win32 -S "$repo" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j "$jobs" --target workstation-bench >"$build.bench-workstation.log" 2>&1 ||
  { tail -20 "$build.bench-workstation.log"; exit 1; }
bench=$(find "$build/bench/workstation" -name workstation-bench.exe | head -1)

source "$repo/scripts/env.sh"
start_display
# A prefix of the benchmark's own, apart from the tests'.
mkdir -p "$build/bench-wine"
start_wine "$build/bench-wine" win32
trap 'stop_wine; stop_display' EXIT

windows() { echo "Z:${1//\//\\}"; }
rm -rf "$data"
mkdir -p "$data"
echo "== generate in $data"
wine "$bench" generate "$(windows "$data")" "${generate[@]}"
echo "== measure (a fresh process)"
wine "$bench" measure "$(windows "$data")" "${measure[@]}"
