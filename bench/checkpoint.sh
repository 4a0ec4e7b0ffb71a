#!/usr/bin/env bash
# The cost of saved states and checkpoints: builds Release and runs
# orvanta_checkpoint_bench, writing its checkpoints in DIRECTORY (default: a
# temporary directory beside the build, on the disk the build is on).
# usage: bench/checkpoint.sh [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh --bench
build=build-bench
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON
quietly cmake --build "$build" -j"$(nproc)" --target orvanta_checkpoint_bench
directory=${1:-$(mktemp -d "$PWD/$build/checkpoints.XXXXXX")}
"$build/bin/orvanta_checkpoint_bench" "$directory"
