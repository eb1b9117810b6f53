#!/usr/bin/env bash
# The Corvid expert in the test IDE (expert/test/TestIde.dpr) under Wine,
# with the real ZEZirovo.dll of this build, on a copy of the example Delphi
# project. The package's folder is P:\Pkg: the expert loads the ZEZirovo.dll
# found there, which is the real library, a library too old, none at all,
# or the spy that prints each entry point and each call back into the host
# before it forwards them to the real library.
#
# Usage (ctest runs it):
#   expert_ide.sh <TestIde.exe> <ZEZirovo.dll> <spy ZEZirovo.dll> <pascalhost_dialogs.dll>
#                 <library lacking two entry points> <fileops_user.exe> (either may be missing) <examples folder>
set -u
source "$(dirname "$0")/../../../scripts/wine-prefix.sh"
source "$(dirname "$0")/../common/host-checks.sh"
ide=$1 dll=$2 spy=$3 dialogs=$4 partial=$5 tool=$6 examples=$7
[ -f "$partial" ] || partial=-
[ -f "$tool" ] || tool=-
build=$(cd "$(dirname "$dll")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
export WINEPREFIX=${CORVID_WINEPREFIX:-${WINEPREFIX:-$build/wineprefix}}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix_boot "$WINEPREFIX"
root=$(mktemp -d "$build/expert-ide.XXXXXX")

mkdir -p "$root/work" "$root/vault" "$root/Pkg"
cp -r "$examples/Demo" "$root/work/Demo"
chmod -R u+w "$root/work"
map p "$root"
map q "$root/vault"
binding='HKCU\SOFTWARE\Borland\Delphi\Tallowin\P:/work/Demo/Demo'
cleanup() {
  wine reg delete "$binding" /f >/dev/null 2>&1 </dev/null
  rm -f "$WINEPREFIX/dosdevices/p:" "$WINEPREFIX/dosdevices/q:"
  rm -rf "$root"
}
trap cleanup EXIT
cp "$ide" "$root/Pkg/TestIde.exe"

dialogsw=$(win "$dialogs")
export CORVID_SPY_TARGET=$(win "$dll")
code=0
run() { # TestIde commands...; sets $out and $code
  out=$(wine 'P:\Pkg\TestIde.exe' --dialogs "$dialogsw" "$@" </dev/null 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}")
  code=$?
  echo "$out"
}
# The lines of one entry point's call: from its "spy:" line to the next.
entry_of() { E="spy: $2 (main thread)" awk '$0 == ENVIRON["E"] {on = 1; next} /^(spy:|> |ide:|dialog )/ {on = 0} on' <<<"$1"; }

echo "== the package holds the units the test IDE was built with"
expert=$(cd "$examples/../expert" && pwd)
same "the package's units" "$(grep -o "in '[^']*'" "$expert/CorvidExpert.dpk" | tr -d "'" | cut -c4- | sort)" 'CorvidHost.pas
CorvidWizard.pas
ZEZirovoApi.pas'
checks=$((checks + 1))
grep -q "CorvidWizard" "$expert/test/TestIde.dpr" || fail "the test IDE does not use the expert's units"

echo "== no ZEZirovo.dll beside the package: told at start-up, no menu"
run "expect:'Corvid' press IDOK" start menus quit
code_is 0 "a missing library"
hasin "$out" 'dialog "Corvid": "ZEZirovo.dll could not be loaded from P:\Pkg\ZEZirovo.dll: Module not found (error 126).' "a missing library"
hasin "$out" "Corvid's Source Control menu is not added to the IDE." "a missing library"
has "$out" 'menu bar: File Edit Project Run Tools Help' "no menu without the library"
has "$out" 'ide: 1 wizard registered, 0 IDE notifier' "no notifier without the library"

if [ "$partial" != - ]; then
  echo "== a ZEZirovo.dll too old: told at start-up, no menu"
  cp "$partial" "$root/Pkg/ZEZirovo.dll"
  run "expect:'Corvid' press IDOK" start menus quit
  code_is 0 "a library too old"
  hasin "$out" 'dialog "Corvid": "The ZEZirovo.dll at P:\Pkg\ZEZirovo.dll is too old for this expert: it lacks CDelCorvid, GetFileTest.' "a library too old"
  has "$out" 'menu bar: File Edit Project Run Tools Help' "no menu with a library too old"
