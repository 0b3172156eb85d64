#!/usr/bin/env bash
# Sets up the machine, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test suite and a headless run of the game. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${RUBBLE_JOBS:-$(nproc 2>/dev/null || echo 4)}
python3 tools/check_statics.py
python3 tools/check_layers.py
# Every tracked C++ file as .clang-format lays it out (the checks' planted fixtures aside).
git ls-files -z -- '*.cpp' '*.h' ':!:tests/tools/*_fixture/**' | xargs -0 clang-format --dry-run --Werror
echo "format check: ok"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUBBLE_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export RUBBLE_LOG_QUIET=1
(cd build/asan && ctest -j"$jobs" --output-on-failure --timeout 900)

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
build/asan/app/rubble --headless --frames 300 --data-dir "$data"
echo "headless run: ok"

# Every built-in map, headless, for a few hundred frames.
for map in "Big House" "PvP Arena" "Flat"; do
  build/asan/app/rubble --headless --frames 300 --map "$map" --data-dir "$data"
done
echo "headless maps: ok"

# Bad input fails: a bad option exits 2, a data folder that cannot be made exits 1.
expect_exit() {
  local want=$1 rc=0
  shift
  build/asan/app/rubble "$@" >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq "$want" ] || { echo "rubble $*: exit $rc, not $want"; exit 1; }
}
expect_exit 2 --headless --frames -1
expect_exit 2 --headless --size 0x240
expect_exit 2 --headless --frames 1 --map "No Such Map" --data-dir "$data"
touch "$data/not-a-folder"
expect_exit 1 --headless --frames 1 --data-dir "$data/not-a-folder"
expect_exit 2 --headless --frames 1 --services no-port --data-dir "$data"
rc=0
build/asan/app/rubble-services --no-such-option >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || { echo "rubble-services with a bad option: exit $rc, not 2"; exit 1; }
echo "bad input: ok"

# The services daemon answers its health route and stops cleanly on SIGTERM (a free port of its own).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
build/asan/app/rubble-services --port "$port" >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 50); do
  python3 -c "import urllib.request,sys; sys.exit(0 if b'rubble-services' in urllib.request.urlopen('http://127.0.0.1:$port/v1/health', timeout=1).read() else 1)" 2>/dev/null && break
  sleep 0.1
done
python3 -c "import urllib.request; assert b'rubble-services' in urllib.request.urlopen('http://127.0.0.1:$port/v1/health', timeout=1).read()"
kill -TERM "$daemon"
wait "$daemon"
echo "services daemon: ok"

# A windowed run drawn offscreen (EGL on Mesa's llvmpipe) must save a screenshot of the window's size.
SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2 build/asan/app/rubble --frames 30 --size 320x240 --screenshot "$data/shot.png" --data-dir "$data"
python3 - "$data/shot.png" <<'PY'
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "not a PNG"
size = struct.unpack(">II", head[16:24])
assert size == (320, 240), f"screenshot is {size[0]}x{size[1]}, not 320x240"
PY
echo "offscreen screenshot: ok"
