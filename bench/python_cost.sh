#!/usr/bin/env bash
# Builds the Python package into a venv of its own (build-bench/venv) and
# compares whole orvanta.minimize calls with scipy's differential_evolution at
# equal evaluations on a cheap 5-D function (bench/python_cost.py).
# usage: bench/python_cost.sh [ROUNDS]
exec "$(dirname "$0")/python_bench.sh" python_cost "$@"
