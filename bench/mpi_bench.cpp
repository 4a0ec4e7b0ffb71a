// The MPI layer's speed-up: a 10-D objective of about 300 us a call, 6,000
// evaluations, on the ranks mpirun starts. The cost is arithmetic (a CPU-bound
// simulation), or with --sleep a wait (a simulation waiting on I/O). Rank 0
// prints one line: ranks, wall time of the run, and whether its result is bit
// for bit the plain orvanta::minimize's. bench/mpi.sh runs it on 1 to 4 ranks,
// with the arithmetic's rounds measured once, alone, so that every rank count
// runs the same objective:
//   build-bench/bin/orvanta_mpi_bench --calibrate   # prints ROUNDS and the us a call
//   mpirun --oversubscribe --mca btl tcp,self -np N build-bench/bin/orvanta_mpi_bench ROUNDS
//   mpirun --oversubscribe --mca btl tcp,self -np N build-bench/bin/orvanta_mpi_bench --sleep
// A second argument sets options.populationSize, a third the evaluations
// (bench/mpi.sh --fill):
//   mpirun ... -np N build-bench/bin/orvanta_mpi_bench ROUNDS POPULATION EVALUATIONS
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <orvanta/mpi.hpp>
#include <orvanta/orvanta.hpp>
#include <string>
#include <thread>
#include <vector>

#include "costly_objective.hpp"

namespace {

constexpr double costSeconds = 300e-6;
int costRounds = 1;
bool sleeping = false;

// Rastrigin after about 300 us of dependent arithmetic (or a 300 us wait);
// the extra work adds exactly zero, so the value is Rastrigin's.
double costlyRastrigin(std::span<const double> x) {
  if (sleeping) {
    std::this_thread::sleep_for(std::chrono::duration<double>(costSeconds));
    return bench::rastrigin(x);
  }
  return bench::rastriginAfterArithmetic(x, costRounds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string argument = argc >= 2 ? argv[1] : "";
  const int population = argc >= 3 ? std::atoi(argv[2]) : 0;
  const long evaluations = argc >= 4 ? std::atol(argv[3]) : 6000;
  if (argument == "--calibrate") {
    costRounds = bench::roundsCosting(costSeconds);
    const std::vector<double> point(10, 0.5);
    const double perCall = bench::secondsOf([&] {
                             for (int i = 0; i < 200; ++i) costlyRastrigin(point);
                           }) /
                           200;
    std::printf("%d %.0f\n", costRounds, perCall * 1e6);
    return 0;
  }
  sleeping = argument == "--sleep";
  if (!sleeping) costRounds = std::max(1, std::atoi(argument.c_str()));
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);

  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
  orvanta::Options options;
  options.seed = 2026;
  options.evaluationBudget = evaluations;
  options.populationSize = population;
  orvanta::Result result;
  MPI_Barrier(MPI_COMM_WORLD);
  const double wall = bench::secondsOf(
      [&] { result = orvanta::mpi::minimize(costlyRastrigin, box, options, MPI_COMM_WORLD); });
  if (rank == 0) {
    const orvanta::Result plain = orvanta::minimize(bench::rastrigin, box, options);
    const bool same = plain.point == result.point &&
                      std::memcmp(&plain.value, &result.value, sizeof plain.value) == 0 &&
                      plain.evaluations == result.evaluations &&
                      plain.generations == result.generations;
    std::printf("ranks %d  wall %.3f s  %s (value %.6g, %lld evaluations, population %d)\n", ranks,
                wall, same ? "identical" : "DIFFERENT", result.value,
                static_cast<long long>(result.evaluations), population);
  }
  MPI_Finalize();
}
