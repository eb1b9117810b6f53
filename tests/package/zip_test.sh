#!/usr/bin/env bash
# A Windows release package (dist/corvid-VERSION-ARCH.zip), unpacked into a
# clean Wine prefix of its own and run from there alone: the files it must
# hold and the version each program carries; the workstation registered with
# its own /register and started by Source Control > Corvid through the
# installed ZEZirovo.dll (idehost plays the IDE, on a copy of the example
# project); the help beside the DLL; the command line against the packaged
# server on loopback.
#
# Usage: zip_test.sh ZIP win32|win64 IDEHOST.exe EXAMPLES_FOLDER
# (scripts/test runs it after scripts/package; DISPLAY must name an X server)
set -u
zip=$1 arch=$2 idehost=$3 examples=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/wine-prefix.sh"
version=$(head -n 1 "$here/../../VERSION")
name=corvid-$version-$arch
root=$(mktemp -d "${TMPDIR:-/tmp}/corvid-package.XXXXXX")
failures=0 checks=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); "$@"; }
has() { checks=$((checks + 1)); grep -qF -- "$2" <<<"$1" || fail "$3: no \"$2\" in:"$'\n'"$1"; }
export WINEPREFIX=$root/prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wine taskkill /f /im corvid-server.exe </dev/null >/dev/null 2>&1
  wine taskkill /im Corvid.Exe </dev/null >/dev/null 2>&1
  wineserver -k 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

echo "== $zip: what it holds"
mkdir -p "$root/install"
unzip -q "$zip" -d "$root/install" || { fail "the archive cannot be unpacked"; exit 1; }
pkg=$root/install/$name
for f in ZEZirovo.dll zezirovo.chm Corvid.Exe corvid.exe corvid-server.exe INSTALL.txt \
         CorvidWorkstation.reg expert/CorvidExpert.dpk expert/CorvidWizard.pas expert/CorvidHost.pas \
         expert/ZEZirovoApi.pas expert/README.md licences/zlib.txt licences/libgcrypt.txt \
         licences/libgpg-error.txt licences/LGPL-2.1.txt licences/SQLite.txt \
         licences/mingw-w64-runtime.txt licences/gcc-runtime.txt; do
  checks=$((checks + 1))
  [ -s "$pkg/$f" ] || fail "$f is missing from $name"
done
has "$(cat "$pkg/INSTALL.txt")" "Corvid.Exe\" /register" "INSTALL.txt"
has "$(cat "$pkg/INSTALL.txt")" "Component > Install Packages" "INSTALL.txt"
has "$(cat "$pkg/INSTALL.txt")" "corvid-server --root" "INSTALL.txt"
# Each Windows module's version resource holds the version (UTF-16 texts).
for f in ZEZirovo.dll Corvid.Exe corvid.exe corvid-server.exe; do
  checks=$((checks + 1))
  python3 - "$pkg/$f" "$version" <<'PY' || fail "$f carries no version resource of $version"
import sys
data = open(sys.argv[1], 'rb').read()
want = ('ProductVersion\0\0' + sys.argv[2]).encode('utf-16-le')
sys.exit(0 if want in data or ('ProductVersion\0' + sys.argv[2]).encode('utf-16-le') in data else 1)
PY
done

echo "== a clean Wine prefix; drive D: is the installation, P: the user's work"
wine_prefix_boot "$WINEPREFIX"
ln -s "$root/install" "$WINEPREFIX/dosdevices/d:"
mkdir -p "$root/work" "$root/server"
cp -r "$examples/Demo" "$root/work/Demo" && chmod -R u+w "$root/work"
ln -s "$root/work" "$WINEPREFIX/dosdevices/p:"
ln -s "$root/server" "$WINEPREFIX/dosdevices/r:"
d="D:\\$name"
run() { wine "$@" </dev/null 2>&1 | tr -d '\r' | grep -v 'diskperf'; return "${PIPESTATUS[0]}"; }

out=$(run "$d\\corvid.exe" --version); has "$out" "corvid $version" "corvid --version"
out=$(run "$d\\corvid-server.exe" --version); has "$out" "corvid-server $version" "corvid-server --version"

