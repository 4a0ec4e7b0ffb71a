#!/usr/bin/env bash
# The seeded runs of every strategy, and the saved ones loaded and run on,
# give the bits recorded in tests/data/strategy_bits.txt; on a difference,
# the runs that changed.
# usage: strategy_bits.sh PROGRAM SAVED_STATES_DIRECTORY RECORDED
set -euo pipefail
now=$("$1" "$2")
recorded=$3
if ! changed=$(diff <(printf '%s\n' "$now") "$recorded"); then
  echo "runs whose bits changed (< now, > recorded):"
  head -n 40 <<<"$changed"
  exit 1
fi
echo "$(wc -l <"$recorded") runs give the recorded bits"
