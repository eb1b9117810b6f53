#!/usr/bin/env bash
# A team's day with ZEZirovo.dll, told on the example Delphi project: Alice
# and Bea, each with an IDE (an idehost process) on a machine of their own
# (a Wine prefix each: drive W: is each one's own disk), share one Corvid
# project, first a project file in a shared folder (drive S: on both
# machines), then a project on a corvid-server on loopback:
#
#   Alice creates the Corvid project from the IDE and checks everything in;
#   Bea, whose working folder holds only Demo.dpr, joins and checks
#   everything out, then locks MainForm.pas; Alice's Lock of it is refused,
#   naming Bea; Bea edits the unit and checks it in; Alice's next Check Out
#   has exactly that file checked and brings Bea's revision.
#
# scripts/demo tells it; the fileops_team_story test runs it too, so the
# demo cannot rot. Each step prints what it shows; a step that does not go
# as told is marked FAILED and makes the exit code 1.
#
# Usage: story.sh <idehost.exe> <ZEZirovo.dll> <corvid-server> <alice's prefix>
#                 <bea's prefix> <scratch folder> [local|server|both]
# A prefix not booted yet is booted. A corvid-server ending in .exe runs under
# Wine in Alice's prefix, any other natively. The scratch folder is emptied.
set -u
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
idehost=$1 dll=$2 server=$3 prefix_alice=$4 prefix_bea=$5 scratch=$6 which=${7:-both}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples=$(cd "$here/.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
failures=0
server_pid=

indent() { sed 's/^/   | /'; }
ok() { echo "   ok: $*"; }
fail() { echo "   FAILED: $*"; failures=$((failures + 1)); }
# shows TEXT WHAT NEEDLE: the step's output must hold NEEDLE
shows() { if grep -qF -- "$3" <<<"$1"; then ok "$2"; else fail "$2 (no \"$3\" above)"; fi; }

prefix_of() { [ "$1" = alice ] && echo "$prefix_alice" || echo "$prefix_bea"; }
wpath() { WINEPREFIX=$(prefix_of alice) winepath -w "$1" 2>/dev/null; }
# Delphi project bindings and the server list these runs write; a machine
# that is used again (the tests' prefixes) starts and ends without them.
forget() {
  local p
  for p in "$prefix_alice" "$prefix_bea"; do
    for f in Local Server; do
      WINEPREFIX=$p wine reg delete "HKCU\\SOFTWARE\\Borland\\Delphi\\Tallowin\\W:/$f/Demo/Demo" /f \
        </dev/null >/dev/null 2>&1
    done
    rm -f "$p/drive_c/windows/CorvidServers.dat" "$p/dosdevices/s:" "$p/dosdevices/w:"
  done
}
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  forget
}
trap cleanup EXIT
forget

# A machine not yet used is booted first.
for p in "$prefix_alice" "$prefix_bea"; do wine_prefix_boot "$p"; done

rm -rf "$scratch"
mkdir -p "$scratch/shared" "$scratch/alice" "$scratch/bea"
for who in alice bea; do
  p=$(prefix_of $who)
  ln -s "$scratch/shared" "$p/dosdevices/s:"
  ln -s "$scratch/$who" "$p/dosdevices/w:"
done

# ide WHO SCRIPT [NAME=VALUE...]: WHO's idehost runs examples/team/SCRIPT.script
# with those variables; its output (less Wine's own notes) goes to $out.
out=
ide() {
  local who=$1 script=$2 rc
  shift 2
  local p
  p=$(prefix_of "$who")
  echo "   $who's IDE: idehost --script $script.script"
  out=$(env "$@" WINEPREFIX="$p" wine "$idehost" --script "$(WINEPREFIX=$p winepath -w "$here/$script.script")" \
    --dll "$(WINEPREFIX=$p winepath -w "$dll")" </dev/null 2>&1 | tr -d '\r' |
    grep -v "^NOTE: you should run 'diskperf\|^wine: Read access denied\|^> load \|^  loaded \|^  warning: .* is missing")
  rc=${PIPESTATUS[0]}
  indent <<<"$out"
  [ "$rc" = 0 ] || fail "$who's idehost exited with $rc"
  local pw
  for pw in "${secrets[@]}"; do
    grep -qF -- "$pw" <<<"$out" && fail "a typed password was shown"
  done
}
# Fresh passwords for each run, typed into the dialogs as a user would.
secrets=()
password() { head -c 12 /dev/urandom | base64 | tr '+/' '-_'; }