fi

echo "== the real library beside the package: the menu, and away again at shut-down"
cp "$dll" "$root/Pkg/ZEZirovo.dll"
run start menus quit
code_is 0 "the real library"
same "the menu" "$(calls_of "$out" menus)" 'menu bar: File Edit Project Run Source Control Tools Help
  Open Project... (disabled)
  Create Project... (disabled)
  -
  Check In... (disabled)
  Check Out... (disabled)
  Select Subproject...
  Close Project
  -
  Corvid'
has "$out" 'ide: package unloaded, 0 IDE notifier left' "the notifier removed at shut-down"
absent "$out" "FAILED" "the real library"

if [ "$tool" = - ]; then
  echo "== no fileops_user in this build: the bound project is not tried"
else
  echo "== the daily route through the expert, seen by the spy"
  cp "$spy" "$root/Pkg/ZEZirovo.dll"
  d='P:\work\Demo'
  # What a colleague needs to build the project besides units and forms.
  printf 'res' >"$root/work/Demo/Demo.res"
  printf '[Compiler]\r\nA=8\r\n' >"$root/work/Demo/Demo.dof"
  printf -- '-$A8\r\n' >"$root/work/Demo/Demo.cfg"
  printf '{$DEFINE READING_LIST}\r\n' >"$root/work/Demo/Version.inc"
  printf '{$B-}\r\n' >"$root/work/Demo/Common/Shared.inc"
  sed -i '1a {$INCLUDE Version.inc}' "$root/work/Demo/Demo.dpr"
  sed -i '1a {$I Shared.inc}' "$root/work/Demo/Common/TextTools.pas"
  printf 'unit Extra;\r\ninterface\r\nimplementation\r\nend.\r\n' >"$root/work/Demo/Common/Extra.pas"
  wine "$(win "$tool")" create 'Q:\Demo.cvp' "$d" </dev/null 2>&1 | tr -d '\r' | grep -v diskperf
  wine reg add "$binding" /v "Dadorer Path" /d 'Q:\Demo.cvp' /f >/dev/null 2>&1 </dev/null
  wine reg delete 'HKLM\SOFTWARE\Tallowin\Corvid Workstation' /f >/dev/null 2>&1 </dev/null
  run start "expect:'*' set 1026 Admin set 1003 one press IDOK" "open:$d\\Demo.dpr" \
    openfile:MainForm.pas threadopen:AboutBox.pas 'openfile:Data\Catalogue.pas' \
    "expect:'Check In Files' click IDOK press IDCANCEL" "expect:'Corvid' press 2102" "menu:Check In..." \
    change:MainForm.pas dirty:MainForm.pas 'change:Data\Catalogue.pas' \
    "expect:'Check In Files' click 1414 click IDOK press IDCANCEL" "expect:'Corvid' press IDNO" "menu:Check In..." \
    change:AboutBox.pas dirty:AboutBox.pas \
    "expect:'Check In Files' click 1414 click IDOK press IDCANCEL" "expect:'Corvid' press IDYES" "menu:Check In..." \
    'addunit:Common\Extra.pas' "expect:'Corvid Workstation Professional 2.1' press IDOK" 'addunit:Common\Statistics.pas' \
    "expect:'Corvid Workstation Professional 2.1' press IDYES" "expect:'Corvid Workstation Professional 2.1' press IDOK" 'removeunit:Forms\BookEdit.pas' \
    'laterfile:Common\TextTools.pas' "expect:'Check Out Files' press IDCANCEL" "menu:Check Out..." \
    "expect:'Select Subproject' press IDOK" "menu:Select Subproject..." \
    "expect:'New Dadorer' press IDCANCEL" "menu:Create Project..." \
    "expect:'Corvid Workstation Professional 2.1' press IDOK" menu:Corvid \
    change:AboutBox.pas "expect:'Corvid Workstation Professional 2.1' press IDCANCEL" closeproject \
    "expect:'Corvid Workstation Professional 2.1' press IDNO" closeproject \
    "menu:Close Project" menus quit
  code_is 0 "the daily route"
  absent "$out" "ANOTHER THREAD" "every entry point on the main thread"
  absent "$out" "not expected" "every dialog expected"
  absent "$out" "FAILED" "the daily route"
  # The project opening: its file first, then opened, asking for the project file.
  same "the project's events" "$(calls_of "$out" "open:$d\\Demo.dpr" | grep '^spy:')" 'spy: CDelDadorerOpening (main thread)
