#!/usr/bin/env bash
# Builds everything and passes every check: formatting, the test suite with
# warnings as errors, the Python package built into a venv and its pytest
# suite, the suite again under AddressSanitizer and UBSan, the threaded tests
# under ThreadSanitizer, and a valgrind leak check of the three programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh --tests
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "formatting"
git ls-files --cached --others --exclude-standard -- '*.hpp' '*.cpp' | xargs clang-format --dry-run --Werror

step "build and test (Release, warnings as errors)"
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=ON -DORVANTA_WERROR=ON
quietly cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error --timeout 600

step "Python package: installed into a venv as the README says, its pytest suite"
# The bit-identity test builds a C++ program on the engine package installed
# from build/; the package is built with warnings as errors.
rm -rf build/venv build/engine-prefix
quietly cmake --install build --prefix "$PWD/build/engine-prefix"
quietly /usr/bin/python3 -m venv --system-site-packages build/venv
quietly env ORVANTA_WERROR=1 build/venv/bin/pip install --no-build-isolation .
ORVANTA_PREFIX=$PWD/build/engine-prefix build/venv/bin/python -m pytest -q python/tests

step "build and test under AddressSanitizer and UBSan"
quietly cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVANTA_BUILD_TESTS=ON \
  -DORVANTA_WERROR=ON -DORVANTA_SANITIZE=ON
quietly cmake --build build-sanitize -j"$jobs"
# faketime preloads its library ahead of the sanitizer runtime; that is harmless here.
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --no-tests=error --timeout 600

step "threaded tests under ThreadSanitizer (clang)"
quietly env CXX=clang++ cmake -S . -B build-thread-sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DORVANTA_BUILD_TESTS=ON -DORVANTA_WERROR=ON -DORVANTA_SANITIZE_THREAD=ON
quietly cmake --build build-thread-sanitize -j"$jobs" --target orvanta_thread_tests
TSAN_OPTIONS=halt_on_error=1 build-thread-sanitize/bin/orvanta_thread_tests --gtest_brief=1

step "valgrind leak check of the programs"
memcheck() { valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all "$@"; }
for program in Orvanta OrvantaV2; do
  memcheck "build/bin/$program" >/dev/null
  echo "$program: no errors, no leaks"
done
report=$(mktemp)
trap 'rm -f "$report" "$report.png"' EXIT
build/bin/OrvantaV2 >"$report"
memcheck build/bin/orvanta-report --csv --plot "$report.png" "$report" >/dev/null
memcheck build/bin/orvanta-report "$report" "$report" >/dev/null
echo "orvanta-report: no errors, no leaks"
