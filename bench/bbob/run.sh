#!/usr/bin/env bash
# The BBOB-style comparison of orvanta with pagmo2's and NLopt's optimisers
# and scipy's differential evolution:
# installs what is missing, builds Release with the benchmarks, runs every
# (optimiser, function, dimension, budget) over the instances in parallel on
# all cores, and writes into the results folder the runs' lines, table.md (the
# fraction of (function, instance, target) triples reached, per setting, group
# and function, and per dimension over its budgets) and one runtime-distribution
# chart per setting, and one chart per dimension of the fraction at each budget.
#
# usage: bench/bbob/run.sh [--dimensions 2,3,5,10,20,40] [--budgets 10,100,1000,10000]
#          [--instances 15] [--functions 1-24] [--optimizers a,b,...]
#          [--seed S] [--jobs N] [--results DIR] [--smoke] [--suite classic|largescale]
#   --suite       classic (the default) or largescale, whose dimensions default
#                 to 80,160,320 and budgets to 10000
#   --budgets     calls per dimension: 1000 is 1000 D calls
#   --instances   N runs instances 1..N
#   --optimizers  default: every optimiser of bbob_bench --list, then scipy-de
#   --seed        the base seed of every run's seed (default 1)
#   --smoke       D = 2, 100 D calls, 1 instance, functions 1 and 15: seconds
#   --jobs        parallel runs (default: every core)
#   --results     default build-bbob-bench/results (emptied first)
set -euo pipefail
command="bench/bbob/run.sh $*"
cd "$(dirname "$0")/../.."

dimensions=""
budgets=""
suite=classic
instances=15
functions=1-24
optimizers=""
seed=1
jobs=$(nproc)
results=build-bbob-bench/results
while (($# > 0)); do
  case $1 in
    --dimensions) dimensions=$2; shift 2 ;;
    --budgets) budgets=$2; shift 2 ;;
    --instances) instances=$2; shift 2 ;;
    --functions) functions=$2; shift 2 ;;
    --optimizers) optimizers=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --smoke) dimensions=2; budgets=100; instances=1; functions=1,15; shift ;;
    --suite) suite=$2; shift 2 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

case $suite in
  classic) : "${dimensions:=2,3,5,10,20,40}" "${budgets:=10,100,1000,10000}" ;;
  largescale) : "${dimensions:=80,160,320}" "${budgets:=10000}" ;;
  *) echo "run.sh: the suite is classic or largescale, not $suite" >&2; exit 2 ;;
esac

scripts/install-deps.sh --bench
build=build-bbob-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target orvanta_bbob_bench >/dev/null
bench=$build/bin/orvanta_bbob_bench
# --list names the optimisers run in process; scipy-de is served to scipy_de.py.
[[ -n $optimizers ]] || optimizers=$("$bench" --list | paste -sd, -),scipy-de

rm -rf "$results"
mkdir -p "$results/runs"

# One job per (dimension, budget, optimiser, function), the largest dimensions
# first so that the longest jobs do not come last.
job_list() {
  local dimension budget optimizer function
  for dimension in $(tr , '\n' <<<"$dimensions" | sort -rn); do
    for budget in ${budgets//,/ }; do
      for optimizer in ${optimizers//,/ }; do
        for function in $(seq_ranges "$functions"); do
          echo "$dimension $((budget * dimension)) $optimizer $function"
        done
      done
    done
  done
}

seq_ranges() {  # "1-5,9" -> 1 2 3 4 5 9
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

export bench results instances seed suite
run_job() {  # dimension budget optimizer function
  local run=("$bench" --optimizers "$3")
  # scipy's runs evaluate in bbob_bench --serve; Debian's python3-scipy is /usr/bin/python3's.
  [[ $3 != scipy-de ]] || run=(/usr/bin/python3 bench/bbob/scipy_de.py --bench "$bench")
  "${run[@]}" --functions "$4" --instances "1-$instances" --dimension "$1" \
    --budget "$2" --seed "$seed" --suite "$suite" >"$results/runs/$3-f$4-D$1-B$2.txt"
}
export -f run_job

start=$SECONDS
job_list | xargs -P "$jobs" -L 1 bash -c 'run_job "$@"' _
echo "runs: $(cat "$results"/runs/*.txt | grep -vc '^#') in $((SECONDS - start)) s" >&2
python3 bench/bbob/summarize.py "$results" "$command"
