#!/usr/bin/env bash
# The README's blocks about the Pascal host, as a reader types them from the
# repository: "pascal host by hand" (both compilers, each into a folder of
# its own) and "pascal host session" (the host under Wine against this
# build's ZEZirovo.dll). They run in a folder of their own that holds a copy
# of the examples and the expert and, where the README names build/fpc and build/win32,
# this build's Free Pascal cache and programs.
# usage: readme-blocks.sh README.md <PascalHost.exe> <ZEZirovo.dll> <Free Pascal cache>
set -euo pipefail
source "$(dirname "$0")/../../readme-blocks.sh"
source "$(dirname "$0")/../../../scripts/wine-prefix.sh"
readme=$(realpath "$1") host=$(realpath "$2") dll=$(realpath "$3") fpc=$(realpath "$4")
build=$(cd "$(dirname "$dll")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
export WINEPREFIX=${CORVID_WINEPREFIX:-${WINEPREFIX:-$build/wineprefix}}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_prefix_boot "$WINEPREFIX"
root=$(mktemp -d "$build/pascal-readme.XXXXXX")
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/build/win32/expert" "$root/build/win32/zezirovo"
cp -r "$(dirname "$readme")/examples" "$root/examples"
cp -r "$(dirname "$readme")/expert" "$root/expert"
ln -s "$fpc" "$root/build/fpc"
ln -s "$host" "$root/build/win32/expert/PascalHost.exe"
ln -s "$dll" "$root/build/win32/zezirovo/ZEZirovo.dll"

by_hand=$(readme_block "$readme" "pascal host by hand")
session=$(readme_block "$readme" "pascal host session")
[ -n "$by_hand" ] && [ -n "$session" ] || { echo "FAILED: README: the Pascal host's blocks not found"; exit 1; }

failed=0
out=$( (cd "$root" && bash -euxo pipefail -c "$by_hand
file \"\$out\"/win32/PascalHost.exe \"\$out\"/win64/PascalHost.exe; rm -rf \"\$out\"") </dev/null 2>&1) || {
  echo "$out"; echo "FAILED: pascal host by hand"; exit 1; }
echo "$out"
grep -q 'win32/PascalHost.exe: PE32 executable' <<<"$out" || { echo "FAILED: no win32 host"; failed=1; }
grep -q 'win64/PascalHost.exe: PE32+ executable' <<<"$out" || { echo "FAILED: no win64 host"; failed=1; }

out=$( (cd "$root" && bash -euxo pipefail -c "$session") </dev/null 2>&1 | tr -d '\r') || {
  echo "$out"; echo "FAILED: pascal host session"; exit 1; }
echo "$out"
for line in '> fileopened:MainForm.pas' '  host.ParentWindow(0) -> main window' \
            '  host.EventFileName -> "Z:\'; do
  grep -qF -- "$line" <<<"$out" || { echo "FAILED: pascal host session: no \"$line\""; failed=1; }
done
grep -qF 'examples\Demo\MainForm.pas"' <<<"$out" || { echo "FAILED: pascal host session: no event file"; failed=1; }
[ $failed = 0 ] && echo "the README's Pascal host blocks ran"
exit $failed
