#!/usr/bin/env bash
# Sets up the machine, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test suite and a headless run of the game. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=${RUBBLE_JOBS:-$(nproc 2>/dev/null || echo 4)}
python3 tools/check_statics.py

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
