#!/usr/bin/env bash
# Builds (Release) and runs the parallel-evaluation benchmark: a costly
# objective on 1, 2, 4 and 8 threads, wall time, speed-up, efficiency, and a
# check that every thread count gives the same result. Exits 1 if one differs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target orvanta_parallel_bench >/dev/null
exec build-bench/bin/orvanta_parallel_bench
