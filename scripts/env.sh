# Shared by scripts/test and scripts/demo: set-up check, the X display and
# the Wine prefix. Sourced, not run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${CORVID_JOBS:-$(nproc)}
source "$repo/scripts/wine-prefix.sh"

ensure_setup() {
  local missing=0
  for t in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine Xvfb cmake ninja rcs chmcmd chmls zip; do
    command -v "$t" >/dev/null 2>&1 || missing=1
  done
  [ -f "$repo/third_party/sqlite/sqlite3.c" ] || missing=1
  [ -f "$repo/build/fpc/stamp" ] || missing=1   # Free Pascal for Windows
  [ -f /usr/share/wine/fonts/marlett.ttf ] || missing=1
  command -v clang++ >/dev/null 2>&1 || missing=1
  if [ $missing = 1 ]; then
    echo "== set-up: installing what is missing"
    bash "$repo/scripts/setup"
  fi
}

configure_build() { # preset
  local preset=$1
  cmake --preset "$preset" -S "$repo" >"$repo/build/$preset.configure.log" 2>&1 || {
    cat "$repo/build/$preset.configure.log"; return 1; }
  cmake --build "$repo/build/$preset" -j "$jobs"
}

# One Xvfb display for everything that shows windows; started here unless a
# display is already given, and stopped by stop_display.
start_display() {
  # Called once per Windows stage: the display started by an earlier stage
  # serves the later ones (and stays known, so that stop_display ends it).
  if [ -n "${CORVID_XVFB_PID:-}" ] && kill -0 "$CORVID_XVFB_PID" 2>/dev/null; then return 0; fi
  CORVID_XVFB_PID=
  if [ -n "${DISPLAY:-}" ] && [ -z "${CORVID_OWN_DISPLAY:-}" ]; then return 0; fi
  # Xvfb picks a free display number itself (-displayfd), so runs side by
  # side never share one.
  local numfile n=
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  CORVID_XVFB_PID=$!
  for _ in $(seq 100); do
    n=$(head -n 1 "$numfile" 2>/dev/null || true)
    [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
    n=
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -n "$n" ]; then export DISPLAY=":$n"; return 0; fi
  kill "$CORVID_XVFB_PID" 2>/dev/null || true
  CORVID_XVFB_PID=
  echo "could not start Xvfb" >&2; return 1
}
stop_display() {
  [ -n "${CORVID_XVFB_PID:-}" ] && kill "$CORVID_XVFB_PID" 2>/dev/null || true
}

# A fresh Wine prefix in the build tree, booted, with one wineserver kept
# alive for the whole run.
start_wine() { # build dir, arch (win32|win64)
  export WINEPREFIX="$1/wineprefix" WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export CORVID_WINEPREFIX=$WINEPREFIX
  rm -rf "$WINEPREFIX" "$1/wineprefix-second-machine"
  wine_prefix_boot "$WINEPREFIX"
  wineserver -p
  # Start Wine's system processes (services, devices) now, detached from our
  # output: started by the first test they would inherit ctest's output pipe
  # and keep ctest waiting for it to close until the test's time-out.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
}
