// The peer comparison's two sides on one test function: the default
// orvanta::minimize and pagmo2's bee_colony, both reached through their public
// interfaces only, both counting and tracing their objective calls the same way.
#ifndef ORVANTA_BENCH_PEER_HPP
#define ORVANTA_BENCH_PEER_HPP

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <orvanta/orvanta.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_functions.hpp"

namespace bench {

// Every objective call of one run: how many, and the best value so far at
// each multiple of the trace interval (none when the interval is 0).
struct Trace {
  explicit Trace(std::int64_t traceInterval = 0) : interval(traceInterval) {}

  double record(double value) {
    ++calls;
    best = std::min(best, value);
    if (interval > 0 && calls % interval == 0) bestAtInterval.push_back(best);
    return value;
  }

  std::int64_t interval;
  std::int64_t calls = 0;
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> bestAtInterval;
};

struct Outcome {
  double best;                   // the best value the run evaluated
  std::int64_t evaluations;      // objective calls, as the traced objective counted them
  std::int64_t peerEvaluations;  // as the optimiser itself reports them
  std::vector<double> trace;     // best so far at each trace interval
};

inline Outcome runOrvanta(const TestFunction& function, int dimension, std::uint64_t seed,
                          std::int64_t budget, std::int64_t traceInterval = 0) {
  Trace trace(traceInterval);
  const std::vector<std::pair<double, double>> box(dimension, {function.lower, function.upper});
  orvanta::Options options;
  options.seed = seed;
  options.evaluationBudget = budget;
  const auto result = orvanta::minimize(
      [&](std::span<const double> x) { return trace.record(function.objective(x)); }, box, options);
  return {trace.best, trace.calls, result.evaluations, std::move(trace.bestAtInterval)};
}

// A test function as a pagmo2 user-defined problem. Copies share one trace.
struct PagmoProblem {
  pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    return {trace->record(function->objective(x))};
  }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {pagmo::vector_double(dimension, function->lower),
            pagmo::vector_double(dimension, function->upper)};
  }

  const TestFunction* function = nullptr;
  std::size_t dimension = 0;
  std::shared_ptr<Trace> trace;
};

// Objective calls of a whole bee_colony run of so many generations,
// initial population included, as the problem's get_fevals() counts them.
inline std::int64_t pagmoEvaluations(const TestFunction& function, int dimension,
                                     int populationSize, unsigned generations) {
  const PagmoProblem problem{&function, static_cast<std::size_t>(dimension),
                             std::make_shared<Trace>()};
  pagmo::population population(pagmo::problem(problem),
                               static_cast<pagmo::population::size_type>(populationSize), 1u);
  population = pagmo::bee_colony(generations, 20u, 1u).evolve(population);
  return static_cast<std::int64_t>(population.get_problem().get_fevals());
}

// The most generations whose evaluations stay within the budget, from the
// counts of runs of one and two generations; checked by every run after.
inline unsigned pagmoGenerationsFor(const TestFunction& function, int dimension, int populationSize,
                                    std::int64_t budget) {
  const std::int64_t one = pagmoEvaluations(function, dimension, populationSize, 1);
  const std::int64_t perGeneration = pagmoEvaluations(function, dimension, populationSize, 2) - one;
  if (perGeneration <= 0 || one > budget)
    throw std::runtime_error("pagmo bee_colony: cannot fit a run within the budget");
  return static_cast<unsigned>(1 + (budget - one) / perGeneration);
}

inline Outcome runPagmo(const TestFunction& function, int dimension, int populationSize,
                        unsigned generations, unsigned seed, std::int64_t budget,
                        std::int64_t traceInterval = 0) {
  auto trace = std::make_shared<Trace>(traceInterval);
  const PagmoProblem problem{&function, static_cast<std::size_t>(dimension), trace};
  pagmo::population population(pagmo::problem(problem),
                               static_cast<pagmo::population::size_type>(populationSize), seed);
  // bee_colony(generations, limit, seed): the default limit, 20.
  population = pagmo::bee_colony(generations, 20u, seed).evolve(population);
  const auto fevals = static_cast<std::int64_t>(population.get_problem().get_fevals());
  if (fevals > budget || fevals != trace->calls)
    throw std::runtime_error("pagmo bee_colony: " + std::to_string(fevals) +
                             " evaluations against a budget of " + std::to_string(budget));
  return {trace->best, trace->calls, fevals, std::move(trace->bestAtInterval)};
}

}  // namespace bench

#endif
