#!/usr/bin/env bash
# Builds everything and passes every check: formatting and pyflakes, the API
# reference without a Doxygen warning, the test suite with warnings as errors,
# the Python package built into a venv and its pytest suite (with that of the
# Python benchmarks, bench/tests), the suite again under AddressSanitizer and
# UBSan, the threaded tests under ThreadSanitizer, and a valgrind leak check
# of the three programs.
#
# A passing run prints a few lines: each step's name and time, a line for each
# build step or suite (with a dot for every five seconds it runs) and each
# suite's summary. A failing step prints the output of what failed: the build's,
# or the failing tests' alone, and the script stops there with its status.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
started=$SECONDS
scripts/install-deps.sh --tests
jobs=$(nproc)

step_started=
step_name=
step() {  # the previous step's time, then the next one's name
  [[ -z $step_name ]] || printf '   %s: passed in %ds\n' "$step_name" "$((SECONDS - step_started))"
  step_name=$*
  step_started=$SECONDS
  [[ -z $step_name ]] || printf '== %s\n' "$step_name"
}

# suite DIRECTORY [CTEST_OPTION...]: the ctest run of a build, its output held;
# its summary when every test passes, the failing tests' output when not.
suite() {
  local log status=0
  log=$(mktemp)
  held "$log" ctest --test-dir "$@" -j"$jobs" --output-on-failure --no-tests=error --timeout 600 ||
    status=$?
  if ((status == 0)); then
    grep -E '^[0-9]+% tests passed|^Total Test time' "$log"
  else
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$log"
  fi
  rm -f "$log"
  return "$status"
}

step "formatting, and pyflakes on the Python"
git ls-files --cached --others --exclude-standard -- '*.hpp' '*.cpp' | xargs clang-format --dry-run --Werror
git ls-files --cached --others --exclude-standard -- '*.py' | xargs pyflakes3

step "API reference (Doxygen, warnings as errors)"
scripts/docs.sh build/docs/api

step "build and test (Release, warnings as errors)"
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=ON -DORVANTA_WERROR=ON
quietly cmake --build build -j"$jobs"
suite build

step "Python package: installed into a venv as the README says, its pytest suite"
# The bit-identity test builds a C++ program on the engine package installed
# from build/; the package is built with warnings as errors.
rm -rf build/venv build/engine-prefix
quietly cmake --install build --prefix "$PWD/build/engine-prefix"
quietly /usr/bin/python3 -m venv --system-site-packages build/venv
quietly env ORVANTA_WERROR=1 build/venv/bin/pip install --no-build-isolation .
pytest_log=$(mktemp)
if held "$pytest_log" env ORVANTA_PREFIX="$PWD/build/engine-prefix" \
  build/venv/bin/python -m pytest -q python/tests bench/tests; then
  tail -n 1 "$pytest_log"
else
  status=$?
  cat "$pytest_log"
  exit "$status"
fi
rm -f "$pytest_log"

step "build and test under AddressSanitizer and UBSan"
quietly cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVANTA_BUILD_TESTS=ON \
  -DORVANTA_WERROR=ON -DORVANTA_SANITIZE=ON
quietly cmake --build build-sanitize -j"$jobs"
# faketime preloads its library ahead of the sanitizer runtime; that is harmless here.
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  suite build-sanitize

step "threaded tests under ThreadSanitizer (clang)"
quietly env CXX=clang++ cmake -S . -B build-thread-sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DORVANTA_BUILD_TESTS=ON -DORVANTA_WERROR=ON -DORVANTA_SANITIZE_THREAD=ON
quietly cmake --build build-thread-sanitize -j"$jobs" --target orvanta_thread_tests
TSAN_OPTIONS=halt_on_error=1 build-thread-sanitize/bin/orvanta_thread_tests --gtest_brief=1

step "valgrind leak check of the programs"
memcheck() { valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all "$@" >/dev/null; }
for program in Orvanta OrvantaV2; do
  quietly memcheck "build/bin/$program"
done
report=$(mktemp)
trap 'rm -f "$report" "$report.png"' EXIT
build/bin/OrvantaV2 >"$report"
quietly memcheck build/bin/orvanta-report --csv --plot "$report.png" "$report"
quietly memcheck build/bin/orvanta-report "$report" "$report"
echo "Orvanta, OrvantaV2, orvanta-report: no errors, no leaks"
step
echo "scripts/test.sh: every step passed in $((SECONDS - started))s"
