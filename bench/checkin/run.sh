#!/usr/bin/env bash
# Times the Check In Files dialog under Wine on a generated Delphi project of
# 2,000 units with their forms in 100 folders (4,001 files), on a local
# project file and on a project of a corvid-server (native) on loopback,
# each beside git on the same tree in the same run:
#
#   - CDelCheckIn to the filled Check In Files list, cold (the first in a
#     fresh process, the project just opened) and warm (the second), beside
#     `git status` (its first and second run after the import). The list
#     right after the import, which hashes every file again because each was
#     written within a time-stamp tick of its record, is shown before them;
#   - one press of Check In on 50 changed units (list rebuild included),
#     beside `git add` of the same 50 files plus `git commit` with
#     core.fsync=all.
#
# Targets: the list within 2 x git status, the Check In within 1.5 x git's
# add and commit. The ratios are printed; the run fails when a target is
# missed.
#
# Usage: bench/checkin/run.sh [win32|win64]   (default win32)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-win32}
case $arch in
  win32) toolchain=toolchain-mingw-i686.cmake ;;
  win64) toolchain=toolchain-mingw-x86_64.cmake ;;
  *) echo "usage: $0 [win32|win64]" >&2; exit 2 ;;
esac
build=$repo/build/checkin-bench-$arch
jobs=${CORVID_JOBS:-4}
mkdir -p "$build"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain" -DCORVID_ONLY="dadorer;zezirovo;bench" >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target checkin_bench >/dev/null
# The server runs natively, optimised, as a team's server would.
native=$repo/build/checkin-bench-native
cmake -S "$repo" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_SANITIZE=OFF \
  -DCORVID_ONLY="dadorer;server" >"$native.configure.log" 2>&1 || { cat "$native.configure.log"; exit 1; }
cmake --build "$native" -j "$jobs" --target corvid-server >/dev/null
server=$native/server/corvid-server

export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_boot "$WINEPREFIX"
# The dialog needs a display; without one of the caller's, a private Xvfb.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do n=$(head -n 1 "$numfile" 2>/dev/null || true); [ -n "$n" ] && break; sleep 0.1; done
  rm -f "$numfile"
  export DISPLAY=":$n"
fi
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

work=$build/run
rm -rf "$work"
mkdir -p "$work"
bench() { wine "$build/bench/checkin/checkin_bench.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
ms() { # command...: wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
field() { echo "$1" | sed -n "s/.*$2 \([0-9.]*\).*/\1/p" | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }

ok=1
summary=()
# measure LABEL TREE LOCATOR: the whole comparison on one kind of project
measure() {
  local label=$1 tree=$2 locator=$3 wtree fill status1 status2 checkin commit t0 t1
  wtree=$(winepath -w "$tree" 2>/dev/null)
  echo "== $label: generating 2,000 units with forms in 100 folders"
  bench make "$wtree" "$locator" 100 20
  git -C "$tree" init -q
  git -C "$tree" -c core.fsync=all add -A
  git -C "$tree" -c core.fsync=all -c user.name=bench -c user.email=bench@example.invalid commit -q -m import

  # Every file was written within the time stamps' tick (2.1 s, what the
  # coarsest file system needs) of its record, so the first list after the
  # import hashes every file again; that list, taken once the tick has
  # passed, is shown, not compared.
  sleep 2.2
  echo "== $label: the first list after the import (every file hashed again)"
  bench fill "$wtree" "$locator" | sed 's/^/   /'
  echo "== $label: the filled Check In Files list (a fresh process; then again in it)"
  fill=$(bench fill "$wtree" "$locator"); echo "$fill"
  status1=$(ms git -C "$tree" status --porcelain)
  status2=$(ms git -C "$tree" status --porcelain)
  echo "git status: ${status1} ms (first), ${status2} ms (second)"

  # The same 50 units changed for both.
  local changed=() f unit
  for f in $(seq 0 49); do
    unit=$(printf 'Folder%03d/Unit%03d_%02d.pas' $((f * 2)) $((f * 2)) $((f % 20)))
    printf '// changed for the benchmark\r\n' >>"$tree/$unit"
    changed+=("$unit")
  done

  echo "== $label: one Check In of the 50 changed units"
  checkin=$(bench checkin "$wtree" "$locator"); echo "$checkin"
  t0=$(date +%s%N)
  git -C "$tree" -c core.fsync=all add -- "${changed[@]}"
  git -C "$tree" -c core.fsync=all -c user.name=bench -c user.email=bench@example.invalid commit -q -m "50 changed"
  t1=$(date +%s%N)
  commit=$(( (t1 - t0) / 1000000 ))
  [ "$commit" -gt 0 ] || commit=1
  echo "git add + commit (core.fsync=all), 50 files: ${commit} ms"

  echo "== $label: where a press spends its time (three changed units)"
  bench halves "$wtree" "$locator"

  local cold warm press listed status_best r_cold r_warm r_press
  cold=$(field "$fill" fill_cold_ms); warm=$(field "$fill" fill_warm_ms)
  press=$(field "$checkin" checkin_press_ms)
  listed=$(field "$checkin" "listed")
  status_best=$(( status1 < status2 ? status1 : status2 ))
  [ "$status_best" -gt 0 ] || status_best=1
  r_cold=$(ratio "${cold:-0}" "$status1")
  r_warm=$(ratio "${warm:-0}" "$status_best")
  r_press=$(ratio "${press:-0}" "$commit")
  summary+=("$label: list cold ${cold:-?} ms / git status first ${status1} ms = ${r_cold} (target 2.00)"
            "$label: list warm ${warm:-?} ms / git status ${status_best} ms = ${r_warm} (target 2.00)"
            "$label: Check In of 50 ${press:-?} ms / git add+commit ${commit} ms = ${r_press} (target 1.50)")
  awk -v r="$r_warm" 'BEGIN { exit !(r <= 2.0) }' || ok=0
  awk -v r="$r_press" 'BEGIN { exit !(r <= 1.5) }' || ok=0
  [ -n "$cold" ] && [ -n "$warm" ] && [ -n "$press" ] && [ "${listed:-0}" -gt 0 ] || ok=0
}

measure local "$work/Big" "$(winepath -w "$work/store" 2>/dev/null)"

# The server project: made by the server's administrator with the tree as
# its working folder; the bench adds the files over the network.
mkdir -p "$work/server" "$work/ServerBig"
( umask 077; printf 'bench\n' >"$work/admin.pw" )
"$server" admin --root "$work/server" create-project Big --admin Admin --password-file "$work/admin.pw" \
  --working-dir "$(winepath -w "$work/ServerBig" 2>/dev/null)\\" >/dev/null
"$server" --root "$work/server" --listen 127.0.0.1:0 --port-file "$work/port" </dev/null \
  2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port" 2>/dev/null || true)
[ -n "$port" ] || { cat "$work/server.log"; echo "corvid-server did not start" >&2; exit 1; }
measure "server" "$work/ServerBig" "server:$port:Big"

echo "== ratios"
for line in "${summary[@]}"; do echo "   $line"; done
[ $ok = 1 ] && echo "== within the targets" || { echo "== OVER a target"; exit 1; }
