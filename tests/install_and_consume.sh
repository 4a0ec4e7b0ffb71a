#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the tree there, then builds
# against that prefix alone: every installed header on its own and the
# umbrella orvanta/orvanta.hpp, with warnings as errors, and the example
# project, whose programs must print what they print here: the peak found,
# the fit, the ask/tell run and a resumed run that was killed. The engine's
# headers build with MPI hidden from CMake; asking for the mpi component then
# fails at configure time with a clear message; and where MPI is found (MPIEXEC
# given), orvanta/mpi.hpp compiles on its own and the MPI example, a consumer
# of find_package(Orvanta COMPONENTS mpi), prints the one-process fit on 1 and
# 3 ranks.
# usage: install_and_consume.sh CMAKE BUILD_DIR SOURCE_DIR CXX_COMPILER [MPIEXEC]
set -euo pipefail
cmake=$1 build=$2 source=$3 compiler=$4 mpiexec=${5:-}
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
source "$here/../scripts/quietly.sh"

quietly "$cmake" --install "$build" --prefix "$prefix"
"$here/check_installed_tree.sh" "$prefix" "$source"

# One translation unit per installed engine header, found in the prefix, not
# listed; the MPI layer's header has a consumer of its own below.
consumer=$scratch/consumer
mkdir -p "$consumer"
while IFS= read -r header; do
  printf '#include <%s>\n' "$header" >"$consumer/$(tr / _ <<<"${header%.hpp}").cpp"
done < <(cd "$prefix/include" && find orvanta -name '*.hpp' ! -name mpi.hpp)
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
# The engine needs no MPI: these two build with find_package(MPI) disabled.
for project in "$consumer" "$source/examples"; do
  binary=$scratch/build-$(basename "$project")
  quietly "$cmake" -S "$project" -B "$binary" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON
  quietly "$cmake" --build "$binary"
done
echo "every installed engine header and the umbrella orvanta.hpp compile from the prefix alone, without MPI"

# Asking for the mpi component where no MPI is found stops the configure step.
if configured=$("$cmake" -S "$source/examples/mpi" -B "$scratch/build-no-mpi" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON 2>&1); then
  echo "find_package(Orvanta COMPONENTS mpi) succeeded without MPI"
  exit 1
fi
grep -q "Orvanta's component mpi needs MPI for C++" <<<"$configured" ||
  { echo "$configured"; echo "without MPI, the mpi component failed without saying why"; exit 1; }
echo "without MPI, find_package(Orvanta COMPONENTS mpi) fails at configure time, saying so"

if [[ -n $mpiexec ]]; then
  printf '#include <orvanta/mpi.hpp>\nint main() {}\n' >"$scratch/mpi_header.cpp"
  cat >"$scratch/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(MpiHeaderCheck LANGUAGES CXX)
find_package(Orvanta 1.0 CONFIG REQUIRED COMPONENTS mpi)
add_executable(mpi_header_check mpi_header.cpp)
target_link_libraries(mpi_header_check PRIVATE Orvanta::mpi)
target_compile_options(mpi_header_check PRIVATE -Wall -Wextra -Wpedantic -Werror)
CMAKE
  for project in "$scratch" "$source/examples/mpi"; do
    binary=$scratch/build-mpi-$(basename "$project")
    quietly "$cmake" -S "$project" -B "$binary" -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    quietly "$cmake" --build "$binary"
  done
  echo "orvanta/mpi.hpp and the MPI example build through find_package(Orvanta COMPONENTS mpi)"
  for ranks in 1 3; do
    output=$("$here/mpirun.sh" "$mpiexec" "$ranks" "$scratch/build-mpi-mpi/fit_on_ranks")
    echo "$output"
    [[ $output == "a = 4.0076, b = 0.7062, c = 0.5046: squared error 0.000782 after 20000 evaluations on $ranks rank"* ]]
  done
fi

output=$("$scratch/build-examples/find_the_peak")
echo "$output"
# Seed 42 of glibc's rand(): the observer stops the run at the peak.
[[ $output == "best point (0.9994, -1.9997), fitness 2.9999995, after 15 generations" ]]

# The run-time interface from the installed package: seed 42 of its own generator.
output=$("$scratch/build-examples/fit_decay")
echo "$output"
[[ $output == "a = 4.0076, b = 0.7062, c = 0.5046: squared error 0.000782 after 20000 evaluations" ]]

# Ask/tell from the installed package, saved and loaded halfway.
output=$("$scratch/build-examples/ask_tell")
echo "$output"
[[ $output == "f = 4.43e-30 at (1.00000, 1.00000, 1.00000, 1.00000) after 40000 evaluations, 2551 generations; the same as minimize" ]]

# Integer components and constraints from the installed package.
output=$("$scratch/build-examples/pressure_vessel")
echo "$output"
[[ $output == "cost 6090.53: shell 14/16 in, head 7/16 in, radius 45.3368 in, length 140.2538 in; feasible" ]]

# A checkpointed run killed with SIGKILL once it has saved, then started
# again, ends as the uninterrupted run does.
state=$scratch/resume.state
"$scratch/build-examples/resume" "$state" >/dev/null &
for _ in $(seq 200); do [[ -f $state ]] && break; sleep 0.05; done
[[ -f $state ]] || { echo "the resume example saved no checkpoint in 10 s"; exit 1; }
sleep 0.3
kill -KILL $! 2>/dev/null || true
wait $! 2>/dev/null || true
output=$("$scratch/build-examples/resume" "$state" | tail -n 1)
echo "$output"
[[ $output == "done: best 0 after 20000 evaluations, 1392 generations" ]]
