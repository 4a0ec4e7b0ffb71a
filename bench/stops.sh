#!/usr/bin/env bash
# What the tolerance stops save on a least-squares fit (bench/stops.py): builds
# the Python package into a venv of its own (build-bench/venv) and prints the
# evaluations each stop uses on 25 seeds and how far its fit is from the
# whole budget's.
# usage: bench/stops.sh [--seeds N] [--maxfev N] [--processes N]
exec "$(dirname "$0")/python_bench.sh" stops "$@"
