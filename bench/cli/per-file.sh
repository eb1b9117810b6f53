#!/usr/bin/env bash
# corvid, the command line, against git and RCS, each run as one process per
# operation (the way scripts and build servers use them), on the same files:
# add each file, check each one in after an edit, check each one out at its
# first revision, status of the whole tree, the history of one file. corvid's
# figures come twice: one process per operation, and the same commands run
# one after the other in one process (corvid-inproc), which shows what the
# process start and the project's opening cost.
#
# Usage: bench/cli/per-file.sh [--files N]   (default 200)
# Environment: BENCH_BUILD (default build/bench-release), BENCH_DIR (default
#   build/bench-cli-data, on the disk to measure).
# The project is made without security, so that no password is hashed at each
# log on: git and RCS check none either. git runs with core.fsync=all, since
# the engine syncs every change to disk.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
files=200
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${BENCH_BUILD:-$repo/build/bench-release}
data=${BENCH_DIR:-$repo/build/bench-cli-data}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
for tool in git ci co rlog cmake ninja; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_SANITIZE=OFF \
  -DCORVID_ONLY="dadorer;corvid;bench;dadorer-robust" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target corvid corvid-inproc >"$build.cli.log" 2>&1 ||
  { tail -20 "$build.cli.log"; exit 1; }
corvid=$build/tools/corvid/corvid
inproc=$build/bench/cli/corvid-inproc

rm -rf "$data"
mkdir -p "$data"
results=$data/results
: >"$results"
export CORVID_USER=bench CORVID_PASSWORD=unused
now() { date +%s.%N; }
put() { echo "$1 $2" >>"$results"; }
get() { awk -v k="$1" '$1 == k { v = $2 } END { print v }' "$results"; }
timed() { # key command...: the seconds the command takes
  local t0 t1
  t0=$(now)
  "${@:2}" >/dev/null
  t1=$(now)
  put "$1" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
}
names() { printf "unit%04d.pas\n" $(seq 1 "$files"); }
make_tree() { # folder
  mkdir -p "$1"
  for n in $(names); do
    { echo "unit ${n%.pas};"; seq 1 60 | sed 's/^/  line /'; echo "end."; } >"$1/$n"
  done
}
edit_tree() { # folder
  for n in $(names); do echo "// edited" >>"$1/$n"; done
}

# corvid, one process per operation.
corvid_run() { # work folder
  local w=$1
  (cd "$w" && "$corvid" create B --no-security >/dev/null)
  timed corvid.add bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do '$corvid' add \"\$n\" || exit 1; done"
  edit_tree "$w"
  timed corvid.checkin bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do '$corvid' checkin -m edit \"\$n\" || exit 1; done"
  timed corvid.checkout bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do '$corvid' checkout -r 1 \"\$n\" || exit 1; done"
  timed corvid.status bash -c "cd '$w' && for i in 1 2 3 4 5; do '$corvid' status >/dev/null || exit 1; done"
  timed corvid.log bash -c "cd '$w' && for i in 1 2 3 4 5; do '$corvid' log unit0001.pas >/dev/null || exit 1; done"
}

# corvid, the same commands in one process.
inproc_run() { # work folder
  local w=$1 list=$data/commands
  record() { awk '$1 == "RESULT" { print $2, $3 }' >>"$results"; }
  (cd "$w" && "$corvid" create C --no-security >/dev/null)
  cd "$w"
  names | sed 's/^/add /' >"$list"; "$inproc" inproc.add <"$list" | record
  edit_tree "$w"
  names | sed 's/^/checkin -m edit /' >"$list"; "$inproc" inproc.checkin <"$list" | record
  names | sed 's/^/checkout -r 1 /' >"$list"; "$inproc" inproc.checkout <"$list" | record
  printf 'status\nstatus\nstatus\nstatus\nstatus\n' | "$inproc" inproc.status | record
  printf 'log unit0001.pas\n%.0s' 1 2 3 4 5 | "$inproc" inproc.log | record
  cd "$repo"
}

git_run() { # work folder
  local w=$1
  git -C "$w" init -q
  git -C "$w" config user.name bench
  git -C "$w" config user.email bench@example.invalid
  git -C "$w" config core.fsync all
  timed git.add bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do git add \"\$n\" && git commit -q -m add \"\$n\" || exit 1; done"
  edit_tree "$w"
  timed git.checkin bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do git commit -q -m edit \"\$n\" || exit 1; done"
  # Each file's first commit, found before the clock starts.
  (cd "$w" && for n in $(names); do echo "$(git log --format=%H --diff-filter=A -- "$n" | tail -1) $n"; done) >"$data/git-first"
  timed git.checkout bash -c "cd '$w' && while read -r h n; do git checkout -q \$h -- \$n || exit 1; done <'$data/git-first'"
  timed git.status bash -c "cd '$w' && for i in 1 2 3 4 5; do git status --porcelain >/dev/null || exit 1; done"
  timed git.log bash -c "cd '$w' && for i in 1 2 3 4 5; do git log unit0001.pas >/dev/null || exit 1; done"
}

rcs_run() { # work folder
  local w=$1
  mkdir -p "$w/RCS"
  timed rcs.add bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do ci -q -i -t-bench -u \"\$n\" || exit 1; done"
  edit_tree_rcs() { for n in $(names); do chmod u+w "$w/$n"; echo "// edited" >>"$w/$n"; done; }
  edit_tree_rcs
  timed rcs.checkin bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do rcs -q -l \"\$n\" && ci -q -u -medit \"\$n\" || exit 1; done"
  timed rcs.checkout bash -c "cd '$w' && for n in \$(printf 'unit%04d.pas\n' \$(seq 1 $files)); do co -q -f -r1.1 \"\$n\" || exit 1; done"
  timed rcs.status bash -c "cd '$w' && for i in 1 2 3 4 5; do rlog -L -R RCS/*,v >/dev/null; done"
  timed rcs.log bash -c "cd '$w' && for i in 1 2 3 4 5; do rlog unit0001.pas >/dev/null || exit 1; done"
}

echo "== $files files, one process per operation"
for who in corvid inproc git rcs; do
  make_tree "$data/$who/work"
  "${who}_run" "$data/$who/work"
done

per() { awk -v t="$(get "$1")" -v n="$2" 'BEGIN { if (t == "") print "-"; else printf "%.2f", t * 1000 / n }'; }
printf "\n%-10s %12s %12s %12s %12s   (ms per operation)\n" operation corvid "in-process" git rcs
for op in add checkin checkout status log; do
  n=$files
  case $op in status|log) n=5 ;; esac
  printf "%-10s %12s %12s %12s %12s\n" "$op" "$(per corvid.$op $n)" "$(per inproc.$op $n)" \
    "$(per git.$op $n)" "$(per rcs.$op $n)"
done
echo
echo "status: corvid and git compare every working file with the tip; rlog -L -R only lists"
echo "locked files (RCS keeps no status). Raw seconds: $results"
