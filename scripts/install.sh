#!/usr/bin/env bash
# Installs the engine's package (the programs, the headers, liborvanta.a, the
# CMake package, the manual pages) into PREFIX, $HOME/.local by default: the
# build tools where missing, a Release build in build/ without the tests, and
# its install. The README's sections that build on the installed package
# open with it; once installed, it does little.
# usage: scripts/install.sh [PREFIX]
set -euo pipefail
[[ $# -le 1 && ${1:-x} != -* ]] || { echo "usage: scripts/install.sh [PREFIX]" >&2; exit 2; }
prefix=${1:-$HOME/.local}
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF
quietly cmake --build build -j"$(nproc)"
quietly cmake --install build --prefix "$prefix"
