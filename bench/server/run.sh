#!/usr/bin/env bash
# Builds the server benchmark optimised and runs it: 50 concurrent clients on
# loopback, 200 operations each (status, lock, check-in of a small file,
# unlock), in the clear and then encrypted; then status and check-in
# throughput from one client and from 10 at once, single check-ins and change
# sets of 10 (server_read_bench); then a file of 1 GiB (LARGE_MB to change
# it) checked in and out, clear and encrypted, beside a plain loopback socket,
# with each side's peak memory and another member's slowest status
# (server_large_bench).
# Usage: bench/server/run.sh [extra server_bench options]
# BUILD names the build folder (default build/native-release).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$repo/build/native-release}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_SANITIZE=OFF \
  -DCORVID_ONLY="dadorer;server;bench" >/dev/null
cmake --build "$build" -j "${CORVID_JOBS:-$(nproc)}" --target server_bench server_read_bench \
  server_large_bench corvid-server
"$build/bench/server/server_bench" --clients 50 --ops 200 "$@"
"$build/bench/server/server_bench" --clients 50 --ops 200 --encrypt "$@"
"$build/bench/server/server_read_bench" --clients 10 --seconds 5
"$build/bench/server/server_large_bench" --mb "${LARGE_MB:-1024}"
