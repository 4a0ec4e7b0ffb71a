#!/usr/bin/env bash
# Builds one consumer of the engine with each set of flags below, with g++
# and clang++, and checks that each prints, on 1 and on 3 threads, exactly the
# bits the project's own flags give. The engine's library and the objectives
# are compiled once with the project's flags, as the package ships the one
# and a consumer may compile the other apart; only the consumer's own code and
# the engine's headers meet the consumer's flags. A program linked with
# -ffast-math also starts with subnormals flushed to zero.
# usage: check.sh ENGINE_DIR (the engine's headers and sources: engine/)
set -euo pipefail
engine=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
project=(-std=c++20 -O2 -fno-fast-math -ffp-contract=off)
library=()
for source in "$engine"/src/*.cpp; do
  g++ "${project[@]}" -I"$engine" -c "$source" -o "$scratch/$(basename "$source" .cpp).o"
  library+=("$scratch/$(basename "$source" .cpp).o")
done
g++ "${project[@]}" -c "$here/objective.cpp" -o "$scratch/objective.o"
g++ "${project[@]}" -I"$engine" "$here/run.cpp" "$scratch/objective.o" "${library[@]}" \
  -o "$scratch/reference"
"$scratch/reference" 1 >"$scratch/expected"
# The library with its linear algebra for the baseline instruction set alone
# gives the bits of the one that picks wide vectors where the processor has them.
baseline=()
for source in "$engine"/src/*.cpp; do
  object=$scratch/$(basename "$source" .cpp).baseline.o
  g++ "${project[@]}" -DORVANTA_NO_WIDE_VECTORS -I"$engine" -c "$source" -o "$object"
  baseline+=("$object")
done
g++ "${project[@]}" -DORVANTA_NO_WIDE_VECTORS -I"$engine" "$here/run.cpp" "$scratch/objective.o" \
  "${baseline[@]}" -o "$scratch/baseline"
"$scratch/baseline" 1 | cmp -s - "$scratch/expected" ||
  { echo "different bits: the baseline instruction set against wide vectors"; exit 1; }
flag_sets=("-O0" "-O2" "-O3 -march=native" "-O2 -ffast-math" "-O2 -ffp-contract=fast"
  "-O3 -march=native -ffast-math -ffp-contract=fast")
failures=0
for compiler in g++ clang++; do
  for flags in "${flag_sets[@]}"; do
    # shellcheck disable=SC2086
    "$compiler" -std=c++20 $flags -I"$engine" "$here/run.cpp" "$scratch/objective.o" \
      "${library[@]}" -o "$scratch/consumer"
    for threads in 1 3; do
      if ! "$scratch/consumer" "$threads" | cmp -s - "$scratch/expected"; then
        echo "different bits: $compiler $flags, $threads threads"
        failures=$((failures + 1))
      fi
    done
  done
done
((failures == 0)) || exit 1
echo "the same bits under every flag set, with g++ and clang++, on 1 and 3 threads, and with the baseline instruction set alone"
