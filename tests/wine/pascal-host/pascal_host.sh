#!/usr/bin/env bash
# The Pascal host (expert/PascalHost.dpr) under Wine with the real
# ZEZirovo.dll of this build, on a copy of the example Delphi project.
#
# Usage (ctest runs it):
#   pascal_host.sh <PascalHost.exe> <ZEZirovo.dll> <pascalhost_dialogs.dll>
#                  <library lacking two entry points, or -> <fileops_user.exe, or -> <examples folder>
set -u
source "$(dirname "$0")/../../../scripts/wine-prefix.sh"
source "$(dirname "$0")/../common/host-checks.sh"
host=$1 dll=$2 dialogs=$3 partial=$4 tool=$5 examples=$6
build=$(cd "$(dirname "$dll")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
export WINEPREFIX=${CORVID_WINEPREFIX:-${WINEPREFIX:-$build/wineprefix}}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix_boot "$WINEPREFIX"
root=$(mktemp -d "$build/pascal-host.XXXXXX")

# The project on drive P: (the Delphi project) and Q: (the Corvid project),
# so that paths and the binding key are the same in every build tree.
mkdir -p "$root/work" "$root/vault"
cp -r "$examples/Demo" "$root/work/Demo"
chmod -R u+w "$root/work"
map p "$root/work"
map q "$root/vault"
binding='HKCU\SOFTWARE\Borland\Delphi\Tallowin\P:/Demo/Demo'
cleanup() {
  wine reg delete "$binding" /f >/dev/null 2>&1 </dev/null
  rm -f "$WINEPREFIX/dosdevices/p:" "$WINEPREFIX/dosdevices/q:"
  rm -rf "$root"
}
trap cleanup EXIT

hostw=$(win "$host") dllw=$(win "$dll") dialogsw=$(win "$dialogs")
code=0
run() { # PascalHost arguments...; sets $out and $code
  out=$(wine "$hostw" "$@" </dev/null 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}")
  code=$?
  echo "$out"
}

echo "== a library that is missing, or too old"
run --dll 'P:\nowhere\ZEZirovo.dll' 'P:\Demo\Demo.dpr' testsession
code_is 2 "a missing library"
has "$out" 'PascalHost: ZEZirovo.dll could not be loaded from P:\nowhere\ZEZirovo.dll: Module not found (error 126)' "a missing library"
if [ "$partial" != - ]; then
  run --dll "$(win "$partial")" 'P:\Demo\Demo.dpr' testsession
  code_is 2 "a library lacking entry points"
  hasin "$out" "is too old for this expert: it lacks CDelCorvid, GetFileTest" "a library lacking entry points"
fi

echo "== no project given: the usage and the commands"
run --dll "$dllw"
code_is 2 "no arguments"
has "$out" 'PascalHost: no project file given' "no arguments"
hasin "$out" 'fileopening:FILE fileopened:FILE fileclosing:FILE add:FILE remove:FILE' "the list of commands"

echo "== a project file that cannot be read"
printf 'program Broken;\r\nuses\r\n  Forms,\r\n  Unit1 in '"'"'Unit1.pas'"'"' {Form1,\r\n' >"$root/work/Demo/Broken.dpr"
run --dll "$dllw" 'P:\Demo\Broken.dpr' testsession
code_is 2 "a damaged project file"
has "$out" 'PascalHost: P:\Demo\Broken.dpr(4): a { comment is not closed' "a damaged project file"
run --dll "$dllw" 'P:\Demo\Missing.dpr' testsession
code_is 2 "a missing project file"
has "$out" 'PascalHost: the project file P:\Demo\Missing.dpr does not exist' "a missing project file"

echo "== session, file events, GetFile and GetFileTest, shut-down"
run --dll "$dllw" 'P:\Demo\Demo.dpr' files testsession gettest getfile:0 getfile:1 opening change \
  fileopening:MainForm.pas fileopened:MainForm.pas fileclosing:Data\\Catalogue.pas \
  add:Common\\Statistics.pas add:Forms\\BookEdit.pas remove:AboutBox.pas close \
  shutdown testsession getfile:1 gettest
code_is 0 "the session run"
has "$out" 'project P:\Demo\Demo.dpr: 6 units, 4 forms' "the project read from the .dpr"
same "the project's files" "$(calls_of "$out" files)" '  unit P:\Demo\Demo.dpr
  unit P:\Demo\MainForm.pas
  unit P:\Demo\AboutBox.pas
  unit P:\Demo\Data\Catalogue.pas
  unit P:\Demo\Forms\BookEdit.pas
  unit P:\Demo\Common\TextTools.pas
  form P:\Demo\MainForm.dfm
  form P:\Demo\AboutBox.dfm
  form P:\Demo\Data\Catalogue.dfm
  form P:\Demo\Forms\BookEdit.dfm'
has "$out" 'CDelTestExistenceOfSession -> 1' "the session exists after loading"
has "$out" 'GetFileTest -> "Test String"' "GetFileTest"
has "$out" 'GetFile(0) -> ""' "GetFile with no list"
has "$out" 'GetFile(1) -> ""' "GetFile with no list"
for e in fileopening:MainForm.pas fileopened:MainForm.pas; do
  same "$e" "$(calls_of "$out" "$e")" '  host.ParentWindow(0) -> main window
  host.EventFileName -> "P:\Demo\MainForm.pas"'
done
same "fileclosing" "$(calls_of "$out" 'fileclosing:Data\Catalogue.pas')" '  host.ParentWindow(0) -> main window
  host.EventFileName -> "P:\Demo\Data\Catalogue.pas"'
same "the first add after loading is ignored" "$(calls_of "$out" 'add:Common\Statistics.pas')" ''
same "a later add with no project open" "$(calls_of "$out" 'add:Forms\BookEdit.pas')" '  host.ParentWindow(0) -> main window'
same "opening and change call nothing back" "$(calls_of "$out" opening)$(calls_of "$out" change)" ''
after=$(sed -n '/^> shutdown$/,$p' <<<"$out")
has "$after" 'CDelTestExistenceOfSession -> 0' "no session after CDelShutDown"
has "$after" 'GetFile(1) -> ""' "GetFile after CDelShutDown"
has "$after" 'GetFileTest -> "Test String"' "GetFileTest after CDelShutDown"
absent "$out" "host.AddRef" "the library counts no references"
absent "$out" "host.Release" "the library counts no references"
absent "$out" "host.Reserved1" "the reserved slot"
same "the host's own reference, before and after" "$(grep '^host reference count' <<<"$out")" 'host reference count 1
host reference count 1'
absent "$out" "FAILED" "the session run"

echo "== the larger project: folders with blanks and an accented letter, ANSI texts"
cp -r "$examples/Garden Planner" "$root/work/Garden Planner"
chmod -R u+w "$root/work"
e=$'\xe9'      # the letter in the ANSI code page (1252), as the .dpr and the host write it
u=$'\xc3\xa9'  # and in UTF-8, as Wine takes a command line from here
run --dll "$dllw" 'P:\Garden Planner\GardenPlanner.dpr' files "fileopened:R${u}coltes\\HarvestLog.pas"
code_is 0 "the larger project"
same "the larger project's files" "$(calls_of "$out" files)" "  unit P:\\Garden Planner\\GardenPlanner.dpr
  unit P:\\Garden Planner\\MainForm.pas
  unit P:\\Garden Planner\\Shared Code\\PlantTypes.pas
  unit P:\\Garden Planner\\Shared Code\\Text Helpers\\GardenText.pas
  unit P:\\Garden Planner\\Forms\\Plant Editor\\PlantEditor.pas
  unit P:\\Garden Planner\\Forms\\Plant Editor\\Colour Dialogs\\ColourPicker.pas
  unit P:\\Garden Planner\\Forms\\Season View\\SeasonView.pas
  unit P:\\Garden Planner\\R${e}coltes\\HarvestLog.pas
  form P:\\Garden Planner\\MainForm.dfm
  form P:\\Garden Planner\\Forms\\Plant Editor\\PlantEditor.dfm
  form P:\\Garden Planner\\Forms\\Plant Editor\\Colour Dialogs\\ColourPicker.dfm
  form P:\\Garden Planner\\Forms\\Season View\\SeasonView.dfm
  form P:\\Garden Planner\\R${e}coltes\\HarvestLog.dfm"
has "$out" "  host.EventFileName -> \"P:\\Garden Planner\\R${e}coltes\\HarvestLog.pas\"" "an ANSI event file name"
absent "$out" "warning:" "every form of the larger project found"

if [ "$tool" = - ]; then
  echo "== no fileops_user in this build: the bound project is not tried"
else
  echo "== a bound project opened, checked in, a changed unit checked in and handed back, the other menu commands"
  wine "$(win "$tool")" create 'Q:\Demo.cvp' 'P:\Demo' </dev/null 2>&1 | tr -d '\r' | grep -v diskperf
  wine reg add "$binding" /v "Dadorer Path" /d 'Q:\Demo.cvp' /f >/dev/null 2>&1 </dev/null
  # No workstation installed: Corvid says so in a box.
  wine reg delete 'HKLM\SOFTWARE\Tallowin\Corvid Workstation' /f >/dev/null 2>&1 </dev/null
  run --dll "$dllw" --dialogs "$dialogsw" 'P:\Demo\Demo.dpr' \
    "expect:'*' set 1026 Admin set 1003 one press IDOK" opened \
    "expect:'Check In Files' click IDOK press IDCANCEL" "expect:'Corvid' press 2102" checkin \
    getfile:1 getfile:11 "expect:'Check Out Files' press IDCANCEL" checkout edit:MainForm.pas edit:MainForm.dfm \
    "expect:'Check In Files' click 1414 click IDOK press IDCANCEL" checkin \
    "expect:'Select Subproject' press IDOK" select \
    edit:AboutBox.pas "expect:'Corvid Workstation Professional 2.1' press IDCANCEL" closing \
    "expect:'Corvid Workstation Professional 2.1' press IDNO" closing \
    "expect:'New Dadorer' press IDCANCEL" create open:1 testsession \
    "expect:'Corvid Workstation Professional 2.1' press IDOK" corvid close testsession shutdown
  code_is 0 "the bound project run"
  opened=$(calls_of "$out" opened)
  hasin "$opened" '  host.DadorerFileName(0) -> "P:\Demo\Demo.dpr"' "the opening asks for the project file"
  first=$(calls_of "$out" checkin | sed -n '1,/^  host.SecondaryFileName(0, 3)/p')
  same "the project file list read from the host" "$(grep '^  host\.\(Primary\|Secondary\)' <<<"$first")" '  host.PrimaryFileCount(0) -> 6
  host.PrimaryFileName(0, 0) -> "P:\Demo\Demo.dpr"
  host.PrimaryFileName(0, 1) -> "P:\Demo\MainForm.pas"
  host.PrimaryFileName(0, 2) -> "P:\Demo\AboutBox.pas"
  host.PrimaryFileName(0, 3) -> "P:\Demo\Data\Catalogue.pas"
  host.PrimaryFileName(0, 4) -> "P:\Demo\Forms\BookEdit.pas"
  host.PrimaryFileName(0, 5) -> "P:\Demo\Common\TextTools.pas"
  host.SecondaryFileCount(0) -> 4
  host.SecondaryFileName(0, 0) -> "P:\Demo\MainForm.dfm"
  host.SecondaryFileName(0, 1) -> "P:\Demo\AboutBox.dfm"
  host.SecondaryFileName(0, 2) -> "P:\Demo\Data\Catalogue.dfm"
  host.SecondaryFileName(0, 3) -> "P:\Demo\Forms\BookEdit.dfm"'
  has "$out" 'GetFile(1) -> "P:\Demo\Demo.dpr"' "GetFile after the list was read"
  has "$out" 'GetFile(11) -> ""' "GetFile past the end"
  hasin "$(calls_of "$out" checkout)" 'CDelCheckOut -> ' "the check-out's result"
  second=$(sed -n '/^> edit /,$p' <<<"$out")
  # The library hands back the names as its project holds them.
  same "the names handed back" "$(grep '^  host.NotifyFileChanged' <<<"$second" | sort)" '  host.NotifyFileChanged(0, "MainForm.dfm")
  host.NotifyFileChanged(0, "MainForm.pas")'
  # The host prints its own copies after the call: the library's texts are gone.
  has "$second" 'handed back: MainForm.pas' "the host's copy of the handed-back name"
  has "$second" 'handed back: MainForm.dfm' "the host's copy of the handed-back name"
  # Cancel on the check-in offer vetoes the close; No lets it go.
  has "$out" 'CDelDadorerClosing -> -1 (the IDE keeps the project open)' "the close cancelled"
  has "$(sed -n '/CDelDadorerClosing -> -1/,$p' <<<"$out")" 'CDelDadorerClosing -> 0' "the close"
  # The remaining menu commands, each through its dialog.
  hasin "$(calls_of "$out" select)" 'dialog "Select Subproject"' "Select Subproject"
  hasin "$(calls_of "$out" create)" 'dialog "New Dadorer"' "Create Project"
  hasin "$(calls_of "$out" create)" '  host.DadorerFileName(0) -> "P:\Demo\Demo.dpr"' "Create Project asks for the project file"
  # Logged on once in this process: the bound project opens again without a question.
  same "Open Project with the binding" "$(calls_of "$out" open:1)" '  host.ParentWindow(0) -> main window
  host.DadorerFileName(0) -> "P:\Demo\Demo.dpr"
  host.DadorerFileName(0) -> "P:\Demo\Demo.dpr"'
  hasin "$(calls_of "$out" corvid)" '"Unable to locate key:' "Corvid without a workstation"
  has "$(sed -n '/^> close$/,$p' <<<"$out")" 'CDelTestExistenceOfSession -> 1' "the session outlives Close Project"
  same "the host's own reference, before and after" "$(grep '^host reference count' <<<"$out")" 'host reference count 1
host reference count 1'
  absent "$out" "host.AddRef" "the library counts no references"
  absent "$out" "host.Release" "the library counts no references"
  absent "$out" "not expected" "every dialog expected"
  absent "$out" "FAILED" "the bound project run"
  state=$(wine "$(win "$tool")" report 'Q:\Demo.cvp' 'P:\Demo' Admin </dev/null 2>/dev/null | tr -d '\r')
  echo "$state"
  hasin "$state" "file MainForm.pas 2 lock -" "the edited unit's second revision"
  hasin "$state" "file MainForm.dfm 2 lock -" "the edited form's second revision"
  hasin "$state" "file Common\\TextTools.pas 1 lock -" "the first check-in"
  hasin "$state" "file AboutBox.pas 1 lock -" "no check-in when the offer was declined"
fi

echo "$checks checks"
if [ "$checks" -lt 20 ]; then fail "only $checks checks ran"; fi
if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "pascal host: all checks passed"
