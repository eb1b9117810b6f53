#!/usr/bin/env bash
# Two users, Admin and Bea, each with a process of their own in a Wine
# prefix of their own (two machines: drive W: is each one's own working
# disk, drive S: the shared folder with the project file), on one project
# file. Admin makes the project and checks everything in; Bea checks it out
# on her machine and locks Unit1.pas; Admin's Lock of it is refused naming
# Bea; then both press Check In at the same moment on different files,
# round after round, and no check-in is lost; Admin's next Check Out list
# shows Bea's check-in.
#
# With a corvid-server.exe as second argument, the same on one server project
# instead (the server on 127.0.0.1 under Wine, both machines its clients).
#
# Usage (ctest runs it): two_users.sh <fileops_user.exe> [<corvid-server.exe>]
set -u
source "$(dirname "$0")/../../../scripts/wine-prefix.sh"
tool=$1
server=${2:-}
build=$(cd "$(dirname "$tool")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
prefix_a=${CORVID_WINEPREFIX:-$build/wineprefix}
prefix_b=$build/wineprefix-second-machine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
root=$(mktemp -d "$build/two-users.XXXXXX")
mkdir -p "$root/shared" "$root/machine-a" "$root/machine-b"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The second machine: a prefix of its own, booted once and kept.
wine_prefix_boot "$prefix_b"
wine_prefix_boot "$prefix_a"
map() { # prefix drive unix-folder
  rm -f "$1/dosdevices/$2:"
  ln -s "$3" "$1/dosdevices/$2:"
}
map "$prefix_a" s "$root/shared"; map "$prefix_a" w "$root/machine-a"
map "$prefix_b" s "$root/shared"; map "$prefix_b" w "$root/machine-b"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
  rm -f "$prefix_a/dosdevices/s:" "$prefix_a/dosdevices/w:" "$prefix_b/dosdevices/s:" "$prefix_b/dosdevices/w:"
  WINEPREFIX=$prefix_b wineserver -k 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

cvp='S:\Demo.cvp'
work='W:\Demo'
server_pid=
if [ -n "$server" ]; then
  mkdir -p "$root/server/srv"
  printf 'one\n' >"$root/server/admin.pw"
  wroot=$(WINEPREFIX=$prefix_a winepath -w "$root/server/srv" 2>/dev/null)
  wpw=$(WINEPREFIX=$prefix_a winepath -w "$root/server/admin.pw" 2>/dev/null)
  wport=$(WINEPREFIX=$prefix_a winepath -w "$root/server/port" 2>/dev/null)
  WINEPREFIX=$prefix_a wine "$server" admin --root "$wroot" create-project Demo --admin Admin \
    --password-file "$wpw" --working-dir 'W:\Demo\' </dev/null >"$root/server/log" 2>&1 ||
    { cat "$root/server/log"; fail "the server project"; exit 1; }
  WINEPREFIX=$prefix_a wine "$server" --root "$wroot" --listen 127.0.0.1:0 --port-file "$wport" \
    </dev/null >>"$root/server/log" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do [ -s "$root/server/port" ] && break; sleep 0.1; done
  port=$(tr -dc 0-9 <"$root/server/port" 2>/dev/null)
  [ -n "$port" ] || { cat "$root/server/log"; fail "corvid-server did not start"; exit 1; }
  cvp="server:$port:Demo"
  echo "== on the server project Demo at 127.0.0.1:$port"
fi
admin() { WINEPREFIX=$prefix_a wine "$tool" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
bea() { WINEPREFIX=$prefix_b wine "$tool" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
expect() { # output text what
  grep -qF -- "$2" <<<"$1" || fail "$3: no \"$2\" in:"$'\n'"$1"
}

out=$(admin make "$cvp" "$work"); echo "$out"
expect "$out" "revisions Unit1.pas 1 lock -" "Admin's first check-in"
expect "$out" "revisions Forms\\Main.dfm 1 lock -" "Admin's first check-in"

out=$(bea checkout "$cvp" "$work" Bea 0); echo "$out"
expect "$out" "checked out 6" "Bea's check-out"
cmp -s "$root/machine-a/Demo/Forms/Main.pas" "$root/machine-b/Demo/Forms/Main.pas" ||
  fail "Bea's Main.pas differs from Admin's"

out=$(bea lock "$cvp" "$work" Bea Unit1.pas); echo "$out"
expect "$out" "locked Unit1.pas" "Bea's lock"
expect "$out" "locked Unit1.dfm" "Bea's lock of the form with the unit"

out=$(admin lock "$cvp" "$work" Admin Unit1.pas); echo "$out"
expect "$out" "box: File \"Unit1.pas\"  is locked by another user. Lock failed.  The lock is held by Bea." "Admin's refused lock"
expect "$out" "revisions Unit1.pas 1 lock Bea" "the lock stays Bea's"

# Both press Check In at once, on different files, five rounds.
rounds=5
for round in $(seq $rounds); do
  go="$root/shared/go-$round"
  wgo="S:\\go-$round"
  admin edit-checkin "$cvp" "$work" Admin Data.pas "$wgo" >"$root/a-$round.out" &
  pa=$!
  bea edit-checkin "$cvp" "$work" Bea Unit1.pas "$wgo" >"$root/b-$round.out" &
  pb=$!
  sleep 3
  touch "$go"
  wait $pa; wait $pb
  cat "$root/a-$round.out" "$root/b-$round.out"
  grep -q "driver failure\|box: " "$root/a-$round.out" "$root/b-$round.out" && fail "round $round showed a message"
done
out=$(admin list "$cvp" "$work" Admin); echo "$out"
final=$(bea lock "$cvp" "$work" Bea Readme.none); echo "$final"
expect "$final" "revisions Data.pas $((rounds + 1)) lock -" "Admin's check-ins all kept"
expect "$final" "revisions Unit1.pas $((rounds + 1)) lock -" "Bea's check-ins all kept (each released her lock)"
# Bea's check-ins are in Admin's next Check Out list, pre-checked.
expect "$out" "listed Unit1.pas checked" "Admin sees Bea's check-in"
expect "$out" "listed Data.pas unchecked" "Admin's own file is up to date"

if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "two users: all checks passed"
