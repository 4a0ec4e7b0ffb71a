#!/usr/bin/env bash
# Builds (Release) and runs population_bench: the default strategy with
# options.populationSize 0 (4 + 3 ln D), 16, 32 and 64 on the 24 BBOB
# functions, what each costs in calls and what it gains in batches (the
# wall time of a costly objective when a batch fills that many workers).
# usage: bench/bbob/population.sh [--dimensions 10,20] [--populations 0,16,32,64]
#          [--instances 5] [--functions 1-24] [--jobs 6] [--seed 1]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j6 --target orvanta_population_bench >/dev/null
exec build-bench/bin/orvanta_population_bench "$@"
