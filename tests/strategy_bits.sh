#!/usr/bin/env bash
# The seeded runs of every strategy, and the saved ones loaded and run on,
# give the bits recorded in tests/data/strategy_bits.txt; on a difference,
# the runs that changed.
# usage: strategy_bits.sh PROGRAM SAVED_STATES_DIRECTORY RECORDED
set -euo pipefail
now=$("$1" "$2")
recorded=$3
if ! diff <(printf '%s\n' "$now") "$recorded" >/dev/null; then
  echo "runs whose bits changed (< now, > recorded):"
  diff <(printf '%s\n' "$now") "$recorded" | head -n 40 || true
  exit 1
fi
echo "$(wc -l <"$recorded") runs give the recorded bits"
