#!/usr/bin/env bash
# Builds the Python package into a venv of its own (build-bench/venv) and
# compares whole orvanta.minimize calls with scipy's differential_evolution at
# equal evaluations on a cheap 5-D function (bench/python_cost.py).
# usage: bench/python_cost.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh --python
rm -rf build-bench/venv
quietly /usr/bin/python3 -m venv --system-site-packages build-bench/venv
quietly build-bench/venv/bin/pip install --no-build-isolation .
exec build-bench/venv/bin/python bench/python_cost.py "$@"
