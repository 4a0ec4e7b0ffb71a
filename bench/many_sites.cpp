// Many sites: a run of each strategy with 100,000 sites (or the count given)
// and twice as many evaluations, on a cheap 10-D Rastrigin, so that what the
// time shows is the colony's own work per generation, not the objective's.
//   orvanta_many_sites [sites [budget [randomScouts]]]
// Prints the wall time of each strategy and its result.
#include <cstdio>
#include <cstdlib>
#include <orvanta/orvanta.hpp>
#include <vector>

#include "costly_objective.hpp"

int main(int argc, char** argv) {
  const int sites = argc > 1 ? std::atoi(argv[1]) : 100000;
  const long long budget = argc > 2 ? std::atoll(argv[2]) : 2LL * sites;
  const int randomScouts = argc > 3 ? std::atoi(argv[3]) : 0;
  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
  std::printf("10-D Rastrigin, %d sites, %lld evaluations, %d random scouts\n\n", sites, budget,
              randomScouts);
  std::printf("strategy  wall (s)  generations  best value\n");
  for (orvanta::Strategy strategy : orvanta::strategies()) {
    orvanta::Options options;
    options.seed = 2026;
    options.strategy = strategy;
    options.scoutCount = sites;
    options.randomScoutCount = randomScouts;
    options.evaluationBudget = budget;
    orvanta::Result result;
    const double wall =
        bench::secondsOf([&] { result = orvanta::minimize(bench::rastrigin, box, options); });
    std::printf("%-8s  %8.3f  %11d  %.6g\n", orvanta::nameOf(strategy), wall, result.generations,
                result.value);
  }
}
