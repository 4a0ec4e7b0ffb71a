// The run the checkpoint tests interrupt and resume: a narrow rotated valley
// in ten dimensions, cheap enough that kills land anywhere in the run.
#ifndef ORVANTA_TESTS_CHECKPOINT_PROBLEM_HPP
#define ORVANTA_TESTS_CHECKPOINT_PROBLEM_HPP

#include <orvanta/options.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

inline double rotatedValley(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double along = x[k] + x[k + 1] - 1, across = x[k] - x[k + 1];
    sum += along * along + 100 * across * across;
  }
  return sum;
}

inline const std::vector<std::pair<double, double>> checkpointBox(10, {-3.0, 4.0});

inline Options checkpointOptions(Strategy strategy, int threads, std::string checkpoint = {}) {
  Options options;
  options.seed = 2026;
  options.evaluationBudget = 6000;
  options.strategy = strategy;
  options.randomScoutCount = 3;
  options.threads = threads;
  options.checkpoint = std::move(checkpoint);
  options.checkpointInterval = 0;  // a save after every batch: kills land between any two
  return options;
}

}  // namespace orvanta::testing

#endif
