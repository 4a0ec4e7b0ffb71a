#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the tree there, then builds
# against that prefix alone: every installed header on its own and the
# umbrella orvanta/orvanta.hpp, with warnings as errors, and the example
# project, which must find the peak.
# usage: install_and_consume.sh CMAKE BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
cmake=$1 build=$2 source=$3 compiler=$4
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
source "$here/../scripts/quietly.sh"

quietly "$cmake" --install "$build" --prefix "$prefix"
"$here/check_installed_tree.sh" "$prefix" "$source"

# One translation unit per installed header, found in the prefix, not listed.
consumer=$scratch/consumer
mkdir -p "$consumer"
while IFS= read -r header; do
  printf '#include <%s>\n' "$header" >"$consumer/$(tr / _ <<<"${header%.hpp}").cpp"
done < <(cd "$prefix/include" && find orvanta -name '*.hpp')
printf 'int main() {}\n' >"$consumer/main.cpp"
cat >"$consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(HeaderCheck LANGUAGES CXX)
find_package(Orvanta 1.0 CONFIG REQUIRED)
file(GLOB sources *.cpp)
add_executable(header_check ${sources})
target_link_libraries(header_check PRIVATE Orvanta::engine)
target_compile_options(header_check PRIVATE -Wall -Wextra -Wpedantic -Werror)
CMAKE
[[ -f $consumer/orvanta_orvanta.cpp ]] || { echo "not installed: include/orvanta/orvanta.hpp"; exit 1; }
for project in "$consumer" "$source/examples"; do
  binary=$scratch/build-$(basename "$project")
  quietly "$cmake" -S "$project" -B "$binary" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  quietly "$cmake" --build "$binary"
done
echo "every installed header and the umbrella orvanta.hpp compile from the prefix alone"

output=$("$scratch/build-examples/find_the_peak")
echo "$output"
# Seed 42 of glibc's rand(): the observer stops the run at the peak.
[[ $output == "best point (0.9994, -1.9997), fitness 2.9999995, after 15 generations" ]]

# The run-time interface from the installed package: seed 42 of its own generator.
output=$("$scratch/build-examples/fit_decay")
echo "$output"
[[ $output == "a = 4.0076, b = 0.7062, c = 0.5046: squared error 0.000782 after 20000 evaluations" ]]
