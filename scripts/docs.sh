#!/usr/bin/env bash
# Builds the API reference (docs/Doxyfile: the engine's headers, the MPI layer
# and the Python package) as HTML into OUTDIR (relative to where it is
# started), the checkout's build/docs/api without one; installs Doxygen first
# where it is missing. Any Doxygen warning fails it, with the warnings on
# standard error. Prints where the reference is.
set -euo pipefail
[[ $# -le 1 && ${1:-} != -* ]] || { echo "usage: scripts/docs.sh [OUTDIR]" >&2; exit 2; }
top=$(realpath "$(dirname "$0")/..")
out=$(realpath -m "${1:-$top/build/docs/api}")
cd "$top"
scripts/install-deps.sh --docs

# A fresh directory, so that no page of an earlier build stays behind; but a
# directory that holds other things than a reference is left alone.
if [[ -d $out && -n $(ls -A "$out") && ! -e $out/doxygen.css ]]; then
  echo "scripts/docs.sh: $out holds files that are not an API reference; give another directory" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out"
status=0
{ cat docs/Doxyfile; printf 'OUTPUT_DIRECTORY = "%s"\nHTML_OUTPUT = "%s"\n' "$(dirname "$out")" "$out"; } |
  doxygen - || status=$?
if ((status != 0)); then
  echo "scripts/docs.sh: doxygen failed (status $status); its warnings are above" >&2
  exit "$status"
fi
echo "API reference: $out/index.html"
