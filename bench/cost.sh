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
# With --engine, orvanta's default alone at each of a list of dimensions,
# the same whole processes, and how its cost per evaluation grows with the
# dimension: log(c_b / c_a) / log(b / a) between the first listed dimension
# of at least 40 (a) and the largest (b), so over D = 40 to 200 for the
# default list. With --base REVISION, that revision is built too (in a
# temporary worktree) and counted in the same run, a column beside this tree's.
#
# usage: bench/cost.sh [EVALUATIONS_AT_10 [EVALUATIONS_AT_40]]
#   default 1000000 and 100000 (pagmo's cmaes at D = 40 takes the longest:
#   about 3e10 instructions, some ten minutes under callgrind)
# usage: bench/cost.sh --engine [DIMENSIONS [EVALUATIONS]] [--base REVISION]
#   DIMENSIONS and EVALUATIONS comma-separated lists, one count per
#   dimension; default 10,40,100,200 with 1000000,200000,40000,15000, and
#   for a dimension outside that list 1e8 / D^2 within [10000, 1000000], so
#   that each run takes a few minutes at most
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/whole_process_count.sh

# The evaluations a run at dimension $1 is given by default.
defaultEvaluations() {
  case $1 in
    10) echo 1000000 ;;
    40) echo 200000 ;;
    100) echo 40000 ;;
    200) echo 15000 ;;
    *) awk -v d="$1" 'BEGIN { e = 1e8 / (d * d); printf "%.0f", e < 1e4 ? 1e4 : e > 1e6 ? 1e6 : e }' ;;
  esac
}

# bench/cost.sh --engine: orvanta's default alone at each dimension, this
# tree's and with --base a revision's, every process side by side.
engineCost() {
  local base="" lists=()
  while (($# > 0)); do
    case $1 in
      --base)
        base=${2:?"--base takes a revision"}
        shift 2
        ;;
      *)
        lists+=("$1")
        shift
        ;;
    esac
  done
  local dimensions=() budgets=()
  IFS=, read -ra dimensions <<<"${lists[0]:-10,40,100,200}"
  IFS=, read -ra budgets <<<"${lists[1]:-}"
  if ((${#budgets[@]} > 0 && ${#budgets[@]} != ${#dimensions[@]})); then
    echo "$(basename "$0"): ${#dimensions[@]} dimensions but ${#budgets[@]} evaluation counts" >&2
    exit 2
  fi
  local i
  for i in "${!dimensions[@]}"; do
    if ! [[ ${dimensions[i]} =~ ^[0-9]+$ ]] || ((dimensions[i] < 2)); then
      echo "$(basename "$0"): a dimension must be a whole number of at least 2, got ${dimensions[i]}" >&2
      exit 2
    fi
    # 1e6 and 1000000 alike.
    budgets[i]=$(awk -v e="${budgets[i]:-$(defaultEvaluations "${dimensions[i]}")}" \
      'BEGIN { printf "%.0f", e }')
  done

  scripts/install-deps.sh --bench
  local jobs=$(($(nproc) < 6 ? $(nproc) : 6))
  local out
  out=$(mktemp -d)
  # shellcheck disable=SC2064  # the directory is fixed now
  trap "git worktree remove --force '$out/base' >/dev/null 2>&1 || true; rm -rf '$out'" EXIT
  local trees=(now)
  declare -A binary=([now]=build-cost/bin/orvanta_cost)
  cmake -S . -B build-cost -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
    -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build build-cost -j"$jobs" --target orvanta_cost >/dev/null
  if [[ -n $base ]]; then
    git worktree add --detach "$out/base" "$base" >/dev/null 2>&1 ||
      { echo "$(basename "$0"): no revision $base" >&2; exit 2; }
    cmake -S "$out/base" -B "$out/base-build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
      -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$out/base-build" -j"$jobs" --target orvanta_cost >/dev/null
    binary[base]=$out/base-build/bin/orvanta_cost
    trees=(base now)
  fi

  local tree
  valgrind --tool=callgrind --callgrind-out-file="$out/none.callgrind" \
    "${binary[now]}" none 10 100 >"$out/none.out" 2>"$out/none.err" &
  for tree in "${trees[@]}"; do
    for i in "${!dimensions[@]}"; do
      valgrind --tool=callgrind --callgrind-out-file="$out/$tree-$i.callgrind" \
        "${binary[$tree]}" orvanta "${dimensions[i]}" "${budgets[i]}" \
        >"$out/$tree-$i.out" 2>"$out/$tree-$i.err" &
    done
  done
  wait

  echo "## Instructions per evaluation of orvanta's default: shifted sphere, whole processes under callgrind"
  echo
  declare -A made instructions perEvaluation
  for tree in "${trees[@]}"; do
    for i in "${!dimensions[@]}"; do
      read -r "made[$tree-$i]" "instructions[$tree-$i]" "perEvaluation[$tree-$i]" \
        <<<"$(counted "$tree-$i" "$out")"
    done
  done
  if [[ -z $base ]]; then
    echo "| D | evaluations | instructions | per evaluation |"
    echo "|---|---|---|---|"
    for i in "${!dimensions[@]}"; do
      printf '| %s | %s | %s | %.1f |\n' "${dimensions[i]}" "${made[now-$i]}" \
        "${instructions[now-$i]}" "${perEvaluation[now-$i]}"
    done
  else
    echo "| D | evaluations | $base: instructions | per evaluation | this tree: instructions | per evaluation | this / $base |"
    echo "|---|---|---|---|---|---|---|"
    for i in "${!dimensions[@]}"; do
      [[ ${made[base-$i]} == "${made[now-$i]}" ]] ||
        echo "$(basename "$0"): D = ${dimensions[i]}: $base made ${made[base-$i]} evaluations, this tree ${made[now-$i]}" >&2
      awk -v d="${dimensions[i]}" -v e="${made[now-$i]}" -v bi="${instructions[base-$i]}" \
        -v bp="${perEvaluation[base-$i]}" -v ni="${instructions[now-$i]}" -v np="${perEvaluation[now-$i]}" \
        'BEGIN { printf "| %s | %s | %s | %.1f | %s | %.1f | %.3f |\n", d, e, bi, bp, ni, np, np / bp }'
    done
  fi
  echo
  read -r _ startup _ <<<"$(counted none "$out")"
  echo "A process that starts and exits without a run: $startup instructions (not subtracted)."
  # The growth from the first dimension of at least 40 to the largest.
  local from="" to=""
  for i in "${!dimensions[@]}"; do
    ((dimensions[i] >= 40)) && [[ -z $from ]] && from=$i
    [[ -z $to ]] || ((dimensions[i] > dimensions[to])) && to=$i
  done
  if [[ -n $from && ${dimensions[from]} != "${dimensions[to]}" ]]; then
    local a=${dimensions[from]} b=${dimensions[to]}
    echo
    for tree in "${trees[@]}"; do
      awk -v a="$a" -v b="$b" -v ca="${perEvaluation[$tree-$from]}" -v cb="${perEvaluation[$tree-$to]}" \
        -v name="$([[ $tree == base ]] && echo "$base" || echo "this tree")" \
        'BEGIN { printf "Growth of cost per evaluation over D = %s to %s, log(c%s / c%s) / log(%g): %.3f (%s)\n",
                 a, b, b, a, b / a, log(cb / ca) / log(b / a), name }'
    done
  fi
}

if [[ ${1:-} == --engine ]]; then
  shift
  engineCost "$@"
  exit 0
fi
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
