#!/usr/bin/env bash
# Builds the two programs and orvanta-report (Release, without the tests) and
# runs the main job, OrvantaV2: its report is the only thing on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quietly.sh
scripts/install-deps.sh
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF
quietly cmake --build build -j"$(nproc)" --target Orvanta OrvantaV2 orvanta-report
exec build/bin/OrvantaV2
