#!/usr/bin/env bash
# The whole daily route from the IDE, through idehost and ZEZirovo.dll, by two
# users on two machines (a Wine prefix each: W: is each one's own working
# disk, S: the shared folder with the project file), on the example Delphi
# project:
#
#   Admin opens the Delphi project (the bound Corvid project, Log On), checks
#   everything in (new files through Yes to All, new folders as new
#   subprojects); edits a unit and its form, locks them and checks them in
#   again (the unlock hands both names back to the IDE, which reloads them);
#   Bea checks out on her machine with locking (the new revisions land in her
#   working folder), then locks and unlocks a unit with its form; Admin's
#   Lock of Bea's unit is refused naming her; Admin removes a unit nobody
#   holds (locked, then removed) and closes the project with a changed file,
#   accepting the check-in offer.
#
# Usage (ctest runs it): ide_route.sh <idehost.exe> <ZEZirovo.dll> <fileops_user.exe> <examples folder>
set -u
source "$(dirname "$0")/../../../scripts/wine-prefix.sh"
idehost=$1 dll=$2 tool=$3 examples=$4
build=$(cd "$(dirname "$tool")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
prefix_a=${CORVID_WINEPREFIX:-$build/wineprefix}
prefix_b=$build/wineprefix-second-machine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
root=$(mktemp -d "$build/ide-route.XXXXXX")
mkdir -p "$root/shared" "$root/machine-a" "$root/machine-b"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

wine_prefix_boot "$prefix_b"
wine_prefix_boot "$prefix_a"
map() { rm -f "$1/dosdevices/$2:"; ln -s "$3" "$1/dosdevices/$2:"; }
map "$prefix_a" s "$root/shared"; map "$prefix_a" w "$root/machine-a"
map "$prefix_b" s "$root/shared"; map "$prefix_b" w "$root/machine-b"
binding='HKCU\SOFTWARE\Borland\Delphi\Tallowin\W:/Demo/Demo'
cleanup() {
  for p in "$prefix_a" "$prefix_b"; do
    WINEPREFIX=$p wine reg delete "$binding" /f >/dev/null 2>&1 </dev/null
    rm -f "$p/dosdevices/s:" "$p/dosdevices/w:"
  done
  WINEPREFIX=$prefix_b wineserver -k 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

# Both users have the Delphi project; Bea's copy is as it was first.
cp -r "$examples/Demo" "$root/machine-a/Demo"
cp -r "$examples/Demo" "$root/machine-b/Demo"
chmod -R u+w "$root/machine-a" "$root/machine-b"
cvp='S:\Demo.cvp'
for p in "$prefix_a" "$prefix_b"; do
  WINEPREFIX=$p wine reg add "$binding" /v "Dadorer Path" /d "$cvp" /f >/dev/null 2>&1 </dev/null
done
WINEPREFIX=$prefix_a wine "$tool" create "$cvp" 'W:\Demo' </dev/null >/dev/null 2>&1

run() { # prefix user password script-text: runs idehost on the script
  local script="$root/script.txt"
  printf 'load %s\nproject W:\\Demo\\Demo.dpr\nexpect "*" set 1026 "%s" set 1003 "%s" press IDOK\nopened\n%s\n' \
    "$(WINEPREFIX=$1 winepath -w "$dll" 2>/dev/null)" "$2" "$3" "$4" >"$script"
  WINEPREFIX=$1 wine "$idehost" --script "$(WINEPREFIX=$1 winepath -w "$script" 2>/dev/null)" </dev/null 2>&1 | tr -d '\r'
}
report() { WINEPREFIX=$prefix_a wine "$tool" report "$cvp" 'W:\Demo' Admin </dev/null 2>/dev/null | tr -d '\r'; }
expect() { grep -qF -- "$2" <<<"$1" || fail "$3: no \"$2\" in:"$'\n'"$1"; }
absent() { grep -qF -- "$2" <<<"$1" && fail "$3: \"$2\" in:"$'\n'"$1"; }

echo "== Admin checks the project in"
out=$(run "$prefix_a" Admin one 'expect "Check In Files" click IDOK press IDCANCEL
expect "Corvid" press 2102
checkin
shutdown'); echo "$out"
absent "$out" "not expected" "the first check-in"
state=$(report); echo "$state"
for f in Demo.dpr MainForm.pas MainForm.dfm AboutBox.pas 'Forms\BookEdit.dfm' 'Data\Catalogue.pas' 'Common\TextTools.pas'; do
  expect "$state" "file $f 1 lock -" "the first check-in of $f"
done

echo "== Admin edits MainForm.pas and its form, locks them and checks them in"
printf '// edited by Admin\r\n' >>"$root/machine-a/Demo/MainForm.pas"
printf '// edited by Admin\r\n' >>"$root/machine-a/Demo/MainForm.dfm"
out=$(run "$prefix_a" Admin one 'expect "Check In Files" click 1414 click IDOK press IDCANCEL
checkin
shutdown'); echo "$out"
expect "$out" "handed back: MainForm.pas" "the unlock after check-in"
expect "$out" "handed back: MainForm.dfm" "the unlock after check-in"
expect "$out" "reloaded W:\\Demo\\MainForm.pas: " "the IDE reloads the unit"
expect "$out" "reloaded W:\\Demo\\MainForm.dfm: " "the IDE reloads the form"
state=$(report); echo "$state"
expect "$state" "file MainForm.pas 2 lock -" "the second check-in"
expect "$state" "file MainForm.dfm 2 lock -" "the second check-in"

echo "== Bea checks out on her machine, then locks and unlocks AboutBox.pas"
out=$(run "$prefix_b" Bea two 'expect "Check Out Files" click IDOK press IDCANCEL
checkout
expect "Check In Files" toggle 1407 AboutBox.pas click 1414 click 1415 press IDCANCEL
checkin
shutdown'); echo "$out"
expect "$out" "CDelCheckOut -> 2" "Bea's check-out of the two new revisions"
cmp -s "$root/machine-a/Demo/MainForm.pas" "$root/machine-b/Demo/MainForm.pas" || fail "Bea's MainForm.pas is not Admin's"
cmp -s "$root/machine-a/Demo/MainForm.dfm" "$root/machine-b/Demo/MainForm.dfm" || fail "Bea's MainForm.dfm is not Admin's"
expect "$out" "handed back: AboutBox.pas" "Bea's lock and unlock"
expect "$out" "handed back: AboutBox.dfm" "Bea's lock and unlock of the form"
state=$(report); echo "$state"
expect "$state" "file MainForm.pas 2 lock Bea" "locked on check-out"
expect "$state" "file MainForm.dfm 2 lock Bea" "the form locked on check-out"
expect "$state" "file AboutBox.pas 1 lock -" "unlocked again"

echo "== Admin: Lock refused, Remove, Close with the check-in offer"
printf '// edited at close\r\n' >>"$root/machine-a/Demo/Data/Catalogue.pas"
out=$(run "$prefix_a" Admin one 'expect "Check In Files" toggle 1407 MainForm.pas click 1414 press IDCANCEL
expect "Corvid Workstation Professional 2.1" press IDOK
expect "Corvid Workstation Professional 2.1" press IDOK
checkin
expect "Corvid Workstation Professional 2.1" press IDYES
expect "Corvid Workstation Professional 2.1" press IDOK
remove Common\TextTools.pas
expect "Corvid Workstation Professional 2.1" press IDYES
expect "Check In Files" click IDOK press IDCANCEL
closing
shutdown'); echo "$out"
expect "$out" "File \"MainForm.pas\"\n\nis locked by another user. Lock failed.\n\nThe lock is held by Bea." "Admin's refused lock"
expect "$out" "File \"MainForm.dfm\"\n\nis locked by another user. Lock failed.\n\nThe lock is held by Bea." "Admin's refused lock of the form"
expect "$out" "Do you wish to remove file \"TextTools.pas\" from the Source Control Dadorer ?" "the removal question"
expect "$out" "File removed from project" "the removal"
expect "$out" "Do you want to check in files now ?" "the check-in offer"
expect "$out" "CDelDadorerClosing -> 0" "the close"
absent "$out" "not expected" "Admin's last run"
state=$(report); echo "$state"
absent "$state" "TextTools.pas" "the removed unit"
expect "$state" "file Data\\Catalogue.pas 2 lock -" "checked in at close"
expect "$state" "file MainForm.pas 2 lock Bea" "Bea keeps her lock"

if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "ide route: all checks passed"
