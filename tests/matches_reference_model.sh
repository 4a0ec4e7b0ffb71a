#!/usr/bin/env bash
# Runs PROGRAM under faketime at SECOND (UTC) and compares its report byte for
# byte with the reference model's report for that second's seed.
# usage: matches_reference_model.sh FAKETIME PROGRAM_PATH SECOND
set -euo pipefail
faketime=$1 program=$2 second=$3
here=$(dirname "$0")
seed=$(TZ=UTC date -d "$second" +%s)
expected=$(mktemp) actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
python3 "$here/reference_model.py" "$(basename "$program")" "$seed" >"$expected"
TZ=UTC "$faketime" -f "$second" "$program" >"$actual"
if ! cmp "$expected" "$actual"; then
  diff "$expected" "$actual" | head -n 20
  exit 1
fi
echo "$(basename "$program") at $second: $(wc -l <"$actual") lines, identical to the reference model"
