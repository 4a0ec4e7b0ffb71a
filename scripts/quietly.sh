# Sourced by the scripts. A build step's output is held back; what shows, on
# standard error, is one line for the step: its command, a dot for every five
# seconds it runs, and then its time, such as
#   cmake --build build -j6 ............ 61s
# so that a long step is never silent and a passing one takes one line.
#
# held LOG COMMAND...: runs COMMAND with its output in LOG and shows that line;
# returns COMMAND's status and leaves LOG to the caller.
# quietly COMMAND...: the same, and when the step fails shows its output and
# says so, so that a failing configure or compile is never silent.
held() {
  local log=$1 status=0 start=$SECONDS ticker
  shift
  printf '%s ' "$*" >&2
  # The dots' sleep holds no descriptor of the caller's, so no pipe waits on it.
  (while sleep 5 </dev/null >/dev/null 2>&1; do printf . >&2; done) &
  ticker=$!
  "$@" >"$log" 2>&1 || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  if ((status == 0)); then
    printf ' %ds\n' "$((SECONDS - start))" >&2
  else
    printf ' %ds, failed (exit %d)\n' "$((SECONDS - start))" "$status" >&2
  fi
  return "$status"
}

quietly() {
  local log status=0
  log=$(mktemp)
  held "$log" "$@" || status=$?
  if ((status != 0)); then
    cat "$log" >&2
    echo "$(basename "$0"): failed (exit $status): $*" >&2
  fi
  rm -f "$log"
  return "$status"
}
