#!/usr/bin/env bash
# Installs the build into a fresh prefix, then configures, builds and runs the
# example project against that prefix alone.
# usage: install_and_consume.sh CMAKE BUILD_DIR EXAMPLES_DIR CXX_COMPILER
set -euo pipefail
cmake=$1 build=$2 examples=$3 compiler=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
for installed in bin/Orvanta bin/OrvantaV2 include/orvanta/run.hpp \
  lib/cmake/Orvanta/OrvantaConfig.cmake lib/cmake/Orvanta/OrvantaConfigVersion.cmake; do
  [[ -e $scratch/prefix/$installed ]] || { echo "not installed: $installed"; exit 1; }
done

"$cmake" -S "$examples" -B "$scratch/example" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
"$cmake" --build "$scratch/example" >/dev/null
output=$("$scratch/example/find_the_peak")
echo "$output"
# Seed 42 of glibc's rand(): the observer stops the run at the peak.
[[ $output == "best point (0.9994, -1.9997), fitness 2.9999995, after 15 generations" ]]
