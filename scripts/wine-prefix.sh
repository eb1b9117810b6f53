# Booting a Wine prefix for the tests, the demo and the benchmarks, one way
# everywhere. Sourced, not run.
#
# Wine copies every one of its own DLLs into a new prefix: about 1.3 GB for
# an x86_64 prefix, 0.8 GB for an i686 one, and the tests use two prefixes per
# build. Where the prefix lies on the file system of Wine's own files, each
# copy is replaced by a hard link to the file it was copied from: Wine sees
# the same names and bytes, and a prefix takes about 0.13 GB of its own. Elsewhere (or
# where hard links to system files are not allowed) the copies stay.

# The folders that hold Wine's own PE files for one architecture.
wine_builtin_dirs() { # i386|x86_64
  local d
  for d in /usr/lib/*-linux-gnu/wine/"$1"-windows /usr/lib/wine/"$1"-windows \
    /usr/lib64/wine/"$1"-windows /usr/lib32/wine/"$1"-windows /usr/local/lib/wine/"$1"-windows \
    /opt/wine*/lib*/wine/"$1"-windows; do
    [ -f "$d/kernel32.dll" ] && echo "$d"
  done
}

# Replaces each file of a system folder that is byte for byte one of Wine's
# own with a hard link to it; any other file (ours, or one Wine made for this
# prefix) stays as it is.
wine_link_builtins() { # system folder, architecture of its files
  local folder=$1 arch=$2 dirs f base d
  mapfile -t dirs < <(wine_builtin_dirs "$arch")
  [ ${#dirs[@]} -gt 0 ] || return 0
  while IFS= read -r -d '' f; do
    base=${f##*/}
    for d in "${dirs[@]}"; do
      if [ -f "$d/$base" ] && cmp -s "$f" "$d/$base"; then
        ln -f "$d/$base" "$f" 2>/dev/null || return 0  # no links here: copies stay
        break
      fi
    done
  done < <(find "$folder" -type f -size +16k -print0)
}

# Makes a prefix ready unless it is already: booted, with Wine's fonts,
# unmanaged windows, and links in place of the copies of Wine's DLLs. A
# prefix booted elsewhere gets what it lacks; one booted already is never
# booted again (that would restart Wine's desktop under running programs).
# WINEARCH, when set, gives the architecture of a new prefix.
wine_prefix_boot() { # prefix
  local p=$1 fresh=0
  if [ ! -f "$p/system.reg" ]; then
    fresh=1
    WINEPREFIX=$p wineboot -i </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$p wineserver -w
  fi
  # Wine's own TrueType fonts (fonts-wine), Marlett among them: without it
  # the caption buttons are drawn as the letters "0", "1" and "r". Debian's
  # Wine does not read them from its data folder, so the prefix gets copies.
  if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/*.ttf "$p/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # No window manager runs on the test display: with Wine's default of
  # managed windows, every window that closes waits two seconds for a
  # window-manager answer that never comes.
  if ! grep -qs '"Managed"="N"' "$p/user.reg"; then
    WINEPREFIX=$p wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1 || true
    # A prefix of ours has no lasting wineserver yet: its registry is on
    # disk once the server ends. One booted elsewhere may have one.
    [ $fresh = 0 ] || WINEPREFIX=$p wineserver -w
  fi
  [ $fresh = 1 ] || return 0
  # Only right after the boot: Wine rewrites its DLLs in a prefix only when
  # it updates one, which a prefix made for a run never needs.
  if [ -d "$p/drive_c/windows/syswow64" ]; then
    wine_link_builtins "$p/drive_c/windows/system32" x86_64
    wine_link_builtins "$p/drive_c/windows/syswow64" i386
  else
    wine_link_builtins "$p/drive_c/windows/system32" i386
  fi
}
