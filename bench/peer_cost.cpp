// One run on the 10-D sphere of about 1,000,000 evaluations, for counting
// instructions per evaluation under callgrind (bench/peer.sh):
//
//   valgrind --tool=callgrind peer_cost OPTIMISER
//
// OPTIMISER is minimize (the default orvanta::minimize), compile-time (the
// classic rules through orvanta::run on a build-time configuration, drawing
// from rand()) or pagmo20 (pagmo2's bee_colony, population 20, default
// limit). The whole process is counted, start-up included, so that no part
// of the run can escape the count; divided by a million evaluations, the
// start-up is small. It prints the objective calls the run made.
#include <cstdint>
#include <cstdio>
#include <orvanta/colony/run.hpp>
#include <orvanta/orvanta.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int dimension = 10;
constexpr double lower = -5.12, upper = 5.12;
constexpr std::int64_t budget = 1000000;

std::int64_t calls = 0;

double sphere(const double* x) {
  ++calls;
  double sum = 0;
  for (int k = 0; k < dimension; ++k) sum += x[k] * x[k];
  return sum;
}

// The classic rules at build time: 20 + 10 initial evaluations, then 20 * 2
// foragers and 10 random scouts a generation, 999,980 in all.
struct SphereConfig {
  static constexpr int dimension = ::dimension;
  static constexpr double lowerBound = lower;
  static constexpr double upperBound = upper;
  static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
  static constexpr int scoutCount = 20;
  static constexpr int randomScoutCount = 10;
  static constexpr int foragerCount = 2;
  static constexpr double foragerRadius = 0.1 * (upper - lower);
  static constexpr int generationCount = 19999;
  static double calculateFitness(const double* x) { return -sphere(x); }
};

struct PagmoSphere {
  pagmo::vector_double fitness(const pagmo::vector_double& x) const { return {sphere(x.data())}; }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(dimension, lower), pagmo::vector_double(dimension, upper)};
  }
};

// Objective calls of a bee_colony run, population 20, of so many generations.
std::int64_t pagmoRun(unsigned generations) {
  pagmo::population population(pagmo::problem(PagmoSphere{}), 20u, 1u);
  population = pagmo::bee_colony(generations, 20u, 1u).evolve(population);
  return static_cast<std::int64_t>(population.get_problem().get_fevals());
}

// The run callgrind counts; returns the best value.
[[gnu::noinline]] double measuredRun(const std::string& optimiser, unsigned pagmoGenerations) {
  if (optimiser == "minimize") {
    const std::vector<std::pair<double, double>> box(dimension, {lower, upper});
    orvanta::Options options;
    options.evaluationBudget = budget;
    return orvanta::minimize([](std::span<const double> x) { return sphere(x.data()); }, box,
                             options)
        .value;
  }
  if (optimiser == "compile-time")
    return -orvanta::run<SphereConfig>(1u, orvanta::NoObserver{}).fitness;
  pagmo::population population(pagmo::problem(PagmoSphere{}), 20u, 1u);
  population = pagmo::bee_colony(pagmoGenerations, 20u, 1u).evolve(population);
  return population.champion_f()[0];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string optimiser = argc == 2 ? argv[1] : "";
  if (optimiser != "minimize" && optimiser != "compile-time" && optimiser != "pagmo20") {
    std::fprintf(stderr, "usage: peer_cost minimize|compile-time|pagmo20\n");
    return 2;
  }
  unsigned pagmoGenerations = 0;
  if (optimiser == "pagmo20") {
    // Sized from the calls of runs of one and two generations, then not counted.
    const std::int64_t one = pagmoRun(1), perGeneration = pagmoRun(2) - one;
    pagmoGenerations = static_cast<unsigned>(1 + (budget - one) / perGeneration);
    calls = 0;
  }
  const double best = measuredRun(optimiser, pagmoGenerations);
  std::printf("%s: %lld evaluations, best %.3g\n", optimiser.c_str(), static_cast<long long>(calls),
              best);
}
