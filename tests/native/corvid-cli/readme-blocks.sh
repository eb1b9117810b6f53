#!/bin/bash
# Runs the README's shell blocks as a newcomer types them, each line echoed,
# stopping at the first command that fails: the corvid-server set-up, the
# example session and the server session. They run as a user who is not
# root (nobody, when the test runs as root), with a HOME of their own and a
# copy of the examples, so a block that needs root or a file it never
# writes fails here. Every other sh block of the README must name the test
# that runs it (see tests/readme-blocks.sh).
# usage: readme-blocks.sh README.md CORVID_EXE CORVID_SERVER_EXE
set -euo pipefail
source "$(dirname "$0")/../../readme-blocks.sh"
readme=$(realpath "$1") corvid=$(realpath "$2") server=$(realpath "$3")
repo=$(cd "$(dirname "$readme")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/corvid-readme.XXXXXX")
cleanup() {
  if [ -s "$home/server.pid" ]; then kill "$(cat "$home/server.pid")" 2>/dev/null || true; fi
  chmod -R u+w "$home" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# Each block has a marker naming who runs it, and that test knows the block.
blocks=0
while IFS= read -r marker; do
  blocks=$((blocks + 1))
  case $marker in
    "(none)"*) echo "FAILED: README: a sh block with no marker naming its test ($marker)"; exit 1 ;;
  esac
  name=${marker#<!-- } name=${name%%:*}
  where=${marker#*: } where=${where%% *}
  [ -f "$repo/$where" ] && grep -qF -- "$name" "$repo/$where" || {
    echo "FAILED: README: \"$name\" names $where, which does not run it"; exit 1; }
done < <(readme_block_markers "$readme")
[ "$blocks" -ge 4 ] || { echo "FAILED: README: only $blocks sh blocks found"; exit 1; }
echo "README: $blocks sh blocks, each named with its test"

# The blocks run from a folder of their own that holds what they read of
# the repository; the programs are copies, so nothing of the build tree
# needs to be readable by the user.
mkdir -p "$home/bin" "$home/repo/build/native/server" "$home/tmp"
cp -r "$repo/examples" "$home/repo/examples"
cp "$corvid" "$home/bin/corvid"
cp "$server" "$home/bin/corvid-server"
ln -s "$home/bin/corvid-server" "$home/repo/build/native/server/corvid-server"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

setup=$(readme_block "$readme" "corvid server setup")
local_session=$(readme_block "$readme" "corvid example session")
server_session=$(readme_block "$readme" "corvid server session")
[ -n "$setup" ] && [ -n "$local_session" ] && [ -n "$server_session" ] || {
  echo "README: session blocks not found"; exit 1; }

# A server runs on a port of the system's choosing instead of 4999, which
# may be taken on a test machine; it writes the port to a file.
portfile=$home/port
shopt -u patsub_replacement 2>/dev/null || true
listen() { # block: its server started in the background, its port in $port
  local b=$1
  b=${b//"--listen 127.0.0.1:4999 &"/"--listen 127.0.0.1:4999"}
  b=${b//"--listen 127.0.0.1:4999"/"--listen 127.0.0.1:0 --port-file $portfile & server_pid=\$!; echo \$server_pid > $home/server.pid; for i in \$(seq 100); do if [ -s $portfile ]; then break; fi; sleep 0.1; done; port=\$(cat $portfile)"}
  b=${b//"127.0.0.1:4999"/"127.0.0.1:\$port"}
  printf '%s' "$b"
}

run() { # text of a block; standard input: what the user types
  rm -f "$portfile"
  (cd "$home/repo" && "${as_user[@]}" env -i HOME="$home" PATH="$home/bin:/usr/bin:/bin" \
     TMPDIR="$home/tmp" CORVID_PASSWORD=readme-pw \
     bash -euxo pipefail -c "[ \"\$(id -u)\" != 0 ]; $1")
}
out=$home/out.txt

# The set-up: two password files typed in, the project, its user, the
# server; then alice logs on to it with her password.
run "$(listen "$setup")
CORVID_PASSWORD=alice-pw corvid --server 127.0.0.1:\$port --project Accounts -u alice users --json
kill \$server_pid; wait \$server_pid || true" <<<$'admin-pw\nalice-pw' >"$out" 2>&1 || {
  cat "$out"; echo "FAILED: the corvid-server set-up"; exit 1; }
cat "$out"
grep -q '"name":"alice"' "$out" || { echo "FAILED: alice cannot log on"; exit 1; }
grep -q '"name":"Administrator"' "$out" || { echo "FAILED: no administrator"; exit 1; }

run "$local_session" </dev/null >"$out" 2>&1 || {
  cat "$out"; echo "FAILED: the local session"; exit 1; }
cat "$out"
grep -q "checked in .*MainForm.pas as revision 2" "$out" || { echo "FAILED: no check-in"; exit 1; }
grep -q "^ok: " "$out" || { echo "FAILED: verify"; exit 1; }
grep -q "^+// Reviewed." "$out" || { echo "FAILED: no diff"; exit 1; }

# The server is started inside the session; it is stopped here.
run "$(listen "$server_session"); kill \$server_pid; wait \$server_pid || true" \
  <<<'readme-pw' >"$out" 2>&1 || { cat "$out"; echo "FAILED: the server session"; exit 1; }
cat "$out"
grep -q '"comment":"Checked the catalogue"' "$out" || { echo "FAILED: no server check-in"; exit 1; }
echo "the README's blocks ran"
