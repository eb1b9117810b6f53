# The checks of the host tests that read a host's printed calls (the Pascal
# host, the expert's test IDE). Sourced; the caller sets $out and $code and
# reads $checks and $failures at the end.
failures=0 checks=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
has() { checks=$((checks + 1)); grep -qxF -- "$2" <<<"$1" || fail "$3: no line \"$2\""; }
hasin() { checks=$((checks + 1)); grep -qF -- "$2" <<<"$1" || fail "$3: no \"$2\""; }
absent() { checks=$((checks + 1)); grep -qF -- "$2" <<<"$1" && fail "$3: \"$2\" is there"; }
code_is() { checks=$((checks + 1)); [ "$code" = "$1" ] || fail "$2: exit code $code, not $1"; }
# The lines between the one that starts a command and the next command.
calls_of() { C="> $2" awk '$0 == ENVIRON["C"] {on = 1; next} /^> / {on = 0} on' <<<"$1"; }
same() { checks=$((checks + 1)); [ "$2" = "$3" ] || fail "$1:"$'\n'"expected:"$'\n'"$3"$'\n'"got:"$'\n'"$2"; }
# A drive letter of the prefix for a folder.
map() { rm -f "$WINEPREFIX/dosdevices/$1:"; ln -s "$2" "$WINEPREFIX/dosdevices/$1:"; }
win() { winepath -w "$1" 2>/dev/null; }