yes_to_all() {
  shows "$out" "the files were new to the project; Yes to All checked them all in" 'press 2102'
}

# story KIND (local|server): the whole day on one kind of project
story() {
  local kind=$1 folder dpr alice_user alice_pw bea_pw logon
  [ "$kind" = local ] && folder=Local || folder=Server
  # The Log On dialog's caption: the project's name, or the server's and its.
  [ "$kind" = local ] && logon='Log On - Demo' || logon='Log On - [Team server] Demo'

  dpr="W:\\$folder\\Demo\\Demo.dpr"
  alice_pw=$(password) bea_pw=$(password)
  secrets+=("$alice_pw" "$bea_pw")
  mkdir -p "$scratch/alice/$folder" "$scratch/bea/$folder/Demo"
  cp -r "$examples/Demo" "$scratch/alice/$folder/"
  cp "$examples/Demo/Demo.dpr" "$scratch/bea/$folder/Demo/"
  chmod -R u+w "$scratch/alice/$folder" "$scratch/bea/$folder"
  echo "   Alice has the Delphi project in W:\\$folder\\Demo on her machine; Bea has only"
  echo "   its Demo.dpr in the same folder of hers."

  echo
  if [ "$kind" = local ]; then
    alice_user=Alice
    echo "-- Alice creates the Corvid project, its file in the shared folder S:\\, and checks everything in"
    ide alice create-local TEAM_DPR="$dpr" TEAM_STORE='S:\' TEAM_PW="$alice_pw"
    yes_to_all
    [ -f "$scratch/shared/Demo.cvp" ] && ok "the project file S:\\Demo.cvp is there" ||
      fail "no project file in the shared folder"
  else
    alice_user=Administrator
    echo "-- Alice creates the Corvid project on the team's server from the IDE and checks everything in"
    ide alice create-server TEAM_DPR="$dpr" TEAM_PORT="$port" TEAM_SERVER="Team server" TEAM_PW="$alice_pw"
    yes_to_all
    echo "   The server's administrator adds Bea to the project:"
    printf '%s\n' "$bea_pw" >"$scratch/bea.pw"
    chmod 600 "$scratch/bea.pw"
    admin add-user Demo Bea --password-file "$scratch/bea.pw"
    echo "   Bea's IDE gets the team's server list and the Delphi project's binding,"
    echo "   as Alice's IDE wrote them (the set-up a team hands a new member):"
    cp "$prefix_alice/drive_c/windows/CorvidServers.dat" "$prefix_bea/drive_c/windows/" ||
      fail "Alice's IDE kept no server list"
    WINEPREFIX=$prefix_bea wine reg add 'HKCU\SOFTWARE\Borland\Delphi\Tallowin\W:/Server/Demo/Demo' \
      /v 'Dadorer Path' /d '[Team server] Demo' /f </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix_bea wine reg query 'HKCU\SOFTWARE\Borland\Delphi\Tallowin\W:/Server/Demo/Demo' \
      </dev/null 2>/dev/null | tr -d '\r' | grep 'Dadorer Path' | indent
  fi

  echo
  echo "-- Bea joins on her machine, checks everything out and locks MainForm.pas"
  if [ "$kind" = local ]; then
    ide bea join-local TEAM_DPR="$dpr" TEAM_CVP='S:\Demo.cvp' TEAM_PW="$bea_pw"
    shows "$out" "Log On offered to add Bea to the project" "is not a member of this project"
  else
    ide bea join-server TEAM_DPR="$dpr" TEAM_LOGON="$logon" TEAM_PW="$bea_pw"
  fi
  shows "$out" "the check-out brought all ten files" "CDelCheckOut -> 10"
  local n
  n=$(find "$scratch/bea/$folder/Demo" -type f | wc -l)
  [ "$n" = 10 ] && ok "Bea's working folder now holds the 10 files of the project" ||
    fail "Bea's working folder holds $n files"

  echo
  echo "-- Alice tries to lock MainForm.pas while Bea holds it"
  ide alice lock-refused TEAM_DPR="$dpr" TEAM_LOGON="$logon" TEAM_USER="$alice_user" TEAM_PW="$alice_pw"
  shows "$out" "refused, naming the holder" "The lock is held by Bea."

  echo
  echo "-- Bea edits MainForm.pas and checks it in"
  local line='// Bea: the book list keeps its sort order.'
  printf '%s\r\n' "$line" >>"$scratch/bea/$folder/Demo/MainForm.pas"
  echo "   (her editor saves a new last line: $line)"
  ide bea checkin-edit TEAM_DPR="$dpr" TEAM_LOGON="$logon" TEAM_PW="$bea_pw"
  shows "$out" "checked in; her lock is released and the IDE reloads the unit" "handed back: MainForm.pas"

  echo
  echo "-- Alice's next Check Out has Bea's revision checked and brings it"
  ide alice see-revision TEAM_DPR="$dpr" TEAM_LOGON="$logon" TEAM_USER="$alice_user" TEAM_PW="$alice_pw"
  shows "$out" "exactly one file was checked out" "CDelCheckOut -> 1"
  local last
  last=$(tail -n 1 "$scratch/alice/$folder/Demo/MainForm.pas" | tr -d '\r')
  [ "$last" = "$line" ] && ok "Alice's MainForm.pas now ends with Bea's line" ||
    fail "Alice's MainForm.pas ends with \"$last\""
}

