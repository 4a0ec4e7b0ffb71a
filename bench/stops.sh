#!/usr/bin/env bash
# What the tolerance stops save on a least-squares fit (bench/stops.py): builds
# the Python package into a venv of its own (build-bench/venv) and prints the
# evaluations each stop uses on 25 seeds and how far its fit is from the
# whole budget's.
# usage: bench/stops.sh [--seeds N] [--maxfev N] [--processes N]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh --python
rm -rf build-bench/venv
quietly /usr/bin/python3 -m venv --system-site-packages build-bench/venv
quietly build-bench/venv/bin/pip install --no-build-isolation .
exec build-bench/venv/bin/python bench/stops.py "$@"
