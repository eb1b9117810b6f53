#!/usr/bin/env bash
# Times the subproject tree of a new project under Wine: BuildSubprojectTree
# over a folder tree of 500 folders and one of 2,000 (in one run), on a local
# project file and on a project of corvid-server (its Windows build) on
# loopback. A round makes four trees of 500 folders and one of 2,000 (the two
# sizes then spend as long on the clock, so a busy machine's pauses fall on
# both alike); of three rounds the best counts. Prints the time per folder and
# the ratio of the 2,000-folder time to the 500-folder mean; linear work gives
# 4, and the ratio must stay at or below 4.5. About eight minutes under Wine.
#
# Usage: bench/newproject/run.sh [win32|win64]   (default win32)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-win32}
case $arch in
  win32) toolchain=toolchain-mingw-i686.cmake ;;
  win64) toolchain=toolchain-mingw-x86_64.cmake ;;
  *) echo "usage: $0 [win32|win64]" >&2; exit 2 ;;
esac
build=$repo/build/newproject-bench-$arch
jobs=${CORVID_JOBS:-4}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain" -DCORVID_ONLY="dadorer;server;zezirovo;bench" \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target newproject_bench corvid-server

source "$repo/scripts/env.sh"
# The tree's progress window needs a display.
CORVID_OWN_DISPLAY=1 start_display
start_wine "$build" "$arch"
trap 'stop_wine; stop_display' EXIT

winpath() { echo "Z:$1" | tr / '\\'; }
scratch=$build/scratch
rm -rf "$scratch"
server=$(find "$build/server" -maxdepth 2 -name corvid-server.exe | head -n 1)
out=$(wine "$build/bench/newproject/newproject_bench.exe" "$(winpath "$scratch")" \
  "$(winpath "$server")" </dev/null 2>/dev/null | tr -d '\r')
echo "$out"
rm -rf "$scratch"

status=0
for kind in local remote; do
  ratio=$(echo "$out" | sed -n "s/^ratio $kind \([0-9.]*\)$/\1/p")
  if [ -z "$ratio" ]; then echo "== $kind: no figures"; status=1; continue; fi
  if awk -v r="$ratio" 'BEGIN { exit !(r <= 4.5) }'; then
    echo "== $kind: 2,000 folders took ${ratio} x the time of 500 (limit 4.50): within the limit"
  else
    echo "== $kind: 2,000 folders took ${ratio} x the time of 500 (limit 4.50): OVER the limit"
    status=1
  fi
done
exit $status