spy: CDelDadorerOpened (main thread)'
  hasin "$(entry_of "$out" CDelDadorerOpened)" '  host.DadorerFileName(0) -> "P:\work\Demo\Demo.dpr"' "the opened project's file"
  for f in MainForm.pas 'Data\Catalogue.pas'; do
    same "openfile:$f" "$(calls_of "$out" "openfile:$f")" "spy: CDelFileOpening (main thread)
  host.ParentWindow(0) -> \"Delphi 7 (test IDE)\"
  host.EventFileName -> \"$d\\$f\"
spy: CDelFileOpened (main thread)
  host.ParentWindow(0) -> \"Delphi 7 (test IDE)\"
  host.EventFileName -> \"$d\\$f\""
  done
  # Raised on a worker thread, forwarded on the main one.
  same "threadopen" "$(calls_of "$out" threadopen:AboutBox.pas | grep -v '^  host.ParentWindow')" "spy: CDelFileOpening (main thread)
  host.EventFileName -> \"$d\\AboutBox.pas\"
spy: CDelFileOpened (main thread)
  host.EventFileName -> \"$d\\AboutBox.pas\"
ide: $d\\AboutBox.pas opened on a worker thread"
  same "the project's files as the host gives them" "$(calls_of "$out" 'menu:Check In...' | sed -n '/^spy: CDelCheckIn/,/^dialog/{p;/^dialog/q}' | grep '^  host\.\(Primary\|Secondary\)')" "  host.PrimaryFileCount(0) -> 6
  host.PrimaryFileName(0, 0) -> \"$d\\Demo.dpr\"
  host.PrimaryFileName(0, 1) -> \"$d\\MainForm.pas\"
  host.PrimaryFileName(0, 2) -> \"$d\\AboutBox.pas\"
  host.PrimaryFileName(0, 3) -> \"$d\\Data\\Catalogue.pas\"
  host.PrimaryFileName(0, 4) -> \"$d\\Forms\\BookEdit.pas\"
  host.PrimaryFileName(0, 5) -> \"$d\\Common\\TextTools.pas\"
  host.SecondaryFileCount(0) -> 9
  host.SecondaryFileName(0, 0) -> \"$d\\MainForm.dfm\"
  host.SecondaryFileName(0, 1) -> \"$d\\AboutBox.dfm\"
  host.SecondaryFileName(0, 2) -> \"$d\\Data\\Catalogue.dfm\"
  host.SecondaryFileName(0, 3) -> \"$d\\Forms\\BookEdit.dfm\"
  host.SecondaryFileName(0, 4) -> \"$d\\Demo.res\"
  host.SecondaryFileName(0, 5) -> \"$d\\Demo.dof\"
  host.SecondaryFileName(0, 6) -> \"$d\\Demo.cfg\"
  host.SecondaryFileName(0, 7) -> \"$d\\Version.inc\"
  host.SecondaryFileName(0, 8) -> \"$d\\Common\\Shared.inc\""
  # The hand-back: an open file without unsaved edits is reloaded; one with
  # them only when the user says Yes; a file not open is left to the disk.
  second=$(sed -n '/^> change:MainForm.pas$/,/^> change:AboutBox.pas$/p' <<<"$out")
  has "$second" '  host.NotifyFileChanged(0, "Catalogue.pas")' "the unit handed back"
  has "$second" "ide: $d\\Data\\Catalogue.pas reloaded from disk" "a clean file reloaded"
  hasin "$second" "dialog \"Corvid\": \"$d\\MainForm.pas\n\nCorvid changed this file on disk, and the IDE holds changes to it that are not saved." "unsaved edits asked about"
  absent "$second" "ide: $d\\MainForm.pas reloaded" "No keeps the IDE's changes"
  third=$(sed -n '/^> change:AboutBox.pas$/,/^> addunit/p' <<<"$out")
  has "$third" "ide: $d\\AboutBox.pas reloaded from disk (its unsaved changes dropped)" "Yes reloads"
  # Units added to and removed from the project.
  # The library lets the first add after it was loaded pass (the IDE's own
  # adds while a project loads); the second is its.
  same "the first unit added" "$(calls_of "$out" 'addunit:Common\Extra.pas')" "spy: CDelAddToDadorer (main thread)"
  same "a unit added" "$(calls_of "$out" 'addunit:Common\Statistics.pas' | grep -v '^  host.ParentWindow' | sed -n 1,3p)" "spy: CDelAddToDadorer (main thread)
  host.EventFileName -> \"$d\\Common\\Statistics.pas\"
