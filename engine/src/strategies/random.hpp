// The random strategy: uniform random search over the box, the baseline a
// benchmark measures a strategy against. A generation is one batch of
// scoutCount points, each component drawn uniformly over its bounds in
// order, as a scout's is; it learns nothing from their values, and the
// result is the best point evaluated, which the run's books keep.
#ifndef ORVANTA_STRATEGIES_RANDOM_HPP
#define ORVANTA_STRATEGIES_RANDOM_HPP

#include "strategy.hpp"

namespace orvanta::detail {

class RandomStrategy {
 public:
  static constexpr Strategy strategy = Strategy::random;
  static constexpr std::int64_t savedCode = 3;
  static constexpr const char* name = "random";
  // The strategy's options (see Options) it reads.
  static constexpr std::array<std::string_view, 2> reads = {"scoutCount", "randomScoutCount"};

  void start(Run) {}
  void plan(Run run, Candidates& batch) {
    const RuntimeConfiguration& config = run.config;
    batch.start(config.remainingBudget());
    for (int i = 0; i < config.scoutCount() && !batch.full(); ++i) {
      double* point = batch.add(Candidates::randomScout);
      for (int k = 0; k < config.dimension(); ++k)
        point[k] = RunColony::BeeType::scoutComponent(config.lower(k), config.upper(k), run.draw);
    }
  }
  bool accept(Run, const Candidates&, std::span<const double>) { return true; }
  void save(StateWriter&) const {}
  void load(StateReader&, const RuntimeConfiguration&) {}
};

}  // namespace orvanta::detail

#endif
