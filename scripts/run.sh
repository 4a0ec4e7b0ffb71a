#!/usr/bin/env bash
# Builds the programs (Release) and runs the main job, OrvantaV2.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Orvanta OrvantaV2 >/dev/null
exec build/bin/OrvantaV2
