// One run of the default strategy on a shifted sphere at a large dimension,
// for its wall time and peak memory (run it under
// /usr/bin/time -v, as in docs/strategies.md):
//
//   orvanta_large_dimension DIMENSION EVALUATIONS [automatic|full|diagonal]
//
// It prints the seconds the run took, per evaluation too, and the value it
// reached.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <orvanta/orvanta.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIMENSION EVALUATIONS [automatic|full|diagonal]\n", argv[0]);
    return 2;
  }
  const int dimension = std::atoi(argv[1]);
  const std::int64_t evaluations = std::atoll(argv[2]);
  const std::string model = argc > 3 ? argv[3] : "automatic";
  orvanta::Options options;
  options.seed = 1;
  options.evaluationBudget = evaluations;
  options.covariance = model == "full"       ? orvanta::Covariance::full
                       : model == "diagonal" ? orvanta::Covariance::diagonal
                                             : orvanta::Covariance::automatic;
  // The optimum at an assorted point inside the box, away from its centre.
  std::vector<double> shift(static_cast<std::size_t>(dimension));
  for (int k = 0; k < dimension; ++k)
    shift[static_cast<std::size_t>(k)] = 3.0 * ((k * 37 % 101) / 101.0) - 1.5;
  const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(dimension),
                                                   {-5.0, 5.0});
  const auto sphere = [&](std::span<const double> x) {
    double sum = 0;
    for (std::size_t k = 0; k < x.size(); ++k) sum += (x[k] - shift[k]) * (x[k] - shift[k]);
    return sum;
  };
  const auto start = std::chrono::steady_clock::now();
  const orvanta::Result result = orvanta::minimize(sphere, box, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("D = %d, %s: %lld evaluations in %.3f s, %.1f us an evaluation, best %.6g\n",
              dimension, model.c_str(), static_cast<long long>(result.evaluations), seconds,
              1e6 * seconds / static_cast<double>(result.evaluations), result.value);
}
