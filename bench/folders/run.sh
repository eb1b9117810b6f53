#!/usr/bin/env bash
# Times a recursive folder count (CountSubfolders, the walk that project
# creation makes over a working folder) under Wine over trees of 1,000 and
# 4,000 folders in one run, and one of 10,000 to show it finishes. The walk
# must grow linearly: the 4,000-folder walk takes at most 4.5 x the
# 1,000-folder one.
#
# Usage: bench/folders/run.sh [win32|win64]   (default win32)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-win32}
case $arch in
  win32) toolchain=toolchain-mingw-i686.cmake ;;
  win64) toolchain=toolchain-mingw-x86_64.cmake ;;
  *) echo "usage: $0 [win32|win64]" >&2; exit 2 ;;
esac
build=$repo/build/folders-bench-$arch
jobs=${CORVID_JOBS:-4}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain" -DCORVID_ONLY="dadorer;zezirovo;bench" >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target folders_bench

export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_boot "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT

out=$(wine "$build/bench/folders/folders_bench.exe" 5 1000 4000 10000 </dev/null 2>/dev/null | tr -d '\r')
echo "$out"
field() { echo "$out" | sed -n "s/^folders $1 walk_ms \([0-9.]*\).*/\1/p"; }
small=$(field 1000); large=$(field 4000); huge=$(field 10000)
[ -n "$small" ] && [ -n "$large" ] && [ -n "$huge" ] || { echo "== a walk did not finish"; exit 1; }
ratio=$(awk -v s="$small" -v l="$large" 'BEGIN { printf "%.2f", l / s }')
echo "== 1,000 folders ${small} ms, 4,000 folders ${large} ms: ratio ${ratio} (linear 4.00, limit 4.50); 10,000 folders ${huge} ms"
awk -v r="$ratio" 'BEGIN { exit !(r <= 4.5) }' && echo "== within the limit" || { echo "== OVER the limit"; exit 1; }
