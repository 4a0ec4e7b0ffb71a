// The shaped strategy behind the strategy interface: its state, and its save
// and load (the rules themselves are in engine/src/shaped_rules.hpp).
#ifndef ORVANTA_STRATEGIES_SHAPED_HPP
#define ORVANTA_STRATEGIES_SHAPED_HPP

#include <cmath>
#include <limits>

#include "../shaped_rules.hpp"
#include "strategy.hpp"

namespace orvanta::detail {

class ShapedStrategy {
 public:
  static constexpr Strategy strategy = Strategy::shaped;
  static constexpr std::int64_t savedCode = 2;
  static constexpr const char* name = "shaped";
  // The strategy's options (see Options) it reads.
  static constexpr std::array<std::string_view, 3> reads = {"scoutCount", "randomScoutCount",
                                                            "initialPatchSize"};

  void start(Run run) { rules(run).startFirstSite(); }
  void plan(Run run, Candidates& batch) { rules(run).plan(batch); }
  bool accept(Run run, const Candidates& batch, std::span<const double> fitnesses) {
    rules(run).accept(batch, fitnesses);
    return true;
  }
  void describe(Progress& progress) const { progress.lastSiteStop = state.lastSiteStop; }

  void save(StateWriter& out) const;
  void load(StateReader& in, const RuntimeConfiguration& config);
  // Where a pending batch's foragers were drawn, which the site learns from.
  void savePending(StateWriter& out, const Candidates& batch) const {
    if (state.phase == ShapedState::Phase::foraging)
      out.reals(std::span(state.drawn).first(batch.components()));
  }
  void loadPending(StateReader& in, const RuntimeConfiguration& config, const Candidates& batch) {
    if (state.phase != ShapedState::Phase::foraging) return;
    state.drawn.resize(static_cast<std::size_t>(state.site.lambda) * config.dimension());
    in.reals(std::span(state.drawn).first(batch.components()));
  }

 private:
  using Rules = ShapedRules<RunColony>;
  Rules rules(Run run) { return {run.colony, run.config, run.draw, state}; }

  ShapedState state;
};

inline void ShapedStrategy::save(StateWriter& out) const {
  const SiteDistribution& site = state.site;
  out.integer(static_cast<std::int64_t>(state.phase));
  out.integer(state.siteIsLarge ? 1 : 0);
  out.integer(state.largeRestarts);
  out.integer(state.largeBudget);
  out.integer(state.smallBudget);
  out.integer(site.lambda);
  out.real(state.siteStepSize);
  out.real(state.siteBest);
  out.reals(state.siteBestPoint);
  out.real(site.sigma);
  out.integer(site.generations);
  out.reals(site.mean);
  out.reals(site.pathSigma);
  out.reals(site.pathC);
  out.reals(site.covariance);
  out.integer(state.historyCount);
  out.reals(state.bestHistory);
  out.reals(state.medianHistory);
  out.integer(static_cast<std::int64_t>(state.lastSiteStop));
}

inline void ShapedStrategy::load(StateReader& in, const RuntimeConfiguration& config) {
  const int n = config.dimension();
  SiteDistribution& site = state.site;
  state.phase = static_cast<ShapedState::Phase>(in.integer("phase", 0, 1));
  state.siteIsLarge = in.integer("regime", 0, 1) == 1;
  state.largeRestarts = in.integer("large restarts", 0, 9);
  state.largeBudget = in.integer("large budget", 0, config.evaluations());
  state.smallBudget = in.integer("small budget", 0, config.evaluations());
  const int lambda =
      static_cast<int>(in.integer("foragers", 2, std::int64_t{Rules::defaultForagers(n)} << 9));
  site.configure(n, lambda);
  state.siteStepSize = in.real();
  state.siteBest = in.real();
  state.siteBestPoint.resize(static_cast<std::size_t>(n));
  readPoint(in, config, state.siteBestPoint.data(), "the site's best point");
  site.sigma = in.real();
  site.generations = in.integer("site generations", 0, std::numeric_limits<int>::max());
  const auto size = static_cast<std::size_t>(n);
  if (in.version == 1) in.skip(1);  // the generation of the last decomposition
  in.reals(site.mean);
  in.reals(site.pathSigma);
  in.reals(site.pathC);
  in.reals(site.covariance);
  if (in.version == 1) in.skip(size * size + size);  // the decomposition's axes and scales
  site.factorise();
  state.historyCount = in.integer("history", 0, std::numeric_limits<std::int64_t>::max());
  const auto history = static_cast<std::size_t>(Rules::historyLength(n, lambda));
  state.bestHistory.resize(history);
  state.medianHistory.resize(history);
  in.reals(state.bestHistory);
  in.reals(state.medianHistory);
  // The stagnation test keeps these sorted; a fitness is never NaN.
  for (const auto* ring : {&state.bestHistory, &state.medianHistory})
    for (const double value : *ring)
      if (std::isnan(value)) refuseState("holds a site history value that is NaN");
  // Versions 1 and 2 did not keep what ended the last site.
  if (in.version >= 3)
    state.lastSiteStop = static_cast<SiteStop>(
        in.integer("the last site's stop", 0, static_cast<std::int64_t>(SiteStop::tolStagnation)));
}

}  // namespace orvanta::detail

#endif
