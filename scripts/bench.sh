#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs them; arguments go to each benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUBBLE_BUILD_TESTS=OFF -DRUBBLE_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc 2>/dev/null || echo 4)"
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