echo "== the workstation registers itself"
run "$d\\Corvid.Exe" /register /quiet >/dev/null
code=$?
check [ "$code" = 0 ] || fail "Corvid.Exe /register /quiet: exit code $code"
out=$(run reg query 'HKLM\SOFTWARE\Tallowin\Corvid Workstation\2.1' /v Path)
has "$out" "$d\\" "the registered folder"

echo "== idehost on the example project through the installed ZEZirovo.dll"
workstation_windows() {
  xwininfo -root -tree 2>/dev/null | grep -c '"Corvid Workstation Professional 2\.1[^"]*": ("corvid\.exe"' || true
}
cat >"$root/ide.script" <<'SCRIPT'
project P:\Demo\Demo.dpr
testsession
gettest
opened
corvid
shutdown
SCRIPT
# Opening the unbound project asks which Corvid project: Cancel works without one.
sed -i '/^opened$/i expect "Select a Source Code Control project" press IDCANCEL' "$root/ide.script"
# To a file, not a pipe: the workstation it starts inherits the output and
# would keep a pipe open for as long as it runs.
wine "$(winepath -w "$idehost" 2>/dev/null)" --script "$(winepath -w "$root/ide.script" 2>/dev/null)" \
  --dll "$d\\ZEZirovo.dll" </dev/null >"$root/ide.out" 2>&1
code=$?
out=$(tr -d '\r' <"$root/ide.out")
echo "$out" | sed 's/^/  /'
check [ "$code" = 0 ] || fail "idehost through the installed DLL: exit code $code"
has "$out" '"Test String"' "GetFileTest through the installed DLL"
has "$out" "$d\\ZEZirovo.dll" "the DLL loaded from the installation"
for _ in $(seq 100); do [ "$(workstation_windows)" -ge 1 ] && break; sleep 0.2; done
check [ "$(workstation_windows)" -ge 1 ] || fail "Source Control > Corvid did not start the installed workstation"
run taskkill /im Corvid.Exe >/dev/null

echo "== the help beside the installed DLL"
python3 - "$pkg/zezirovo.chm" <<'PY' || fail "zezirovo.chm does not hold the guide's pages"
import sys
data = open(sys.argv[1], 'rb').read()
sys.exit(0 if data[:4] == b'ITSF' and all(p in data for p in (b'/index.htm', b'/checkin.htm', b'/workstation.htm')) else 1)
PY
checks=$((checks + 1))

echo "== the command line against the packaged server"
printf 'a-good-password\r\n' >"$root/server/admin.pw"
out=$(run "$d\\corvid-server.exe" admin --root 'R:\srv' create-project Demo --admin alice \
  --password-file 'R:\admin.pw' --working-dir 'P:\Demo\')
code=$?
check [ "$code" = 0 ] || fail "corvid-server admin create-project: exit code $code: $out"
wine "$d\\corvid-server.exe" --root 'R:\srv' --listen 127.0.0.1:0 --port-file 'R:\port' \
  </dev/null >"$root/server.log" 2>&1 &
for _ in $(seq 300); do [ -s "$root/server/port" ] && break; sleep 0.1; done
port=$(tr -dc 0-9 <"$root/server/port" 2>/dev/null)
if [ -z "$port" ]; then
  fail "the packaged corvid-server did not start: $(cat "$root/server.log")"
else
  export CORVID_USER=alice CORVID_PASSWORD=a-good-password CORVID_SERVER=127.0.0.1:$port CORVID_PROJECT=Demo
  export WINEDEBUG=-all
  cli() { (cd "$root/work/Demo" && wine "$d\\corvid.exe" "$@" </dev/null 2>&1 | tr -d '\r' | grep -v diskperf; exit "${PIPESTATUS[0]}"); }
  out=$(cli import -m "First import"); code=$?
  echo "$out" | tail -n 3 | sed 's/^/  /'
  check [ "$code" = 0 ] || fail "corvid import: exit code $code"
  out=$(cli status --all); code=$?
  check [ "$code" = 0 ] || fail "corvid status: exit code $code"
  has "$out" "MainForm.pas" "the imported project's files from the server"
  out=$(cli log MainForm.pas)
  has "$out" "First import" "the history from the server"
fi

echo "$checks checks"
[ "$checks" -ge 30 ] || fail "only $checks checks ran"
if [ $failures -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "package $name: all checks passed"
