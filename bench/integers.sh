#!/usr/bin/env bash
# Mixed-integer problems against scipy's differential_evolution at equal
# budgets (bench/integers.py): builds the Python package into a venv of its
# own (build-bench/venv) and prints, for each dimension and budget, the
# median error and the runs that reach the optimum over 25 seeds.
# usage: bench/integers.sh [--seeds N] [--dimensions 10,20] [--budgets 1000,10000]
#                          [--optimizers orvanta,scipy[,orvanta-continuous]] [--processes N]
exec "$(dirname "$0")/python_bench.sh" integers "$@"
