#!/usr/bin/env bash
# Builds one consumer of the engine with each set of flags below, with g++
# and clang++, and checks that each prints, on 1 and on 3 threads, exactly the
# bits the project's own flags give. The objectives are compiled once with
# the project's flags, so only the engine meets the consumer's.
# usage: check.sh ENGINE_INCLUDE_DIR
set -euo pipefail
include=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
project=(-std=c++20 -O2 -ffp-contract=off)
g++ "${project[@]}" -c "$here/objective.cpp" -o "$scratch/objective.o"
g++ "${project[@]}" -fopenmp -I"$include" "$here/run.cpp" "$scratch/objective.o" -o "$scratch/reference"
"$scratch/reference" 1 >"$scratch/expected"
# The flag sets whose bits the engine holds today. Not yet: -ffast-math, and
# clang's -ffp-contract=fast, which fuses across statements whatever a
# pragma says.
flag_sets=("-O0" "-O2" "-O3 -march=native" "-O2 -ffp-contract=on -march=native")
failures=0
for compiler in g++ clang++; do
  for flags in "${flag_sets[@]}" ; do
    # shellcheck disable=SC2086
    "$compiler" -std=c++20 $flags -fopenmp -I"$include" "$here/run.cpp" "$scratch/objective.o" \
      -o "$scratch/consumer"
    for threads in 1 3; do
      if ! "$scratch/consumer" "$threads" | cmp -s - "$scratch/expected"; then
        echo "different bits: $compiler $flags, $threads threads"
        failures=$((failures + 1))
      fi
    done
  done
  if [[ $compiler == g++ ]]; then
    "$compiler" -std=c++20 -O2 -ffp-contract=fast -march=native -fopenmp -I"$include" \
      "$here/run.cpp" "$scratch/objective.o" -o "$scratch/consumer"
    "$scratch/consumer" 3 | cmp -s - "$scratch/expected" ||
      { echo "different bits: g++ -O2 -ffp-contract=fast -march=native"; failures=$((failures + 1)); }
  fi
done
((failures == 0)) || exit 1
echo "the same bits under every flag set, with g++ and clang++, on 1 and 3 threads"
