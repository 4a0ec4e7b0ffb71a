// The shaped strategy behind the strategy interface: its state, and its save
// and load (the rules themselves are in engine/src/shaped_rules.hpp).
#ifndef ORVANTA_STRATEGIES_SHAPED_HPP
#define ORVANTA_STRATEGIES_SHAPED_HPP

#include <algorithm>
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
  static constexpr std::array<std::string_view, 5> reads = {
      "scoutCount", "randomScoutCount", "initialPatchSize", "initialStep", "populationSize"};

  void start(Run run) { rules(run).startFirstSite(); }
  void plan(Run run, Candidates& batch) { rules(run).plan(batch); }
  bool accept(Run run, const Candidates& batch, std::span<const double> fitnesses) {
    rules(run).accept(batch, fitnesses);
    return true;
  }
  void describe(Progress& progress) const {
    progress.lastSiteStop = state.lastSiteStop;
    progress.sigma = state.site.sigma;
  }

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
    in.finites(std::span(state.drawn).first(batch.components()), "forager's drawn point");
  }

 private:
  using Rules = ShapedRules<RunColony>;
  static void checkSite(const SiteDistribution& site, const RuntimeConfiguration& config);
  void loadScale(StateReader& in, const RuntimeConfiguration& config);
  // Versions 1 to 4 kept C and its path in the problem's units: C_ij
  // scale_i scale_j and pathC_i scale_i. (The step-size path is whitened,
  // the same in either.)
  static void toBoxUnits(SiteDistribution& site) {
    const auto n = static_cast<std::size_t>(site.n);
    for (std::size_t i = 0; i < n; ++i) {
      site.pathC[i] /= site.scale[i];
      for (std::size_t j = 0; j < n; ++j)
        site.covariance[i * n + j] /= site.scale[i] * site.scale[j];
    }
  }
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
  out.reals(site.scale);
}

// A site a run can hold: variances above 0 that bound the covariances, and a
// spread and a mean within
// what a site reaches before TolUpSigma ends it (a spread of 1e3 box widths),
// with room to spare, so that its draws stay finite.
inline void ShapedStrategy::checkSite(const SiteDistribution& site,
                                      const RuntimeConfiguration& config) {
  double widest = 0;
  for (int k = 0; k < config.dimension(); ++k) widest = std::max(widest, config.width(k));
  const double reach = 1e6 * widest;
  for (int k = 0; k < config.dimension(); ++k) {
    if (!(site.variance(k) > 0)) refuseState("holds a covariance whose diagonal is not positive");
    if (!(site.spread(k) <= reach))
      refuseState("holds a step size and covariance wider than a site reaches");
    const double centre = config.lower(k) + config.width(k) / 2;
    if (!(std::abs(site.mean[static_cast<std::size_t>(k)] - centre) <= reach))
      refuseState("holds a site mean far outside the box");
  }  // The lower triangle is C (the rules keep no other): a covariance's element
  // is at most the root of its two variances' product, and rounding keeps a
  // learnt one far inside the slack allowed here.
  const auto n = static_cast<std::size_t>(config.dimension());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (!(std::abs(site.covariance[i * n + j]) <=
            (1 + 1e-6) *
                std::sqrt(site.variance(static_cast<int>(i)) * site.variance(static_cast<int>(j)))))
        refuseState("holds a covariance element larger than its variances allow");
}

inline void ShapedStrategy::load(StateReader& in, const RuntimeConfiguration& config) {
  const int n = config.dimension();
  SiteDistribution& site = state.site;
  state.phase = static_cast<ShapedState::Phase>(in.integer("phase", 0, 1));
  state.siteIsLarge = in.integer("regime", 0, 1) == 1;
  state.largeRestarts = in.integer("large restarts", 0, 9);
  state.largeBudget = in.integer("large budget", 0, config.evaluations());
  state.smallBudget = in.integer("small budget", 0, config.evaluations());
  const int lambda = static_cast<int>(
      in.integer("foragers", 2, std::int64_t{Rules::firstForagers(n, config)} << 9));
  const auto size = static_cast<std::size_t>(n);
  const auto history = static_cast<std::size_t>(Rules::historyLength(n, lambda));
  // The fields below, all there before the distribution's matrices are made.
  in.require(2 + size + 2 + 3 * size + size * size + 1 + 2 * history +
             (in.version == 1 ? 1 + size * size + size : 0));
  site.configure(n, lambda);
  for (int k = 0; k < n; ++k) site.scale[static_cast<std::size_t>(k)] = config.width(k);
  state.siteStepSize = in.positive("site's initial step size");
  state.siteBest = in.real();
  if (std::isnan(state.siteBest)) refuseState("holds a site's best fitness that is NaN");
  state.siteBestPoint.resize(size);
  readPoint(in, config, state.siteBestPoint.data(), "the site's best point");
  site.sigma = in.positive("step size sigma");
  // Each generation of the site, and each it recorded, evaluated something.
  site.generations = in.integer("site generations", 0, config.evaluations());
  if (in.version == 1) in.skip(1);  // the generation of the last decomposition
  in.finites(site.mean, "site mean");
  in.finites(site.pathSigma, "step-size path");
  in.finites(site.pathC, "covariance path");
  in.finites(site.covariance, "covariance");
  if (in.version == 1) in.skip(size * size + size);  // the decomposition's axes and scales
  if (in.version <= 4) toBoxUnits(site);
  checkSite(site, config);
  site.factorise();
  for (const double element : site.factor)
    if (!std::isfinite(element)) refuseState("holds a covariance that cannot be factorised");
  state.historyCount = in.integer("history", 0, config.evaluations());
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
  if (in.version >= 6) loadScale(in, config);
}

// Each component's scale is its width but an integer component's, which the
// margin changes (integer_margin.hpp): above 0, and with the variance
// within the reach checkSite allows.
inline void ShapedStrategy::loadScale(StateReader& in, const RuntimeConfiguration& config) {
  SiteDistribution& site = state.site;
  in.finites(site.scale, "site scale");
  for (int k = 0; k < config.dimension(); ++k) {
    const double scale = site.scale[static_cast<std::size_t>(k)];
    if (config.integral(k) ? !(scale > 0) : scale != config.width(k))
      refuseState("holds a site scale that is not its component's width");
  }
  checkSite(site, config);
}

}  // namespace orvanta::detail

#endif
