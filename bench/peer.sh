#!/usr/bin/env bash
# The comparison with pagmo2's bee_colony: installs what is missing, builds
# Release with the benchmarks, prints the quality tables at equal budgets,
# draws the convergence chart build-peer/peer-convergence.png (copy it over
# docs/peer-convergence.png to update the README's chart) and counts
# instructions per evaluation of whole processes under callgrind on the
# 10-D sphere.
# usage: bench/peer.sh [DIMENSIONS]   (default 10,5,20: a comma-separated list)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/whole_process_count.sh
scripts/install-deps.sh --bench
build="build-peer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvanta_peer_bench orvanta_peer_cost >/dev/null
bin=$build/bin

echo "## Final values at equal budgets"
"$bin/orvanta_peer_bench" tables --dimensions "${1:-10,5,20}" --seeds 25 --budget 100000

echo
echo "## Convergence: $build/peer-convergence.png"
data=$(mktemp)
trap 'rm -f "$data"' EXIT
"$bin/orvanta_peer_bench" convergence sphere --dimensions 10 --seeds 25 --budget 100000 \
  >"$data"
gnuplot <<PLOT
set terminal pngcairo size 900,560 noenhanced
set output '$build/peer-convergence.png'
set title 'sphere, 10 dimensions: median over 25 seeds of the best value so far'
set xlabel 'evaluations'
set ylabel 'best value'
set logscale y
set format y '1e%T'
set key top right
set grid
plot for [column=2:4] '$data' using 1:column with lines linewidth 2 title columnheader(column)
PLOT

echo
echo "## Instructions per evaluation: 10-D sphere, about 1,000,000 evaluations, callgrind, whole processes"
echo "| optimiser | evaluations | instructions | per evaluation |"
echo "|---|---|---|---|"
out=$(mktemp -d)
trap 'rm -f "$data"; rm -rf "$out"' EXIT
for optimiser in minimize compile-time pagmo20; do
  valgrind --tool=callgrind \
    --callgrind-out-file="$out/$optimiser" "$bin/orvanta_peer_cost" "$optimiser" \
    >"$out/$optimiser.out" 2>"$out/$optimiser.err" &
done
wait
declare -A perEvaluation
for optimiser in minimize compile-time pagmo20; do
  counts=$(counted "$optimiser" "$out")
  read -r evaluations instructions perEvaluation[$optimiser] <<<"$counts"
  printf '| %s | %s | %s | %.1f |\n' "$optimiser" "$evaluations" "$instructions" \
    "${perEvaluation[$optimiser]}"
done
awk -v ours="${perEvaluation[minimize]}" -v peer="${perEvaluation[pagmo20]}" \
  'BEGIN { printf "\nminimize / pagmo bee_colony 20: %.3f\n", ours / peer }'
