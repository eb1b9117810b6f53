#!/usr/bin/env bash
# corvid beside git on a generated tree shaped like a Delphi project (units,
# forms, include files, resources, icons, a few large binaries), one process
# per command as users and scripts run them, in the same run, each ratio
# printed beside its target. The project has security on (its password is
# checked once, then the kept log-on is used, as at a user's desk); git runs
# with core.fsync=all, since the engine syncs every change to disk. Every
# measurement runs twice: on the disk as it is, and with 2 ms added to every
# fsync and fdatasync of both tools (a preload shim, as on a file server).
#
#   status, nothing changed / 50 edited and 50 touched   within 1.5 x git status
#   log, diff, check-out of one file (an older revision) within 1.5 x git's
#   check-in of 50 files                                  within 1.0 x git add + commit
#   import of the whole tree (target at 50,000 files)     within 1.0 x git add + commit
#   peak memory of status                                 within 2 x git status
#   a single check-in                                     at most 3 syncs
#   storage of a generated 300-commit history             within 1.0 x .git after gc --aggressive
#
# Usage: bench/cli/run.sh [--sizes "5000 50000"] [--commits 300] [--delays "0 2000"]
# Environment: BENCH_BUILD (default build/bench-release), BENCH_DIR (default
#   build/bench-cli-data, on the disk to measure). Times are medians of
#   several runs (one for import and check-in, which change the project);
#   git's add + commit is two processes run by one sh.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/bench/cli
sizes="5000 50000"
commits=300
delays="0 2000"
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --commits) commits=$2; shift 2 ;;
    --delays) delays=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${BENCH_BUILD:-$repo/build/bench-release}
data=${BENCH_DIR:-$repo/build/bench-cli-data}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
for tool in git python3 cmake ninja; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

echo "== build (Release) in $build"
mkdir -p "$(dirname "$build")"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_SANITIZE=OFF \
  -DCORVID_ONLY="dadorer;corvid;bench;dadorer-robust" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target corvid slowsync >"$build.cli.log" 2>&1 ||
  { tail -20 "$build.cli.log"; exit 1; }
corvid=$build/tools/corvid/corvid
shim=$(find "$build" -name libslowsync.so | sed -n 1p)

rm -rf "$data"
mkdir -p "$data"
export CORVID_USER=bench CORVID_PASSWORD=bench-pw XDG_STATE_HOME=$data/state
export GIT_CONFIG_NOSYSTEM=1 HOME=$data/home
mkdir -p "$HOME"
git config --global user.name bench
git config --global user.email bench@example.invalid
git config --global core.fsync all
git config --global core.fsyncMethod fsync
git config --global gc.auto 0
results=$data/results
: >"$results"

put() { echo "$*" >>"$results"; }
m() { # repeat dir command...: "seconds peakKiB" of the command run in dir
  local n=$1 d=$2
  shift 2
  (cd "$d" && LD_PRELOAD=$shim SLOWSYNC_DELAY_US=$delay python3 "$here/measure.py" "$n" "$@")
}
syncs() { # dir command...: the syncs of the processes of one command
  local f=$data/syncs.$$ d=$1
  shift
  rm -f "$f"
  (cd "$d" && LD_PRELOAD=$shim SLOWSYNC_DELAY_US=$delay SLOWSYNC_COUNT_FILE=$f "$@" >/dev/null)
  awk '{ s += $1 } END { print s + 0 }' "$f" 2>/dev/null || echo 0
  rm -f "$f"
}
edited() { # dir seed count: edits files alike in both trees; prints their paths
  python3 "$here/delphi_tree.py" edit "$1" "$2" "$3" | awk '$1 == "M" { print $2 }'
}

