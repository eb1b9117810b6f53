#!/usr/bin/env bash
# Times the file lookups of the file dialogs under Wine: every file of a
# project of 5,000 files in 250 folders with a subproject tree of the same
# shape, and of one ten times that size (2,500 folders), a first pass with
# an empty folder cache and repeated passes with it filled. The repeated
# lookup must not grow with the tree: the two sizes' per-lookup times stay
# within 1.5 x of each other.
#
# Making the two projects is most of the run: the project library adds the
# 55,000 files one durable operation each (about half an hour under Wine
# here); the lookups themselves take seconds.
#
# Usage: bench/lookups/run.sh [win32|win64]   (default win32)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-win32}
case $arch in
  win32) toolchain=toolchain-mingw-i686.cmake ;;
  win64) toolchain=toolchain-mingw-x86_64.cmake ;;
  *) echo "usage: $0 [win32|win64]" >&2; exit 2 ;;
esac
build=$repo/build/lookups-bench-$arch
jobs=${CORVID_JOBS:-4}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain" -DCORVID_ONLY="dadorer;zezirovo;bench" >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target lookups_bench

export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_boot "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT

run() { # branches leaves files-per-folder
  wine "$build/bench/lookups/lookups_bench.exe" "$@" 5 </dev/null 2>/dev/null | tr -d '\r'
}
echo "== 5,000 files in 251 folders (10 branches of 24 leaves, 20 files each)"
small=$(run 10 24 20); echo "$small"
echo "== 50,000 files in 2,501 folders (50 branches of 49 leaves, 20 files each)"
large=$(run 50 49 20); echo "$large"

field() { echo "$1" | sed -n "s/.* $2 \([0-9.]*\).*/\1/p"; }
s=$(field "$small" repeated_us); l=$(field "$large" repeated_us)
ratio=$(awk -v s="$s" -v l="$l" 'BEGIN { printf "%.2f", (l > s ? l / s : s / l) }')
echo "== repeated lookup: ${s} us (small), ${l} us (large); ratio ${ratio} (limit 1.50)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' && echo "== within the limit" || { echo "== OVER the limit"; exit 1; }