# The server: native, or under Wine in Alice's prefix when it is an .exe.
admin() {
  echo "   \$ corvid-server admin --root ROOT $*" | sed "s|$scratch|TMP|g"
  if [[ $server == *.exe ]]; then
    local a args=()
    for a in "$@"; do [[ $a == /* ]] && args+=("$(wpath "$a")") || args+=("$a"); done
    WINEPREFIX=$prefix_alice wine "$server" admin --root "$(wpath "$scratch/server")" "${args[@]}" \
      </dev/null 2>&1 | tr -d '\r' | indent
  else
    "$server" admin --root "$scratch/server" "$@" 2>&1 | indent
  fi
}
start_server() {
  mkdir -p "$scratch/server"
  if [[ $server == *.exe ]]; then
    WINEPREFIX=$prefix_alice wine "$server" --root "$(wpath "$scratch/server")" --listen 127.0.0.1:0 \
      --port-file "$(wpath "$scratch/port")" --allow-remote-create </dev/null >"$scratch/server.log" 2>&1 &
  else
    "$server" --root "$scratch/server" --listen 127.0.0.1:0 --port-file "$scratch/port" \
      --allow-remote-create </dev/null 2>"$scratch/server.log" &
  fi
  server_pid=$!
  port=
  for _ in $(seq 300); do # at most 30 seconds
    [ -s "$scratch/port" ] && { port=$(head -n 1 "$scratch/port" | tr -dc 0-9); break; }
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ]
}

if [ "$which" != server ]; then
  echo
  echo "== The team on a project file in a shared folder"
  story local
fi
if [ "$which" != local ]; then
  echo
  echo "== The team on a project of corvid-server on loopback"
  echo "   \$ corvid-server --root ROOT --listen 127.0.0.1:0 --port-file PORT --allow-remote-create"
  if start_server; then
    echo "   listening on 127.0.0.1:$port; it lets clients create projects"
    story server
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
    echo "   The server's log (a line per connection; no password appears in it):"
    sed 's/^[0-9T:-]*Z //' "$scratch/server.log" | tr -d '\r' | indent
    for pw in "${secrets[@]}"; do
      grep -qF -- "$pw" "$scratch/server.log" && fail "a password appeared in the server's log"
    done
  else
    fail "corvid-server did not start"
    indent <"$scratch/server.log"
  fi
fi

echo
if [ $failures = 0 ]; then echo "== the team's story: every step went as told"; exit 0; fi
echo "== the team's story: $failures step(s) FAILED"
exit 1
