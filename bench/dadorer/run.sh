#!/usr/bin/env bash
# Benchmark of the project library against git and RCS on the same files.
# Builds the optimised driver, runs every workload with the engine, with git
# (core.fsync=all) and with RCS, and prints the figures and ratios side by side.
# The engine is timed twice: in one process (dadorer-bench) and, as git and
# RCS are, one process per operation (dadorer-cli); and its check-in, check-out
# and storage also with compression off, as RCS stores.
#
# Usage: bench/dadorer/run.sh [--scale F] [--only LIST] [--kills N]
#   --scale F   multiplies the file counts (default 1: 1,000 / 5,000 / 10,000
#               files; 0.1 for a quick look). The history stays 200 revisions.
#   --only LIST comma-separated workloads: add,checkin,candidates,history,open,cli
#               (cli: corvid, the command line, per process and in one process,
#               beside git and RCS per process: bench/cli/per-file.sh)
#   --kills N   afterwards, the crash-recovery run of the robustness tests
#               with N writer kills (about 0.05 s a kill)
# Environment: BENCH_BUILD (build folder, default build/bench-release),
#   BENCH_DIR (work folder on the disk to measure, default build/bench-data).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
scale=1
only=add,checkin,candidates,history,open,cli
kills=0
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${BENCH_BUILD:-$repo/build/bench-release}
data=${BENCH_DIR:-$repo/build/bench-data}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { v = int(n * s + 0.5); print (v < 60 ? 60 : v) }'; }
n_add=$(scaled 1000)
n_cand=$(scaled 5000)
n_open=$(scaled 10000)
n_revs=200
n_edited=50

for tool in git ci co rcs cmake ninja; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

echo "== build (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_SANITIZE=OFF \
  -DCORVID_ONLY="dadorer;corvid;bench;dadorer-robust" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target bench-tools >/dev/null
tools=$build/bench/dadorer/bench-tools
drv=$build/bench/dadorer/dadorer-bench
cli=$build/bench/dadorer/dadorer-cli
if ! cmake --build "$build" -j "$jobs" --target dadorer-bench dadorer-cli >"$build.engine.log" 2>&1; then
  echo "run.sh: the engine's driver does not build (see $build.engine.log); its column stays empty" >&2
  drv=
  cli=
fi

rm -rf "$data"
mkdir -p "$data"
results=$data/results
: >"$results"

