#!/usr/bin/env bash
# Sets up the machine, builds the game (optimised) and starts it; options go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUBBLE_BUILD_TESTS=OFF -DRUBBLE_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc 2>/dev/null || echo 4)" --target rubble
exec build/release/app/rubble "$@"