dialog \"Corvid Workstation Professional 2.1\": \"A file ($d\\Common\\Statistics.pas) has been added to the dadorer\\nIf this is a new file, you must save it before it can be checked in\""
  hasin "$(calls_of "$out" 'removeunit:Forms\BookEdit.pas')" "spy: CDelRemovedFromDadorer (main thread)
  host.ParentWindow(0) -> \"Delphi 7 (test IDE)\"
  host.EventFileName -> \"$d\\Forms\\BookEdit.pas\"" "a unit removed"
  # A file opened while the library's dialog is up (a timer of the IDE's)
  # reaches the library after its call, never inside it.
  absent "$out" " INSIDE " "no entry point called inside another"
  same "an event during a call, forwarded after it" "$(calls_of "$out" 'menu:Check Out...' | grep '^\(spy\|ide\):')" "spy: CDelCheckOut (main thread)
ide: the timer opens $d\\Common\\TextTools.pas
spy: CDelCheckOut -> 0
spy: CDelFileOpening (main thread)
spy: CDelFileOpened (main thread)"
  # Each command of the menu reaches its entry point.
  hasin "$(calls_of "$out" 'menu:Check Out...')" 'spy: CDelCheckOut -> ' "Check Out"
  hasin "$(calls_of "$out" 'menu:Check Out...')" 'dialog "Check Out Files"' "Check Out"
  hasin "$(calls_of "$out" 'menu:Select Subproject...')" 'spy: CDelSelectSubproject (main thread)' "Select Subproject"
  hasin "$(calls_of "$out" 'menu:Select Subproject...')" 'dialog "Select Subproject"' "Select Subproject"
  hasin "$(calls_of "$out" 'menu:Create Project...')" 'spy: CDelCreateDadorer (main thread)' "Create Project"
  hasin "$(calls_of "$out" 'menu:Create Project...')" 'dialog "New Dadorer"' "Create Project"
  hasin "$(calls_of "$out" menu:Corvid)" 'spy: CDelCorvid (main thread)' "Corvid"
  hasin "$(calls_of "$out" menu:Corvid)" '"Unable to locate key:' "Corvid without a workstation"
  same "Close Project" "$(calls_of "$out" 'menu:Close Project')" 'spy: CDelCloseDadorer (main thread)'
  # Cancel on the check-in offer keeps the project open; No lets it close.
  has "$out" 'spy: CDelDadorerClosing -> -1' "the close refused"
  has "$out" 'ide: the project stays open' "the close refused"
  has "$out" 'spy: CDelDadorerClosing -> 0' "the close"
  has "$out" 'ide: project closed' "the close"
  # The editor's files close with the project, each told to the library.
  hasin "$(sed -n '/CDelDadorerClosing -> 0/,/^ide: project closed/p' <<<"$out")" "spy: CDelFileClosing (main thread)
  host.ParentWindow(0) -> \"Delphi 7 (test IDE)\"
  host.EventFileName -> \"$d\\MainForm.pas\"" "a file closing"
  # Shut-down last, then the library freed, and nothing of the expert left.
  same "the shut-down" "$(sed -n '/^> quit$/,/^ide: package unloaded/p' <<<"$out")" '> quit
spy: CDelShutDown (main thread)
spy: unloaded
ide: package unloaded, 0 IDE notifier left'
  absent "$out" "host.AddRef" "the library counts no references"
  state=$(wine "$(win "$tool")" report 'Q:\Demo.cvp' "$d" Admin </dev/null 2>/dev/null | tr -d '\r')
  hasin "$state" "file MainForm.pas 2 lock -" "the edited unit's second revision"
  hasin "$state" "file Data\\Catalogue.pas 2 lock -" "the edited unit's second revision"
  hasin "$state" "file Common\\Shared.inc 1 lock -" "the include file checked in"
  hasin "$state" "file Demo.dof 1 lock -" "the options checked in"
fi

echo "$checks checks"
if [ "$checks" -lt 10 ]; then fail "only $checks checks ran"; fi
if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "expert: all checks passed"