now() { date +%s.%N; }
put() { echo "$1 $2" >>"$results"; }                    # key value
record() { awk '$1 == "RESULT" { print $2, $3 }' >>"$results"; }
engine() { if [ -n "$drv" ]; then "$drv" "$@" | record || echo "run.sh: the engine failed: $1" >&2; fi; }
quietly() { if [ -n "$drv" ]; then "$drv" "$@" >/dev/null || echo "run.sh: the engine failed: $1" >&2; fi; }  # set-up, no figure
get() { awk -v k="$1" '$1 == k { v = $2 } END { print v }' "$results"; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
copy_files() { # from to count
  mkdir -p "$2"
  (cd "$1" && printf "unit%05d.pas\n" $(seq 0 $(($3 - 1))) | xargs cp -t "$2")
}
git_repo() { # folder
  mkdir -p "$1"
  git -C "$1" init -q
  git -C "$1" config user.name bench
  git -C "$1" config user.email bench@localhost
  git -C "$1" config core.fsync all
  git -C "$1" config core.fsyncMethod fsync
  git -C "$1" config gc.auto 0
}
wants() { [[ ",$only," == *",$1,"* ]]; }
per_process() { # command project work key: one dadorer-cli run per file of work, timed in total
  [ -n "$cli" ] || return 0
  local t0 f
  t0=$(now)
  for f in $(cd "$3" && ls *.pas 2>/dev/null || true); do
    "$cli" "$1" "$2" "$3" "$f" || { echo "run.sh: dadorer-cli $1 $f failed" >&2; return 0; }
  done
  put "$4" "$(echo "$(now) - $t0" | bc -l)"
}

echo "== machine: fsync latency and file read time"
"$tools" gen-files "$data/files" "$n_cand" 20000 1
"$tools" fsync "$data" 300 | record
"$tools" read "$data/files" 1000 | record

if wants add || wants checkin; then
  echo "== add $n_add files of 20 KB, one durable operation each"
  copy_files "$data/files" "$data/eng/work" "$n_add"
  engine add "$data/eng/proj/bench.cvp" "$data/eng/work" "$n_add"
  copy_files "$data/files" "$data/eng-plain/work" "$n_add"
  BENCH_COMPRESSION=0 engine add "$data/eng-plain/proj/bench.cvp" "$data/eng-plain/work" "$n_add"
  copy_files "$data/files" "$data/cli/work" "$n_add"
  per_process add "$data/cli/proj/bench.cvp" "$data/cli/work" cli_add_total

  git_repo "$data/git-add"
  copy_files "$data/files" "$data/git-add" "$n_add"
  t0=$(now)
  for f in $(cd "$data/git-add" && ls *.pas); do
    git -C "$data/git-add" add "$f"
    git -C "$data/git-add" commit -q -m "add $f"
  done
  put git_add_total "$(echo "$(now) - $t0" | bc -l)"
fi

if wants checkin; then
  echo "== check in and check out $n_add files, one at a time"
  "$tools" edit-files "$data/eng/work" "$n_add" 2
  engine checkin "$data/eng/proj/bench.cvp" "$data/eng/work" "$n_add"
  engine checkout "$data/eng/proj/bench.cvp" "$data/eng/work" "$n_add"
  "$tools" edit-files "$data/eng-plain/work" "$n_add" 2
  BENCH_COMPRESSION=0 engine checkin "$data/eng-plain/proj/bench.cvp" "$data/eng-plain/work" "$n_add"
  BENCH_COMPRESSION=0 engine checkout "$data/eng-plain/proj/bench.cvp" "$data/eng-plain/work" "$n_add"
  "$tools" edit-files "$data/cli/work" "$n_add" 2
  per_process checkin "$data/cli/proj/bench.cvp" "$data/cli/work" cli_checkin_total
  ls "$data/cli/work" >"$data/cli.list"
  rm -f "$data/cli/work"/*.pas
  if [ -n "$cli" ]; then
    t0=$(now)
    while read -r f; do
      "$cli" checkout "$data/cli/proj/bench.cvp" "$data/cli/work" "$f" || { echo "run.sh: dadorer-cli checkout $f failed" >&2; break; }
    done <"$data/cli.list"
    put cli_checkout_total "$(echo "$(now) - $t0" | bc -l)"
  fi

  rcs=$data/rcs-ci
  copy_files "$data/files" "$rcs" "$n_add"
  mkdir -p "$rcs/RCS"
  (cd "$rcs" && for f in *.pas; do ci -q -l -t-"$f" -m"add" "$f" </dev/null; done)
  "$tools" edit-files "$rcs" "$n_add" 2
  t0=$(now)
  (cd "$rcs" && for f in *.pas; do ci -q -l -m"bench edit" "$f" </dev/null; done)
  put rcs_ci_total "$(echo "$(now) - $t0" | bc -l)"
  rm -f "$rcs"/*.pas
  t0=$(now)
  (cd "$rcs" && for f in RCS/*.pas,v; do f=${f#RCS/}; co -q "${f%,v}"; done)
  put rcs_co_total "$(echo "$(now) - $t0" | bc -l)"
fi

if wants candidates; then
  echo "== check-in candidates among $n_cand files, warm"
  copy_files "$data/files" "$data/cand/work" "$n_cand"
  quietly add "$data/cand/proj/bench.cvp" "$data/cand/work" "$n_cand" >/dev/null
  "$tools" edit-files "$data/cand/work" "$n_edited" 4
  engine candidates "$data/cand/proj/bench.cvp" "$data/cand/work" "$n_cand" "$n_edited"

  g=$data/git-cand
  git_repo "$g"
  copy_files "$data/files" "$g" "$n_cand"
  git -C "$g" add -A && git -C "$g" commit -q -m "all"
  "$tools" edit-files "$g" "$n_edited" 4
  git -C "$g" status --porcelain >/dev/null
  for _ in 1 2 3 4 5; do
    t0=$(now); git -C "$g" status --porcelain >/dev/null; echo "$(now) - $t0" | bc -l
  done | median | { read -r v; put git_status "$v"; }
  put git_status_found "$(git -C "$g" status --porcelain | wc -l)"
fi

if wants history; then
  echo "== $n_revs revisions of one 50 KB file with small edits"
  "$tools" gen-history "$data/revs" "$n_revs" 50000 3
  engine history "$data/hist/proj/bench.cvp" "$data/hist/work" "$data/revs" "$n_revs"
  BENCH_COMPRESSION=0 engine history "$data/hist-plain/proj/bench.cvp" "$data/hist-plain/work" "$data/revs" "$n_revs"

  rcs=$data/rcs-hist
  mkdir -p "$rcs/RCS"
  g=$data/git-hist
  git_repo "$g"
  for r in $(seq 1 "$n_revs"); do
    rev=$(printf "%s/rev%04d" "$data/revs" "$r")
    cp "$rev" "$rcs/history.pas"
    (cd "$rcs" && ci -q -l -t-history -m"rev $r" history.pas </dev/null)
    cp "$rev" "$g/history.pas"
    git -C "$g" add history.pas && git -C "$g" commit -q -m "rev $r"
  done
  put rcs_archive_bytes "$(stat -c %s "$rcs/RCS/history.pas,v")"
  git -C "$g" gc -q --aggressive
  put git_pack_bytes "$(cat "$g"/.git/objects/pack/*.pack | wc -c)"
fi

if wants open; then
  echo "== open a project of $n_open files"
  "$tools" gen-files "$data/open/work" "$n_open" 2000 5
  quietly add "$data/open/proj/bench.cvp" "$data/open/work" "$n_open" >/dev/null
  engine open-memory "$data/open/proj/bench.cvp"
fi

# ---- the table ----------------------------------------------------------
r() { # value / value, or "-" when either is missing
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'
}
ms() { awk -v v="$1" -v n="${2:-1}" 'BEGIN { if (v == "") print "-"; else printf "%.3f ms", v * 1000 / n }'; }
per() { awk -v t="$1" -v n="$2" 'BEGIN { if (t != "") print t / n }'; }
bytes() { awk -v v="$1" 'BEGIN { if (v == "") print "-"; else printf "%d B", v }'; }
row() { printf "%-44s %14s %14s %8s   %s\n" "$@"; }

fsync=$(get fdatasync_median)
readt=$(get read_per_file)
floor=$(awk -v f="$fsync" -v r="$readt" 'BEGIN { print 4 * f + r }')
echo
echo "== results (scale $scale; fdatasync median $(ms "$fsync") (the engine's sync; fsync $(ms "$(get fsync_median)")), read of a 20 KB file $(ms "$readt"))"
row "workload" "engine" "other" "ratio" "target"
if wants add || wants checkin; then
  row "add, per file vs git add+commit" "$(ms "$(get add_total)" "$n_add")" "$(ms "$(get git_add_total)" "$n_add")" \
    "$(r "$(get add_total)" "$(get git_add_total)")" "<= 1.5"
  row "  one process per add vs git" "$(ms "$(get cli_add_total)" "$n_add")" "$(ms "$(get git_add_total)" "$n_add")" \
    "$(r "$(get cli_add_total)" "$(get git_add_total)")" ""
  row "  compression off vs git" "$(ms "$(get add_total_plain)" "$n_add")" "$(ms "$(get git_add_total)" "$n_add")" \
    "$(r "$(get add_total_plain)" "$(get git_add_total)")" ""
fi
if wants checkin; then
  row "check in, per file vs RCS ci -l" "$(ms "$(get checkin_total)" "$n_add")" "$(ms "$(get rcs_ci_total)" "$n_add")" \
    "$(r "$(get checkin_total)" "$(get rcs_ci_total)")" "<= 1.0"
  row "  one process per check-in vs RCS" "$(ms "$(get cli_checkin_total)" "$n_add")" "$(ms "$(get rcs_ci_total)" "$n_add")" \
    "$(r "$(get cli_checkin_total)" "$(get rcs_ci_total)")" ""
  row "  compression off vs RCS" "$(ms "$(get checkin_total_plain)" "$n_add")" "$(ms "$(get rcs_ci_total)" "$n_add")" \
    "$(r "$(get checkin_total_plain)" "$(get rcs_ci_total)")" ""
  row "check in, per file vs 4 fdatasync + read" "$(ms "$(get checkin_total)" "$n_add")" "$(ms "$floor")" \
    "$(r "$(per "$(get checkin_total)" "$n_add")" "$floor")" "<= 1.0"
  row "check out, per file vs RCS co" "$(ms "$(get checkout_total)" "$n_add")" "$(ms "$(get rcs_co_total)" "$n_add")" \
    "$(r "$(get checkout_total)" "$(get rcs_co_total)")" "<= 1.0"
  row "  one process per check-out vs RCS" "$(ms "$(get cli_checkout_total)" "$n_add")" "$(ms "$(get rcs_co_total)" "$n_add")" \
    "$(r "$(get cli_checkout_total)" "$(get rcs_co_total)")" ""
  row "  compression off vs RCS" "$(ms "$(get checkout_total_plain)" "$n_add")" "$(ms "$(get rcs_co_total)" "$n_add")" \
    "$(r "$(get checkout_total_plain)" "$(get rcs_co_total)")" ""
  row "check out, per file vs 4 fdatasync + read" "$(ms "$(get checkout_total)" "$n_add")" "$(ms "$floor")" \
    "$(r "$(per "$(get checkout_total)" "$n_add")" "$floor")" "<= 1.0"
fi
if wants candidates; then
  row "candidates among $n_cand files vs git status" "$(ms "$(get candidates_total)")" "$(ms "$(get git_status)")" \
    "$(r "$(get candidates_total)" "$(get git_status)")" "<= 2.0"
  row "  files found (engine expects $(get candidates_expected))" "$(get candidates_found)" \
    "$(get git_status_found)" "" "racy edit found: $(case $(get candidates_racy_found) in 1) echo yes ;; 0) echo NO ;; *) echo - ;; esac)"
fi
if wants history; then
  row "vault of $n_revs revisions vs RCS ,v" "$(bytes "$(get history_vault_bytes)")" "$(bytes "$(get rcs_archive_bytes)")" \
    "$(r "$(get history_vault_bytes)" "$(get rcs_archive_bytes)")" "<= 1.0"
  row "vault of $n_revs revisions vs git gc pack" "$(bytes "$(get history_vault_bytes)")" "$(bytes "$(get git_pack_bytes)")" \
    "$(r "$(get history_vault_bytes)" "$(get git_pack_bytes)")" "<= 1.5"
  row "  of which project file / vault folder" "$(bytes "$(get history_project_file_bytes)")" \
    "$(bytes "$(get history_vault_folder_bytes)")" "" ""
  row "  compression off vs RCS ,v" "$(bytes "$(get history_vault_bytes_plain)")" "$(bytes "$(get rcs_archive_bytes)")" \
    "$(r "$(get history_vault_bytes_plain)" "$(get rcs_archive_bytes)")" ""
  row "  compression off vs git gc pack" "$(bytes "$(get history_vault_bytes_plain)")" "$(bytes "$(get git_pack_bytes)")" \
    "$(r "$(get history_vault_bytes_plain)" "$(get git_pack_bytes)")" ""
  row "check out oldest vs tip" "$(ms "$(get history_checkout_oldest)")" "$(ms "$(get history_checkout_tip)")" \
    "$(r "$(get history_checkout_oldest)" "$(get history_checkout_tip)")" "<= 5.0"
fi
if wants open; then
  row "peak memory opening $n_open files" \
    "$(awk -v b="$(get open_maxrss_bytes)" 'BEGIN { if (b == "") print "-"; else printf "%.1f MB", b / 1048576 }')" "" "" "< 64 MB"
fi
echo "(raw figures: $results)"

if wants cli; then
  echo
  BENCH_BUILD="$build" BENCH_DIR="$data/cli" "$repo/bench/cli/per-file.sh" --files "$(scaled 200)"
fi

if [ "$kills" -gt 0 ]; then
  echo
  echo "== crash recovery: $kills writer kills"
  cmake --build "$build" -j "$jobs" --target dadorer_robust_tests >/dev/null
  DADORER_ROBUST_KILLS=$kills "$build/tests/native/dadorer-robust/dadorer_robust_tests" \
    --gtest_filter='*Kill*'
fi
