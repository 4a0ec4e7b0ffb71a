# Sourced by the cost benchmarks. counted NAME DIR prints the evaluations,
# instructions and instructions per evaluation of one whole process run under
# callgrind: DIR/NAME.out holds the program's "...: N evaluations" line and
# DIR/NAME.err callgrind's "Collected : N". Without both, it shows the run's
# errors and fails.
counted() {
  local evaluations instructions
  evaluations=$(sed -n 's/.*: \([0-9]*\) evaluations.*/\1/p' "$2/$1.out")
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$2/$1.err")
  if [[ -z $evaluations || -z $instructions ]]; then
    echo "$(basename "$0"): no count for $1" >&2
    cat "$2/$1.err" >&2
    return 1
  fi
  echo "$evaluations $instructions $(awk -v i="$instructions" -v e="$evaluations" 'BEGIN { print i / e }')"
}
