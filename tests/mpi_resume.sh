#!/usr/bin/env bash
# A checkpointed run over MPI stopped on one number of ranks, resumed to its end
# on a second and asked again on a third: each step checks its result against
# the plain run's (see mpi_test.cpp).
# usage: mpi_resume.sh MPIEXEC PROGRAM STOP_RANKS RESUME_RANKS FINISHED_RANKS
set -euo pipefail
mpiexec=$1 program=$2 stop=$3 resume=$4 finished=$5
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$here/mpirun.sh" "$mpiexec" "$stop" "$program" checkpoint-stop "$scratch"
"$here/mpirun.sh" "$mpiexec" "$resume" "$program" checkpoint-resume "$scratch"
"$here/mpirun.sh" "$mpiexec" "$finished" "$program" checkpoint-finished "$scratch"
