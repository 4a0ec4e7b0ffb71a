#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build (and with --tests the
# test suite, with --bench the benchmarks, with --extras the tools the
# sections of the README and docs/ use: faketime, gnuplot, GNU parallel, man,
# the Debian packaging tools; with --python what the Python package's build,
# its tests and its examples use: pybind11, numpy, scipy, pytest, Dask; with
# --mpi Open MPI, for a program on the MPI layer; with --docs Doxygen, for the
# API reference) needs and the machine lacks; Open MPI and Doxygen come with
# --tests too, for the MPI layer's tests and the reference's build, and Open
# MPI with --bench, for its benchmark. Installs nothing when all is there.
set -euo pipefail
[[ $# -le 1 && ${1:-} =~ ^(|--tests|--bench|--extras|--python|--mpi|--docs)$ ]] ||
  { echo "usage: scripts/install-deps.sh [--tests | --bench | --extras | --python | --mpi | --docs]" >&2; exit 2; }

packages=(cmake g++ make)
# Everything the Python package needs comes from here: pip builds it offline.
python=(python3-dev python3-venv python3-setuptools python3-wheel python3-pybind11 pybind11-dev
  python3-numpy python3-scipy python3-pytest python3-pytest-timeout python3-distributed
  python3-matplotlib)
case ${1:-} in
  --python) packages+=("${python[@]}") ;;
  --mpi) packages+=(libopenmpi-dev openmpi-bin) ;;
  --docs) packages+=(doxygen) ;;
  --extras) packages+=(faketime gnuplot-nox parallel man-db dpkg-dev file lintian) ;;
  --tests) packages+=(libgtest-dev libgmock-dev faketime python3 valgrind clang-format pyflakes3 git dpkg-dev file lintian man-db
    gnuplot-nox clang libclang-rt-14-dev "${python[@]}" libopenmpi-dev openmpi-bin doxygen) ;;
  --bench) packages+=(libbenchmark-dev libpagmo-dev libnlopt-dev libnlopt-cxx-dev gnuplot-nox faketime python3 valgrind
    git time "${python[@]}" libopenmpi-dev openmpi-bin) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

# apt-get's output is held back, as the build's is: a line for each of its
# two steps with a dot every five seconds, and all of it when one fails.
source "$(dirname "$0")/quietly.sh"
sudo=()
((EUID == 0)) || sudo=(sudo)
quietly "${sudo[@]}" apt-get update -q
quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${missing[@]}"
