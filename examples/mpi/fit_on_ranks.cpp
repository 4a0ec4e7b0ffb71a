// The decay fit of ../fit_decay.cpp spread over the ranks of MPI_COMM_WORLD:
// every rank holds the measurements and evaluates its share of each batch,
// and every rank gets the fit that orvanta::minimize finds in one process.
//   mpirun -np 4 build-mpi-example/fit_on_ranks
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <orvanta/mpi.hpp>
#include <span>
#include <utility>
#include <vector>

struct Measurement {
  double t, y;
};

int main(int argc, char** argv) {
  // The objective may run on options.threads threads of each rank; they make no MPI calls.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);

  // Made from a = 4, b = 0.7, c = 0.5 with a little noise; the same on every rank.
  const std::vector<Measurement> data = {{0.0, 4.52}, {0.5, 3.31}, {1.0, 2.47}, {1.5, 1.90},
                                         {2.0, 1.49}, {3.0, 1.00}, {4.0, 0.73}, {6.0, 0.56}};
  const auto squaredError = [&data](std::span<const double> p) {
    double sum = 0;
    for (const Measurement& m : data) {
      const double residual = p[0] * std::exp(-p[1] * m.t) + p[2] - m.y;
      sum += residual * residual;
    }
    return sum;
  };
  const std::vector<std::pair<double, double>> box = {{0, 10}, {0.01, 5}, {-1, 1}};  // a, b, c
  orvanta::Options options;
  options.seed = 42;
  options.evaluationBudget = 20000;
  const orvanta::Result fit = orvanta::mpi::minimize(squaredError, box, options, MPI_COMM_WORLD);
  if (rank == 0)
    std::printf(
        "a = %.4f, b = %.4f, c = %.4f: squared error %.6f after %lld evaluations on %d %s\n",
        fit.point[0], fit.point[1], fit.point[2], fit.value,
        static_cast<long long>(fit.evaluations), ranks, ranks == 1 ? "rank" : "ranks");
  MPI_Finalize();
}