suite() { # files delay
  local n=$1 run=$data/$1-$2
  local c=$run/corvid/work g=$run/git
  echo "== $n files, syncs delayed by $2 us"
  rm -rf "$run"
  mkdir -p "$run/corvid"
  python3 "$here/delphi_tree.py" tree "$c" "$n" 1
  cp -a "$c" "$g"
  (cd "$c" && "$corvid" create Accounts >/dev/null)
  git -C "$g" init -q

  put "$n $2 import $(m 1 "$c" "$corvid" import -m import | cut -d' ' -f1)" \
    "$(m 1 "$g" sh -c 'git add -A && git commit -q -m import' | cut -d' ' -f1)"

  local st gst
  st=$(m 5 "$c" "$corvid" status)
  gst=$(m 5 "$g" git status --porcelain)
  put "$n $2 status ${st%% *} ${gst%% *}"
  put "$n $2 status-memory ${st##* } ${gst##* }"

  # 50 edited and 50 only touched.
  local files touched
  files=$(edited "$c" 11 50)
  edited "$g" 11 50 >/dev/null
  touched=$(cd "$c" && find Source -name '*.pas' | sort | sed -n 1,50p)
  (cd "$c" && touch $touched) && (cd "$g" && touch $touched)
  put "$n $2 status-changed $(m 3 "$c" "$corvid" status | cut -d' ' -f1)" \
    "$(m 3 "$g" git status --porcelain | cut -d' ' -f1)"
  local one
  one=$(echo "$files" | sed -n 1p)
  put "$n $2 diff $(m 5 "$c" "$corvid" diff "$one" | cut -d' ' -f1)" \
    "$(m 5 "$g" git diff "$one" | cut -d' ' -f1)"

  # Check-in of the 50 files, three rounds of new edits; the median.
  local round ci=() gi=()
  for round in 1 2 3; do
    [ "$round" = 1 ] || { files=$(edited "$c" $((11 + round)) 50); edited "$g" $((11 + round)) 50 >/dev/null; }
    ci+=("$(m 1 "$c" "$corvid" checkin -m edit $files | cut -d' ' -f1)")
    gi+=("$(m 1 "$g" sh -c "git add $(echo $files) && git commit -q -m edit" | cut -d' ' -f1)")
  done
  put "$n $2 checkin-50 $(printf '%s\n' "${ci[@]}" | sort -g | sed -n 2p)" \
    "$(printf '%s\n' "${gi[@]}" | sort -g | sed -n 2p)"

  one=$(echo "$files" | sed -n 1p)
  put "$n $2 log $(m 5 "$c" "$corvid" log "$one" | cut -d' ' -f1)" \
    "$(m 5 "$g" git log "$one" | cut -d' ' -f1)"
  put "$n $2 checkout-old $(m 5 "$c" "$corvid" checkout -r 1 "$one" | cut -d' ' -f1)" \
    "$(m 5 "$g" git checkout -q HEAD~3 -- "$one" | cut -d' ' -f1)"
  (cd "$c" && "$corvid" checkout "$one" >/dev/null) && git -C "$g" checkout -q HEAD -- "$one"

  # One file checked in on its own: its syncs (and git's for add + commit).
  one=$(edited "$c" 99 1)
  edited "$g" 99 1 >/dev/null
  put "$n $2 syncs-checkin-1 $(syncs "$c" "$corvid" checkin -m one "$one")" \
    "$(syncs "$g" sh -c "git add $one && git commit -q -m one")"
  rm -rf "$run"
}

history() { # commits: the same generated history into both; their storage
  local run=$data/history c g i out added changed
  echo "== a generated history of $1 commits"
  delay=0
  rm -rf "$run"
  mkdir -p "$run/corvid"
  c=$run/corvid/work
  g=$run/git
  python3 "$here/delphi_tree.py" tree "$c" 400 2
  cp -a "$c" "$g"
  (cd "$c" && "$corvid" create History >/dev/null && "$corvid" import -m import >/dev/null)
  git -C "$g" init -q
  (cd "$g" && git add -A && git commit -q -m import)
  for i in $(seq 1 "$1"); do
    out=$(python3 "$here/delphi_tree.py" edit "$c" "$i" $((1 + i % 6)))
    python3 "$here/delphi_tree.py" edit "$g" "$i" $((1 + i % 6)) >/dev/null
    added=$(echo "$out" | awk '$1 == "A" { print $2 }')
    changed=$(echo "$out" | awk '$1 == "M" { print $2 }')
    (cd "$c" && { [ -z "$added" ] || "$corvid" add $added >/dev/null; } &&
      "$corvid" checkin -m "commit $i" $changed >/dev/null 2>>"$data/history.log")
    (cd "$g" && git add -A && git commit -q -m "commit $i")
  done
  git -C "$g" gc -q --aggressive
  local cb gb
  cb=$(du -sb "$run/corvid/History.cvp" "$run/corvid/History.VLT" | awk '{ s += $1 } END { print s }')
  gb=$(du -sb "$g/.git" | awk '{ print $1 }')
  put "history 0 storage $cb $gb"
  rm -rf "$run"
}

for delay in $delays; do
  for n in $sizes; do
    suite "$n" "$delay"
  done
done
history "$commits"

echo
printf "%-7s %-6s %-16s %12s %12s %8s   %s\n" files sync+us measure corvid git ratio target
awk '
  function target(k, n) {
    if (k == "import") return n >= 50000 ? "1.0" : ""
    if (k == "checkin-50" || k == "storage") return "1.0"
    if (k == "status-memory") return "2.0"
    if (k == "syncs-checkin-1") return "3 syncs"
    return "1.5"
  }
  {
    n = $1; d = $2; k = $3; a = $4; b = $5
    t = target(k, n)
    if (k == "syncs-checkin-1") {
      verdict = (a <= 3) ? "holds" : "misses"
      printf "%-7s %-6s %-16s %12d %12d %8s   %s: %s\n", n, d, k, a, b, "-", t, verdict
      next
    }
    r = (b > 0) ? a / b : 0
    verdict = (t == "") ? "(no target)" : (r <= t + 0 ? "holds" : "misses")
    if (k == "status-memory" || k == "storage")
      printf "%-7s %-6s %-16s %11.1fM %11.1fM %8.3f   %s x: %s\n", n, d, k, a / 1024 / (k == "storage" ? 1024 : 1), b / 1024 / (k == "storage" ? 1024 : 1), r, t, verdict
    else
      printf "%-7s %-6s %-16s %11.1fms %10.1fms %8.3f   %s x: %s\n", n, d, k, a * 1000, b * 1000, r, t, verdict
  }' "$results"
echo
echo "Raw figures (seconds, KiB, bytes, syncs): $results"
