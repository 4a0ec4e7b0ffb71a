#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build (and with --tests the
# test suite, with --bench the benchmarks) needs and the machine lacks.
# Installs nothing when all is there.
set -euo pipefail

packages=(cmake g++ make)
case ${1:-} in
  --tests) packages+=(libgtest-dev libgmock-dev faketime python3 valgrind clang-format git dpkg-dev file
    gnuplot-nox) ;;
  --bench) packages+=(libbenchmark-dev libpagmo-dev gnuplot-nox faketime python3 valgrind git time) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
((EUID == 0)) || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
