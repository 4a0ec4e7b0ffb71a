#!/usr/bin/env bash
# Constrained search at equal budgets on the CEC 2006 problems g04, g06, g07,
# g09 and g10 (bench/cec2006.hpp): the default orvanta::minimize with its
# constraints, NLopt's GN_ISRES and LN_COBYLA (C API) and scipy's
# differential_evolution with a NonlinearConstraint (bench/constraints_scipy.py).
# Installs what is missing, builds Release into build-constraints, checks the
# published optima and that the Python definitions compute what the C++ ones
# do, runs every (budget, problem, solver) over the seeds on all cores and
# prints markdown tables.
#
# usage: bench/constraints.sh [--budgets 20000,100000] [--seeds 25] [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."

budgets=20000,100000
seeds=25
jobs=$(nproc)
while (($# > 0)); do
  case $1 in
    --budgets) budgets=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[[ $seeds =~ ^[1-9][0-9]*$ ]] || { echo "constraints.sh: --seeds must be a positive whole number" >&2; exit 2; }

scripts/install-deps.sh --bench
build=build-constraints
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target orvanta_constraints_bench >/dev/null
bench=$build/bin/orvanta_constraints_bench
scipy=bench/constraints_scipy.py
# numpy's own threads would only crowd the parallel runs.
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
problems=(g04 g06 g07 g09 g10)

echo "## The published optima"
echo
"$bench" optima

echo
echo "## The Python definitions against cec2006.hpp"
echo
# f and g at x*, the box's centre and two more points of each problem: both
# sides print them with 17 digits, and each value must agree within 1e-12 of
# max(1, |value|) (they are written to compute the same doubles).
"$bench" points >"$out/points-cpp"
/usr/bin/python3 "$scipy" points >"$out/points-python"
paste -d ' ' "$out/points-cpp" "$out/points-python" | awk '
  function abs(v) { return v < 0 ? -v : v }
  {
    if (NF % 2) { print "odd line: " $0; bad = 1; next }
    n = NF / 2
    if ($1 != $(n + 1) || $2 != $(n + 2)) { print "lines differ: " $0; bad = 1; next }
    for (i = 3; i <= n; ++i) {
      difference = abs($i - $(i + n))
      scale = abs($i) > 1 ? abs($i) : 1
      if (difference > largest) largest = difference
      if (difference > 1e-12 * scale) { print $1 " point " $2 " value " i - 2 " differs: " $i " and " $(i + n); bad = 1 }
    }
    values += n - 2
  }
  END {
    printf "%d values at %d points: largest difference %g, %s\n", values, NR, largest, bad ? "DISAGREE" : "agree"
    exit bad
  }'

# One job per (budget, problem, solver), scipy's in chunks of five seeds, the
# largest budgets first so that the longest jobs do not come last.
last=$((seeds - 1))
job_list() {
  local budget problem solver first
  for budget in $(tr , '\n' <<<"$budgets" | sort -rn); do
    for problem in "${problems[@]}"; do
      for first in $(seq 0 5 "$last"); do
        local to=$((first + 4 < last ? first + 4 : last))
        echo "scipy-de-tol0 $problem $budget $first-$to"
        echo "scipy-de $problem $budget $first-$to"
      done
      for solver in orvanta isres cobyla; do
        echo "$solver $problem $budget 0-$last"
      done
    done
  done
}
run_job() {  # SOLVER PROBLEM BUDGET SEEDS, into its own file
  local file="$out/runs/$1-$2-$3-$4"
  case $1 in
    scipy-de) /usr/bin/python3 "$scipy" run "$2" "$3" "$4" >"$file" ;;
    scipy-de-tol0) /usr/bin/python3 "$scipy" run "$2" "$3" "$4" 0 >"$file" ;;
    *) "$bench" run "$@" >"$file" ;;
  esac
}
export -f run_job
export out bench scipy
mkdir -p "$out/runs"
started=$SECONDS
job_list | xargs -P "$jobs" -L 1 bash -c 'run_job "$@"' run_job
seconds=$((SECONDS - started))

echo
echo "## Runs at equal budgets"
echo
cat <<TEXT
$seeds seeds per problem, solver and budget; the runs took ${seconds}s on $jobs parallel jobs.
A budget bounds the points each run evaluates: its objective calls and its
constraint calls (one call gives all of g_1..g_m) are both at most the budget,
counted as the solvers make them. Error: f(x) - f* at the point the run
returns, over its feasible runs; f* is printed to 15 digits, so errors within
about 1e-11 of 0 (negative ones too) are at the optimum.

- orvanta minimize (default): options.seed, evaluationBudget and
  constraintCount set, nothing else; one call returns f and writes g.
- NLopt GN_ISRES: its defaults, maxeval the budget, nlopt_srand(seed), the
  constraints as one mconstraint with tolerance 0.
- NLopt LN_COBYLA, restarts: from a seeded uniform random point of the box,
  xtol_rel 1e-10, maxeval what is left of the budget; while a start stops on its
  own with at least n + 2 calls left, it starts again from a new random point
  (starts: how many per run). The run returns the best of its starts' points:
  feasible (every g_i <= 0) before infeasible, then the lower f, else the
  lower sum of violations.
- scipy differential_evolution (scipy $(/usr/bin/python3 -c 'import scipy; print(scipy.__version__)')): its defaults (popsize 15, so 15 n
  points a generation) with the constraints as one NonlinearConstraint(g,
  -inf, 0), seed, polish=False (the polish runs after the budget), and a
  callback that ends the run once another generation could go past the
  budget. It evaluates g at every point and f only at some, so its objective
  calls are fewer; with its default tol it stops on its own once the
  population has converged. The tol=0 row turns that stop off.
TEXT
for tolerance in 0 1e-8; do
  echo
  if [[ $tolerance == 0 ]]; then
    echo "Feasible: every g_i(x) <= 0 at the returned point, with no tolerance, the same for every solver."
  else
    echo "The same runs with a looser tolerance: feasible when every g_i(x) <= 1e-8."
  fi
  "$bench" table "$tolerance" "$out"/runs/*
done
