#!/usr/bin/env bash
# Runs one of the Python benchmarks (bench/NAME.py) with the package built
# into a venv of its own, build-bench/venv, after installing what is missing.
# usage: bench/python_bench.sh NAME [ARGUMENTS...]   (the .sh beside each calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh --python
rm -rf build-bench/venv
quietly /usr/bin/python3 -m venv --system-site-packages build-bench/venv
quietly build-bench/venv/bin/pip install --no-build-isolation .
name=$1
shift
exec build-bench/venv/bin/python "bench/$name.py" "$@"
