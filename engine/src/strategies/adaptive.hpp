// The adaptive strategy behind the strategy interface. It keeps nothing of
// its own: its patches and idle counts are the table's (see
// engine/src/adaptive_rules.hpp for the rules).
#ifndef ORVANTA_STRATEGIES_ADAPTIVE_HPP
#define ORVANTA_STRATEGIES_ADAPTIVE_HPP

#include "../adaptive_rules.hpp"
#include "strategy.hpp"

namespace orvanta::detail {

class AdaptiveStrategy {
 public:
  static constexpr Strategy strategy = Strategy::adaptive;
  static constexpr std::int64_t savedCode = 0;
  static constexpr const char* name = "adaptive";
  // The strategy's options (see Options) it reads.
  static constexpr std::array<std::string_view, 5> reads = {
      "scoutCount", "foragerCount", "randomScoutCount", "initialPatchSize", "abandonAfter"};

  void start(Run run) { rules(run).startPatches(); }
  void plan(Run run, Candidates& batch) { rules(run).plan(batch); }
  bool accept(Run run, const Candidates& batch, std::span<const double> fitnesses) {
    rules(run).accept(batch, fitnesses);
    return true;
  }
  void save(StateWriter&) const {}
  void load(StateReader&, const RuntimeConfiguration&) {}

 private:
  static AdaptiveRules<RunColony> rules(Run run) { return {run.colony, run.config, run.draw}; }
};

}  // namespace orvanta::detail

#endif
