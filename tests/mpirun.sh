#!/usr/bin/env bash
# Starts a program on N ranks as the MPI tests do: mpirun over TCP, as between
# hosts, oversubscribed when N exceeds the cores, and allowed to run as root
# (CI runs as root, where Open MPI otherwise refuses to start).
# usage: mpirun.sh MPIEXEC N PROGRAM [ARGUMENT...]
set -euo pipefail
mpiexec=$1 ranks=$2
shift 2
root=()
((EUID != 0)) || root=(--allow-run-as-root)
exec "$mpiexec" "${root[@]}" --oversubscribe --mca btl tcp,self -np "$ranks" "$@"
