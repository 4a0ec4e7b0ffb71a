// A consumer of the installed engine: every strategy on three objectives, the
// results printed as exact bits. The consumer-flags test builds it with
// several sets of compiler flags and compares what it prints.
// usage: run THREADS
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <orvanta/orvanta.hpp>
#include <span>
#include <utility>
#include <vector>

double rosenbrock(std::span<const double> x);
double holes(std::span<const double> x);
double subnormal(std::span<const double> x);

void print(const orvanta::Result& result) {
  std::printf("%016llx",
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(result.value)));
  for (double component : result.point)
    std::printf(" %016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(component)));
  std::printf(" %lld %d\n", static_cast<long long>(result.evaluations), result.generations);
}

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  const auto optionsFor = [threads](orvanta::Strategy strategy) {
    orvanta::Options options;
    options.seed = 9;
    options.evaluationBudget = 20000;
    options.threads = threads;
    options.strategy = strategy;
    return options;
  };
  const std::vector<std::pair<double, double>> box(6, {-5.0, 5.0});
  for (auto strategy : orvanta::strategies())
    for (auto objective : {rosenbrock, holes, subnormal})
      print(orvanta::minimize(objective, box, optionsFor(strategy)));
  // 20 components: the shaped strategy's larger covariances take the other
  // form of the factorisation.
  print(orvanta::minimize(rosenbrock, std::vector<std::pair<double, double>>(20, {-5.0, 5.0}),
                          optionsFor(orvanta::Strategy::shaped)));
  // The diagonal covariance's own kernels, on a box the optimum's corner
  // lies beyond, so that foragers are clipped and penalised.
  orvanta::Options diagonal = optionsFor(orvanta::Strategy::shaped);
  diagonal.covariance = orvanta::Covariance::diagonal;
  print(orvanta::minimize(rosenbrock, std::vector<std::pair<double, double>>(30, {-5.0, 0.5}),
                          diagonal));
  // The surrogate's least squares, whose solve is built for wide vectors too.
  orvanta::Options surrogate = optionsFor(orvanta::Strategy::shaped);
  surrogate.surrogate = true;
  surrogate.evaluationBudget = 3000;
  print(orvanta::minimize(rosenbrock, box, surrogate));
}
