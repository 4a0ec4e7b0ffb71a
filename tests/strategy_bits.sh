#!/usr/bin/env bash
# The seeded runs of every strategy, and the saved ones loaded and run on,
# give the bits recorded in tests/data/strategy_bits.txt; on a difference,
# the runs that changed.
# usage: strategy_bits.sh PROGRAM RECORDED SAVED_STATES_DIRECTORY...
set -euo pipefail
program=$1
recorded=$2
shift 2
now=$("$program" "$@")
if ! changed=$(diff <(printf '%s\n' "$now") "$recorded"); then
  echo "runs whose bits changed (< now, > recorded):"
  head -n 40 <<<"$changed"
  exit 1
fi
echo "$(wc -l <"$recorded") runs give the recorded bits"
