#!/usr/bin/env bash
# Builds one consumer of the engine with each set of flags below, with g++
# and clang++, and checks that each prints, on 1 and on 3 threads, exactly the
# bits the project's own flags give. The engine's library and the objectives
# are compiled once with the project's flags, as the package ships the one
# and a consumer may compile the other apart; only the consumer's own code and
# the engine's headers meet the consumer's flags. A program linked with
# -ffast-math also starts with subnormals flushed to zero. Last, the
# objective itself is compiled with a consumer's flags, which may change its
# bits, and with -ffp-contract=off added, which keeps them.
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

# The objective is the consumer's own code, and compiled with the consumer's
# flags it rounds as they say: where the processor has fused multiply-adds,
# -march=native fuses its multiplies and adds, its values change in their
# last bits and the run follows them. -ffp-contract=off keeps its bits. Both
# are checked, so that what the documentation says of it stays true.
own_objective() {  # COMPILER FLAGS...: prints what the consumer prints
  local compiler=$1
  shift
  "$compiler" -std=c++20 "$@" -c "$here/objective.cpp" -o "$scratch/own_objective.o"
  "$compiler" -std=c++20 "$@" -I"$engine" "$here/run.cpp" "$scratch/own_objective.o" \
    "${library[@]}" -o "$scratch/own_consumer"
  "$scratch/own_consumer" 1
}
fused=0
grep -qw fma /proc/cpuinfo && fused=1
changed=()
for compiler in g++ clang++; do
  own_objective "$compiler" -O2 -march=native >"$scratch/own"
  count=$(diff "$scratch/own" "$scratch/expected" | grep -c '^<' || true)
  changed+=("$count of $(wc -l <"$scratch/expected") results with $compiler")
  if ((fused && count == 0)); then
    echo "the same bits with the objective compiled by $compiler -O2 -march=native:" \
      "its fused multiply-adds were expected to change them"
    failures=$((failures + 1))
  fi
  if ! own_objective "$compiler" -O2 -march=native -ffp-contract=off | cmp -s - "$scratch/expected"; then
    echo "different bits: the objective compiled by $compiler -O2 -march=native -ffp-contract=off"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "the same bits under every flag set, with g++ and clang++, on 1 and 3 threads, and with the baseline instruction set alone"
if ((fused)); then
  echo "an objective compiled with -O2 -march=native changes them (${changed[0]}, ${changed[1]});" \
    "with -ffp-contract=off added, it keeps them"
else
  echo "an objective compiled with -march=native -ffp-contract=off keeps them" \
    "(no fused multiply-add on this processor to show the difference)"
fi
