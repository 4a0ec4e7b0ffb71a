#!/usr/bin/env bash
# Builds (Release) and runs the MPI benchmark: the same run of a 300 us
# objective on 1, 2, 3 and 4 ranks, three rounds interleaved, each started as
#   mpirun --oversubscribe --mca btl tcp,self -np N build-bench/bin/orvanta_mpi_bench ROUNDS
# (with --allow-run-as-root as root). Prints each rank count's median wall time,
# its speed-up over one rank against the bar of 0.6 N, and whether every run's
# result was the plain run's. Exits 1 if one was not.
# usage: bench/mpi.sh [--sleep] [MPIRUN_OPTION...]
#   --sleep: the objective waits instead of computing. Further options go to
#   mpirun: to hold the ranks to two cores, for example,
#   taskset -c 0,1 bench/mpi.sh --bind-to none
#   (Open MPI's own binding would otherwise spread them over every core).
set -euo pipefail
program=()
if [[ ${1:-} == --sleep ]]; then
  program=(--sleep)
  shift
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target orvanta_mpi_bench >/dev/null
# The computing objective's rounds, measured once by a process alone.
objective="a wait of 300 us a call (sleep_for)"
if ((${#program[@]} == 0)); then
  read -r rounds microseconds < <(build-bench/bin/orvanta_mpi_bench --calibrate)
  program=("$rounds")
  objective="arithmetic of $microseconds us a call ($rounds rounds)"
fi
root=()
((EUID != 0)) || root=(--allow-run-as-root)
declare -A walls
line=
for round in 1 2 3; do
  for ranks in 1 2 3 4; do
    line=$(mpirun "${root[@]}" --oversubscribe --mca btl tcp,self "$@" -np "$ranks" \
      build-bench/bin/orvanta_mpi_bench "${program[@]}")
    [[ $line == *identical* ]] || { echo "$line"; echo "the result on $ranks ranks differs"; exit 1; }
    walls[$ranks]+="$(awk '{print $4}' <<<"$line") "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | sed -n 2p; }
echo "10-D Rastrigin after $objective; 6,000 evaluations; $(nproc) cores"
echo "median of 3 interleaved runs; every result identical to the plain run's"
echo
printf 'ranks  wall (s)  speed-up  bar 0.6 N\n'
one=$(median "${walls[1]}")
for ranks in 1 2 3 4; do
  wall=$(median "${walls[$ranks]}")
  awk -v n="$ranks" -v w="$wall" -v one="$one" \
    'BEGIN { printf "%5d  %8.3f  %8.2f  %9.1f %s\n", n, w, one / w, 0.6 * n, (one / w >= 0.6 * n ? "met" : "NOT MET") }'
done
