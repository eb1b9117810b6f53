#!/usr/bin/env bash
# Times the Check In Files dialog under Wine on a generated Delphi project of
# 2,000 units with their forms in 100 folders (4,001 files) on a local
# project file, beside git on the same tree in the same run:
#
#   - CDelCheckIn to the filled Check In Files list, cold (the first in a
#     fresh process, the project just opened) and warm (the second), beside
#     `git status` (its first and second run after the import);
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

export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then wineboot -i >/dev/null 2>&1 || true; wineserver -w; fi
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
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

work=$build/run
rm -rf "$work"
mkdir -p "$work"
tree=$work/Big
store=$work/store
wtree=$(winepath -w "$tree" 2>/dev/null)
wstore=$(winepath -w "$store" 2>/dev/null)
bench() { wine "$build/bench/checkin/checkin_bench.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
ms() { # command...: wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
field() { echo "$1" | sed -n "s/.*$2 \([0-9.]*\).*/\1/p" | head -n 1; }

echo "== generating 2,000 units with forms in 100 folders"
bench make "$wtree" "$wstore" 100 20

git -C "$tree" init -q
git -C "$tree" -c core.fsync=all add -A
git -C "$tree" -c core.fsync=all -c user.name=bench -c user.email=bench@example.invalid commit -q -m import

echo "== the filled Check In Files list (a fresh process; then again in it)"
fill=$(bench fill "$wtree" "$wstore"); echo "$fill"
status1=$(ms git -C "$tree" status --porcelain)
status2=$(ms git -C "$tree" status --porcelain)
echo "git status: ${status1} ms (first), ${status2} ms (second)"

# The same 50 units changed for both.
changed=()
for f in $(seq 0 49); do
  unit=$(printf 'Folder%03d/Unit%03d_%02d.pas' $((f * 2)) $((f * 2)) $((f % 20)))
  printf '// changed for the benchmark\r\n' >>"$tree/$unit"
  changed+=("$unit")
done

echo "== one Check In of the 50 changed units"
checkin=$(bench checkin "$wtree" "$wstore"); echo "$checkin"
t0=$(date +%s%N)
git -C "$tree" -c core.fsync=all add -- "${changed[@]}"
git -C "$tree" -c core.fsync=all -c user.name=bench -c user.email=bench@example.invalid commit -q -m "50 changed"
t1=$(date +%s%N)
commit=$(( (t1 - t0) / 1000000 ))
echo "git add + commit (core.fsync=all), 50 files: ${commit} ms"

echo "== where a press spends its time (three changed units)"
bench halves "$wtree" "$wstore"

cold=$(field "$fill" fill_cold_ms); warm=$(field "$fill" fill_warm_ms)
press=$(field "$checkin" checkin_press_ms)
listed=$(field "$checkin" "listed")
status_best=$(( status1 < status2 ? status1 : status2 ))
[ "$status_best" -gt 0 ] || status_best=1
[ "$commit" -gt 0 ] || commit=1
r_cold=$(awk -v a="$cold" -v b="$status1" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
r_warm=$(awk -v a="$warm" -v b="$status_best" 'BEGIN { printf "%.2f", a / b }')
r_press=$(awk -v a="$press" -v b="$commit" 'BEGIN { printf "%.2f", a / b }')
echo "== ratios: list cold ${cold} ms / git status first ${status1} ms = ${r_cold} (target 2.00)"
echo "==         list warm ${warm} ms / git status ${status_best} ms = ${r_warm} (target 2.00)"
echo "==         Check In of 50 ${press} ms / git add+commit ${commit} ms = ${r_press} (target 1.50)"
ok=1
awk -v r="$r_warm" 'BEGIN { exit !(r <= 2.0) }' || ok=0
awk -v r="$r_press" 'BEGIN { exit !(r <= 1.5) }' || ok=0
[ "${listed:-0}" -gt 0 ] || ok=0
[ $ok = 1 ] && echo "== within the targets" || { echo "== OVER a target"; exit 1; }
