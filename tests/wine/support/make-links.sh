#!/usr/bin/env bash
# Makes, on the host side, what the system calls under Wine cannot: a folder
# tree whose symbolic links point back up it (and one that points nowhere),
# and the network share \\CORVIDSRV\SHARE of the Wine prefix, mapped onto a
# folder of the same place.
# Usage: make-links.sh <folder> <wine-run> <test executable>
set -eu
dir=$1 wine_run=$2 exe=$3
rm -rf "$dir"
mkdir -p "$dir/tree/a/b" "$dir/tree/c" "$dir/share"
ln -s ../.. "$dir/tree/a/b/up"
ln -s . "$dir/tree/a/self"
ln -s "$dir/tree" "$dir/tree/c/root"
ln -s "$dir/missing" "$dir/tree/c/dangling"
# The prefix exists once a program has run in it.
"$wine_run" "$exe" --gtest_list_tests >/dev/null 2>&1 </dev/null || true
build=$(cd "$(dirname "$exe")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
prefix=${CORVID_WINEPREFIX:-$build/wineprefix}
mkdir -p "$prefix/dosdevices/unc/CORVIDSRV"
ln -sfn "$dir/share" "$prefix/dosdevices/unc/CORVIDSRV/SHARE"
