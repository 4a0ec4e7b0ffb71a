// One run on a shifted sphere, for counting the whole process's instructions
// per evaluation under callgrind (bench/cost.sh):
//
//   valgrind --tool=callgrind orvanta_cost OPTIMISER DIMENSION EVALUATIONS
//
// OPTIMISER is orvanta (orvanta::minimize, the default strategy),
// orvanta-surrogate (the same with options.surrogate), cmaes
// (pagmo2's cmaes, lambda = 4 + floor(3 ln D), sigma0 0.5, no stopping
// tolerance, so that it runs every generation it is given), bee_colony
// (pagmo2's bee_colony, 20 food sources, its default limit 20) or none (the
// process without a run: what start-up and exit cost). Each optimiser is
// given about EVALUATIONS objective calls; the driver prints how many it made,
// every call in the process counted.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <orvanta/orvanta.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double lower = -5, upper = 5;

int dimension = 0;
std::vector<double> shift;
std::int64_t calls = 0;

// The optimum is at an assorted point inside the box, away from its centre.
double shiftedSphere(const double* x) {
  ++calls;
  double sum = 0;
  for (int k = 0; k < dimension; ++k) {
    const double d = x[k] - shift[static_cast<std::size_t>(k)];
    sum += d * d;
  }
  return sum;
}

struct PagmoSphere {
  pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {shiftedSphere(x.data())};
  }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(static_cast<std::size_t>(dimension), lower),
            pagmo::vector_double(static_cast<std::size_t>(dimension), upper)};
  }
};

double runOrvanta(std::int64_t evaluations, bool surrogate) {
  const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(dimension),
                                                   {lower, upper});
  orvanta::Options options;
  options.seed = 1;
  options.evaluationBudget = evaluations;
  options.surrogate = surrogate;
  return orvanta::minimize([](std::span<const double> x) { return shiftedSphere(x.data()); }, box,
                           options)
      .value;
}

double runCmaes(std::int64_t evaluations) {
  const auto lambda = 4u + static_cast<unsigned>(std::floor(3 * std::log(dimension)));
  const auto generations = static_cast<unsigned>((evaluations - lambda) / lambda);
  pagmo::population population(pagmo::problem(PagmoSphere{}), lambda, 1u);
  // cmaes(gen, cc, cs, c1, cmu, sigma0, ftol, xtol, memory, force_bounds, seed)
  population =
      pagmo::cmaes(generations, -1, -1, -1, -1, 0.5, 0, 0, false, false, 1u).evolve(population);
  return population.champion_f()[0];
}

double runBeeColony(std::int64_t evaluations) {
  // A generation evaluates about twice the food sources.
  const auto generations = static_cast<unsigned>((evaluations - 20) / 40);
  pagmo::population population(pagmo::problem(PagmoSphere{}), 20u, 1u);
  population = pagmo::bee_colony(generations, 20u, 1u).evolve(population);
  return population.champion_f()[0];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string optimiser = argc == 4 ? argv[1] : "";
  dimension = argc == 4 ? std::atoi(argv[2]) : 0;
  const std::int64_t evaluations = argc == 4 ? std::atoll(argv[3]) : 0;
  if ((optimiser != "orvanta" && optimiser != "orvanta-surrogate" && optimiser != "cmaes" &&
       optimiser != "bee_colony" && optimiser != "none") ||
      dimension < 2 || evaluations < 100) {
    std::fprintf(stderr,
                 "usage: orvanta_cost orvanta|orvanta-surrogate|cmaes|bee_colony|none DIMENSION "
                 "EVALUATIONS\n"
                 "  (DIMENSION >= 2, EVALUATIONS >= 100)\n");
    return 2;
  }
  for (int k = 0; k < dimension; ++k) shift.push_back(3.5 * std::sin(1.0 + k));
  double best = 0;
  if (optimiser == "orvanta" || optimiser == "orvanta-surrogate")
    best = runOrvanta(evaluations, optimiser == "orvanta-surrogate");
  if (optimiser == "cmaes") best = runCmaes(evaluations);
  if (optimiser == "bee_colony") best = runBeeColony(evaluations);
  std::printf("%s D=%d: %lld evaluations, best %.3g\n", optimiser.c_str(), dimension,
              static_cast<long long>(calls), best);
}
