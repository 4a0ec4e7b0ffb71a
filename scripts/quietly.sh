# Sourced by the scripts: quietly COMMAND... runs a build step with its output
# held back, and when the step fails shows that output on standard error, so a
# failing configure or compile is never silent.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    cat "$log" >&2
    echo "$(basename "$0"): failed (exit $status): $*" >&2
  fi
  rm -f "$log"
  return "$status"
}
