#!/usr/bin/env bash
# Builds the programs (Release) and measures them: whole runs at a fixed
# second and the Google Benchmark cases of the two passes. With a git
# revision, that revision is built too and measured side by side.
# usage: bench/run.sh [BASE_REVISION]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
jobs=$(nproc)

build() {  # source directory, build directory
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
    -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$2" -j"$jobs" >/dev/null
}

build . build-bench
builds=("now=build-bench/bin")
if (($# > 0)); then
  base=$(mktemp -d)
  trap 'git worktree remove --force "$base/src" >/dev/null 2>&1 || true; rm -rf "$base"' EXIT
  git worktree add --detach "$base/src" "$1" >/dev/null 2>&1
  cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
    >/dev/null
  cmake --build "$base/build" -j"$jobs" --target Orvanta OrvantaV2 >/dev/null
  builds=("base=$base/build/bin" "${builds[@]}")
fi

python3 bench/whole_runs.py "${builds[@]}"
echo
build-bench/bin/orvanta_bench --benchmark_min_time=0.2 2>/dev/null
echo
python3 bench/report_tool.py build-bench/bin
echo
build-bench/bin/orvanta_report_bench --benchmark_min_time=0.5 2>/dev/null
