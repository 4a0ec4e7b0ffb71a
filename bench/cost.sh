#!/usr/bin/env bash
# Instructions per evaluation of orvanta's default strategy beside pagmo2's
# cmaes and bee_colony (20 food sources) on a shifted sphere at D = 10 and
# D = 40: installs what is missing, builds Release with the benchmarks, then
# counts whole processes under callgrind (plain valgrind --tool=callgrind, no
# toggles: start-up, set-up and exit are counted), all side by side in one
# run, and prints the counts, instructions per evaluation and the ratios
# orvanta / cmaes and orvanta / bee_colony. Nothing is subtracted; the
# process that starts and exits without a run (bench/cost.cpp's "none") is
# counted too and printed, to show how little of each figure start-up is.
#
# usage: bench/cost.sh [EVALUATIONS_AT_10 [EVALUATIONS_AT_40]]
#   default 1000000 and 100000 (pagmo's cmaes at D = 40 takes the longest:
#   about 3e10 instructions, some ten minutes under callgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/whole_process_count.sh
at10=${1:-1000000}
at40=${2:-100000}
scripts/install-deps.sh --bench
build=build-cost
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(($(nproc) < 6 ? $(nproc) : 6))" --target orvanta_cost >/dev/null
bin=$build/bin/orvanta_cost

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=("none 10 $at10")
for dimension in 10 40; do
  evaluations=$([[ $dimension == 10 ]] && echo "$at10" || echo "$at40")
  for optimiser in orvanta cmaes bee_colony; do runs+=("$optimiser $dimension $evaluations"); done
done
for run in "${runs[@]}"; do
  read -r optimiser dimension evaluations <<<"$run"
  name=$optimiser-$dimension
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.callgrind" \
    "$bin" "$optimiser" "$dimension" "$evaluations" >"$out/$name.out" 2>"$out/$name.err" &
done
wait

echo "## Instructions per evaluation: shifted sphere, whole processes under callgrind"
echo
echo "| optimiser | D | evaluations | instructions | per evaluation |"
echo "|---|---|---|---|---|"
declare -A perEvaluation
for run in "${runs[@]}"; do
  read -r optimiser dimension _ <<<"$run"
  name=$optimiser-$dimension
  counts=$(counted "$name" "$out")
  read -r evaluations instructions perEvaluation[$name] <<<"$counts"
  if [[ $optimiser == none ]]; then
    startup=$instructions
    continue
  fi
  printf '| %s | %s | %s | %s | %.1f |\n' "$optimiser" "$dimension" "$evaluations" \
    "$instructions" "${perEvaluation[$name]}"
done
echo
echo "A process that starts and exits without a run: $startup instructions (not subtracted)."
echo
for dimension in 10 40; do
  awk -v ours="${perEvaluation[orvanta-$dimension]}" -v cmaes="${perEvaluation[cmaes-$dimension]}" \
    -v bee="${perEvaluation[bee_colony-$dimension]}" -v d="$dimension" \
    'BEGIN { printf "D = %s: orvanta / cmaes %.4f, orvanta / bee_colony %.3f\n", d, ours / cmaes, ours / bee }'
done
