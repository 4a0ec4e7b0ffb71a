#!/usr/bin/env bash
# Builds (Release) and runs the parallel-evaluation benchmark: a costly
# objective on 1, 2, 4 and 8 threads, wall time, speed-up, efficiency, and a
# check that every thread count gives the same result. Exits 1 if one differs.
# usage: bench/parallel.sh [--fill]
#   --fill: the 300 us objective with populationSize = 2 x threads, on 2, 4, 8
#   and 15 threads against one, each row against its bar (0.8 N, 0.7 N on 15).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target orvanta_parallel_bench >/dev/null
exec build-bench/bin/orvanta_parallel_bench "$@"
