#!/bin/bash
# Runs the example sessions of the README as a newcomer types them: the
# blocks after the "corvid example session" and "corvid server session"
# markers, each line echoed, stopping at the first command that fails.
# usage: readme-session.sh README.md CORVID_EXE CORVID_SERVER_EXE
set -euo pipefail
readme=$(realpath "$1") corvid=$(realpath "$2") server=$(realpath "$3")
repo=$(cd "$(dirname "$readme")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/corvid-readme.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  chmod -R u+w "$home" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/bin"
ln -s "$corvid" "$home/bin/corvid"
ln -s "$server" "$home/bin/corvid-server"

block() { # marker: the sh block after the marker line
  awk -v m="$1" 'index($0, m) { found = 1; next }
                 found && /^```sh/ { inside = 1; next }
                 inside && /^```/ { exit }
                 inside { print }' "$readme"
}
local_session=$(block "corvid example session")
server_session=$(block "corvid server session")
[ -n "$local_session" ] && [ -n "$server_session" ] || { echo "README: session blocks not found"; exit 1; }

# The server session runs on a port of the system's choosing instead of 4999,
# which may be taken on a test machine; the server writes it to a file.
portfile=$home/port
shopt -u patsub_replacement 2>/dev/null || true
server_session=${server_session//"--listen 127.0.0.1:4999 &"/"--listen 127.0.0.1:0 --port-file $portfile & server_pid=\$!; for i in \$(seq 100); do if [ -s $portfile ]; then break; fi; sleep 0.1; done; port=\$(cat $portfile)"}
server_session=${server_session//"127.0.0.1:4999"/"127.0.0.1:\$port"}

run() { # text of a session
  (cd "$repo" && env -i HOME="$home" PATH="$home/bin:/usr/bin:/bin" CORVID_PASSWORD=readme-pw \
     TMPDIR="${TMPDIR:-/tmp}" bash -euxo pipefail -c "$1")
}
out=$home/out.txt
run "$local_session" >"$out" 2>&1 || { cat "$out"; echo "FAILED: the local session"; exit 1; }
cat "$out"
grep -q "checked in .*MainForm.pas as revision 2" "$out" || { echo "FAILED: no check-in"; exit 1; }
grep -q "^ok: " "$out" || { echo "FAILED: verify"; exit 1; }
grep -q "^+// Reviewed." "$out" || { echo "FAILED: no diff"; exit 1; }
# The server is started inside the session; it is stopped here.
run "$server_session; kill \$server_pid; wait \$server_pid || true" >"$out" 2>&1 || {
  cat "$out"; echo "FAILED: the server session"; exit 1; }
cat "$out"
grep -q '"comment":"Checked the catalogue"' "$out" || { echo "FAILED: no server check-in"; exit 1; }
echo "both sessions ran"
