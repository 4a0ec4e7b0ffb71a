#!/usr/bin/env bash
# Builds (Release) and runs the MPI benchmark: the same run of a 300 us
# objective on 1, 2, 3 and 4 ranks, three rounds interleaved, each started as
#   mpirun --oversubscribe --mca btl tcp,self -np N build-bench/bin/orvanta_mpi_bench ROUNDS
# (with --allow-run-as-root as root). Prints each rank count's median wall time,
# its speed-up over one rank against the bar of 0.6 N, and whether every run's
# result was the plain run's. Exits 1 if one was not.
# usage: bench/mpi.sh [--fill] [--sleep] [MPIRUN_OPTION...]
#   --fill: for N = 2, 4 and 8, the run with populationSize = 2 N and 20,000
#   evaluations on N ranks against the same run on one rank, three rounds
#   interleaved; each row's speed-up of the run's wall time against the bar of
#   0.7 N, the whole mpirun's wall times beside it, and the load average.
#   --sleep: the objective waits instead of computing. Further options go to
#   mpirun: to hold the ranks to two cores, for example,
#   taskset -c 0,1 bench/mpi.sh --bind-to none
#   (Open MPI's own binding would otherwise spread them over every core).
set -euo pipefail
program=()
fill=false
if [[ ${1:-} == --fill ]]; then
  fill=true
  shift
fi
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
if $fill; then
  # One row per N: populationSize 2 N on 1 and on N ranks. "run" is the run's
  # wall time on rank 0, "process" the whole mpirun's, start-up included.
  median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | sed -n 2p; }
  one_run() {  # ranks population: prints "run-wall process-wall"
    local start line
    start=$(date +%s.%N)
    line=$(mpirun "${root[@]}" --oversubscribe --mca btl tcp,self "${options[@]}" -np "$1" \
      build-bench/bin/orvanta_mpi_bench "${program[@]}" "$2" 20000)
    [[ $line == *identical* ]] || { echo "$line" >&2; echo "the result on $1 ranks differs" >&2; exit 1; }
    echo "$(awk '{print $4}' <<<"$line") $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')"
  }
  options=("$@")
  echo "10-D Rastrigin after $objective; populationSize = 2 N; 20,000 evaluations"
  echo "$(nproc) usable cores; median of 3 interleaved rounds; mpirun --oversubscribe --mca btl tcp,self $*"
  echo
  printf 'ranks  population  1 rank run (s)  N ranks run (s)  speed-up  bar        1 rank process (s)  N ranks process (s)  load\n'
  for ranks in 2 4 8; do
    population=$((2 * ranks))
    load=$(cut -d' ' -f1 /proc/loadavg)
    ones= manys= oneProcesses= manyProcesses=
    for round in 1 2 3; do
      times=$(one_run 1 "$population") || exit 1
      read -r run process <<<"$times"
      ones+="$run " oneProcesses+="$process "
      times=$(one_run "$ranks" "$population") || exit 1
      read -r run process <<<"$times"
      manys+="$run " manyProcesses+="$process "
    done
    awk -v n="$ranks" -v p="$population" -v one="$(median "$ones")" -v many="$(median "$manys")" \
      -v op="$(median "$oneProcesses")" -v mp="$(median "$manyProcesses")" -v load="$load" \
      -v after="$(cut -d' ' -f1 /proc/loadavg)" \
      'BEGIN { s = one / many; printf "%5d  %10d  %14.3f  %15.3f  %8.2f  %4.1f %-7s  %18.3f  %19.3f  %4.1f\n",
               n, p, one, many, s, 0.7 * n, (s >= 0.7 * n ? "met" : "NOT MET"), op, mp, (after > load ? after : load) }'
  done
  exit 0
fi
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
