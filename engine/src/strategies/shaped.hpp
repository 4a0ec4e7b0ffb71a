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
  static constexpr std::array<std::string_view, 7> reads = {
      "scoutCount",     "randomScoutCount", "initialPatchSize", "initialStep",
      "populationSize", "covariance",       "surrogate"};

  void start(Run run) { rules(run).startFirstSite(); }
  void plan(Run run, Candidates& batch) { rules(run).plan(batch); }
  // A generation the surrogate evaluates in rounds ends with its last.
  bool accept(Run run, const Candidates& batch, std::span<const double> fitnesses) {
    rules(run).accept(batch, fitnesses);
    return !state.surrogate.pending;
  }
  bool generationIsOneBatch() const { return !state.surrogate.pending; }
  void describe(Progress& progress) const {
    progress.lastSiteStop = state.lastSiteStop;
    progress.sigma = state.site.sigma;
  }

  void save(StateWriter& out) const;
  void load(StateReader& in, const RuntimeConfiguration& config);
  // The normal numbers a pending batch's foragers were drawn with: where
  // each was drawn, which the site learns from, is made from them again.
  // (A surrogate's round keeps them with its generation.)
  void savePending(StateWriter& out, const Candidates& batch) const {
    if (state.phase == ShapedState::Phase::foraging && !state.surrogate.pending)
      out.reals(std::span(state.normals).first(batch.components()));
  }
  void loadPending(StateReader& in, const RuntimeConfiguration& config, const Candidates& batch);

 private:
  using Rules = ShapedRules<RunColony>;
  static void checkSite(const SiteDistribution& site, const RuntimeConfiguration& config);
  // How far from the box's centre a site's mean and its spread may be: 1e6
  // of its widest component.
  static double siteReach(const RuntimeConfiguration& config) {
    double widest = 0;
    for (int k = 0; k < config.dimension(); ++k) widest = std::max(widest, config.width(k));
    return 1e6 * widest;
  }
  static void checkStepSizePath(const SiteDistribution& site);
  static void loadFactor(StateReader& in, SiteDistribution& site);
  static void loadCovariance(StateReader& in, SiteDistribution& site);
  void loadScale(StateReader& in, const RuntimeConfiguration& config);
  void saveSurrogate(StateWriter& out) const;
  void checkRound(const RuntimeConfiguration& config, const Candidates& batch) const;
  void loadSurrogate(StateReader& in, const RuntimeConfiguration& config);
  void readNormals(StateReader& in, int count);
  // Versions 1 to 4 kept C and its path in the problem's units: C_ij
  // scale_i scale_j and pathC_i scale_i. (The step-size path is whitened,
  // the same in either.)
  static void toBoxUnits(SiteDistribution& site, std::vector<double>& c) {
    const auto n = static_cast<std::size_t>(site.n);
    for (std::size_t i = 0; i < n; ++i) {
      site.pathC[i] /= site.scale[i];
      for (std::size_t j = 0; j < n; ++j) c[i * n + j] /= site.scale[i] * site.scale[j];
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
  // L's lower triangle, column by column; or its diagonal.
  if (site.diagonal)
    out.reals(std::span(site.factor).first(static_cast<std::size_t>(site.n)));
  else
    for (int j = 0; j < site.n; ++j)
      out.reals(std::span(site.factor)
                    .subspan(static_cast<std::size_t>(j) * site.n + j,
                             static_cast<std::size_t>(site.n - j)));
  out.integer(state.historyCount);
  out.reals(state.bestHistory);
  out.reals(state.medianHistory);
  out.integer(static_cast<std::int64_t>(state.lastSiteStop));
  out.reals(site.scale);
  saveSurrogate(out);
}

// The surrogate's archive and the generation it is evaluating in rounds, if
// any (none without options.surrogate): the generation's points, normals,
// values and books, and the round being evaluated.
inline void ShapedStrategy::saveSurrogate(StateWriter& out) const {
  const auto& g = state.surrogate;
  out.integer(static_cast<std::int64_t>(g.fitnesses.size()));
  out.reals(g.points);
  out.reals(g.fitnesses);
  out.integer(g.pending ? 1 : 0);
  if (!g.pending) return;
  const std::size_t count = g.generation.size();
  out.integer(static_cast<std::int64_t>(count));
  out.reals(std::span(g.generation.points).first(g.generation.components()));
  out.reals(std::span(state.normals).first(g.generation.components()));
  out.reals(g.values);
  for (const char evaluated : g.evaluated) out.integer(evaluated);
  out.integer(g.roundSize);
  out.integer(static_cast<std::int64_t>(g.round.size()));
  for (const int i : g.round) out.integer(i);
}

// A site a run can hold: a spread and a mean within what a site reaches
// before TolUpSigma ends it (a spread of 1e3 box widths), with room to
// spare, so that its draws stay finite.
inline void ShapedStrategy::checkSite(const SiteDistribution& site,
                                      const RuntimeConfiguration& config) {
  const double reach = siteReach(config);
  for (int k = 0; k < config.dimension(); ++k) {
    if (!(site.spread(k) <= reach))
      refuseState("holds a step size and covariance wider than a site reaches");
    const double centre = config.lower(k) + config.width(k) / 2;
    if (!(std::abs(site.mean[static_cast<std::size_t>(k)] - centre) <= reach))
      refuseState("holds a site mean far outside the box");
    // The covariance path's rank-one term, c1 pathC pathCᵀ, is a part of
    // C: its spread too is within reach (the path of a run is), so that
    // the next update neither overflows nor carries the site past it.
    const double path = site.pathC[static_cast<std::size_t>(k)];
    if (!(site.sigma * site.scale[static_cast<std::size_t>(k)] * std::sqrt(site.c1) *
              std::abs(path) <=
          reach))
      refuseState("holds a covariance path wider than a site reaches");
  }
}

// The normals of a pending batch (of version 7 on; before, where its
// foragers were drawn, which then have them solved for). The draws never
// make a normal number beyond 100, nor a forager far beyond its site.
inline void ShapedStrategy::loadPending(StateReader& in, const RuntimeConfiguration& config,
                                        const Candidates& batch) {
  if (state.phase != ShapedState::Phase::foraging) return;
  if (state.surrogate.pending) return checkRound(config, batch);
  const int n = config.dimension();
  const int count = static_cast<int>(batch.size());
  if (in.version >= 7) return readNormals(in, count);
  const std::size_t planned = static_cast<std::size_t>(state.site.lambda) * n;
  state.normals.resize(planned);
  state.drawn.resize(planned);
  const std::span<double> drawn = std::span(state.drawn).first(batch.components());
  in.finites(drawn, "forager's drawn point");
  const double reach = 1e3 * siteReach(config);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const int k = static_cast<int>(i % static_cast<std::size_t>(n));
    if (!(std::abs(drawn[i] - config.lower(k) - config.width(k) / 2) <= reach))
      refuseState("holds a forager's drawn point far outside the box");
  }
  SiteDistribution& site = state.site;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const std::size_t k = i % static_cast<std::size_t>(n);
    state.normals[i] = (drawn[i] - site.mean[k]) / site.scale[k] / site.sigma;
  }
  site.whiten(state.normals.data(), count);
}

// The normal numbers count foragers were drawn with, none beyond 100 (as
// no draw makes one), and, for a full site, where they were drawn, made
// from them again. (A diagonal site keeps no drawn points: it makes them
// from the normals.)
inline void ShapedStrategy::readNormals(StateReader& in, int count) {
  SiteDistribution& site = state.site;
  const auto n = static_cast<std::size_t>(site.n);
  const std::size_t planned = static_cast<std::size_t>(site.lambda) * n;
  state.normals.resize(planned);
  const std::span<double> normals =
      std::span(state.normals).first(static_cast<std::size_t>(count) * n);
  in.finites(normals, "forager's normal number");
  for (const double z : normals)
    if (!(std::abs(z) <= 100)) refuseState("holds a forager's normal number beyond any drawn");
  if (site.diagonal) return;
  state.drawn.resize(planned);
  site.sample(state.normals.data(), count, state.drawn.data());
}

// A step-size path its updates can make: each adds sqrt(cSigma (2 -
// cSigma) muEff) times the better foragers' weighted mean of normal numbers
// (weights summing to 1, no normal beyond 100) to 1 - cSigma of the path,
// so no component, from 0, exceeds 100 sqrt((2 - cSigma) muEff / cSigma). A
// path beyond that (1 % spared for rounding) would overflow the site.
inline void ShapedStrategy::checkStepSizePath(const SiteDistribution& site) {
  const double c = site.cSigma, most = 1.01 * 100 * std::sqrt((2 - c) * site.muEff / c);
  for (const double p : site.pathSigma)
    if (!(std::abs(p) <= most)) refuseState("holds a step-size path longer than its updates make");
}

// A surrogate's round asked is the batch: one forager of the generation a
// candidate, in the round's order.
inline void ShapedStrategy::checkRound(const RuntimeConfiguration& config,
                                       const Candidates& batch) const {
  const auto& g = state.surrogate;
  const auto n = static_cast<std::size_t>(config.dimension());
  if (g.round.size() != batch.size()) refuseState("holds a surrogate round that is not its batch");
  for (std::size_t r = 0; r < batch.size(); ++r) {
    const double* forager = g.generation.point(static_cast<std::size_t>(g.round[r]));
    if (!std::equal(forager, forager + n, batch.point(r)))
      refuseState("holds a surrogate round that is not its batch");
  }
}

// The factor L of version 7 on: finite, its diagonal above 0, which makes
// L Lᵀ positive definite.
inline void ShapedStrategy::loadFactor(StateReader& in, SiteDistribution& site) {
  const auto n = static_cast<std::size_t>(site.n);
  std::fill(site.factor.begin(), site.factor.end(), 0.0);
  if (site.diagonal)  // of version 8 on
    in.finites(std::span(site.factor).first(n), "covariance factor");
  else
    for (std::size_t j = 0; j < n; ++j)
      in.finites(std::span(site.factor).subspan(j * n + j, n - j), "covariance factor");
  for (std::size_t k = 0; k < n; ++k)
    if (!(site.factorAt(static_cast<int>(k), static_cast<int>(k)) > 0))
      refuseState("holds a covariance factor whose diagonal is not positive");
  site.refreshVariances();
}

// C of versions 1 to 6, factorised: variances above 0 that bound the
// covariances. (The lower triangle is C, the rules keeping no other: a
// covariance's element is at most the root of its two variances' product,
// and rounding keeps a learnt one far inside the slack allowed here.)
inline void ShapedStrategy::loadCovariance(StateReader& in, SiteDistribution& site) {
  const auto n = static_cast<std::size_t>(site.n);
  std::vector<double>& c = site.dense;
  c.resize(n * n);
  in.finites(c, "covariance");
  if (in.version == 1) in.skip(n * n + n);  // the decomposition's axes and scales
  if (in.version <= 4) toBoxUnits(site, c);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(c[i * n + i] > 0)) refuseState("holds a covariance whose diagonal is not positive");
    for (std::size_t j = 0; j < i; ++j)
      if (!(std::abs(c[i * n + j]) <= (1 + 1e-6) * std::sqrt(c[i * n + i] * c[j * n + j])))
        refuseState("holds a covariance element larger than its variances allow");
  }
  site.setCovariance(c.data());
  for (const double element : site.factor)
    if (!std::isfinite(element)) refuseState("holds a covariance that cannot be factorised");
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
  const bool diagonal = Rules::diagonalCovariance(n, config);
  const std::size_t matrix = in.version >= 8 && diagonal ? size
                             : in.version >= 7           ? size * (size + 1) / 2
                                                         : size * size;
  in.require(2 + size + 2 + 3 * size + matrix + 1 + 2 * history +
             (in.version == 1 ? 1 + size * size + size : 0));
  // A state before version 8 holds a full C, which a diagonal site (an
  // automatic one, of more than fullCovarianceUpTo components) loads as
  // such and keeps the variances of.
  site.configure(n, lambda, diagonal && in.version >= 8);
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
  checkStepSizePath(site);
  in.finites(site.pathC, "covariance path");
  if (in.version >= 7)
    loadFactor(in, site);
  else
    loadCovariance(in, site);
  if (diagonal && !site.diagonal) {
    const std::vector<double> variances = site.variances;
    site.configure(n, lambda, true);
    for (std::size_t k = 0; k < size; ++k) site.factor[k] = std::sqrt(variances[k]);
    site.refreshVariances();
  }
  checkSite(site, config);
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
  if (in.version >= 9) loadSurrogate(in, config);
}

// The surrogate's archive (points of the box, in widths from its lower
// corner; finite fitnesses) and its pending generation: foragers with
// normals no draw exceeds, each evaluated or not, and a round of distinct
// foragers not yet evaluated.
inline void ShapedStrategy::loadSurrogate(StateReader& in, const RuntimeConfiguration& config) {
  auto& g = state.surrogate;
  const int n = config.dimension();
  const auto size = static_cast<std::size_t>(n);
  const bool on = config.options().surrogate;
  const auto archived = static_cast<std::size_t>(in.integer(
      "surrogate archive", 0, on ? static_cast<std::int64_t>(surrogateArchiveSize(n)) : 0));
  in.require(archived * (size + 1));
  g.points.resize(archived * size);
  g.fitnesses.resize(archived);
  in.finites(g.points, "surrogate point");
  for (const double u : g.points)
    if (!(u >= -1 && u <= 2)) refuseState("holds a surrogate point far outside the box");
  in.finites(g.fitnesses, "surrogate fitness");
  g.pending = in.integer("surrogate's pending generation", 0, on ? 1 : 0) == 1;
  if (!g.pending) return;
  if (state.phase != ShapedState::Phase::foraging)
    refuseState("holds a surrogate round while scouting");
  const int lambda = state.site.lambda;
  const auto count = static_cast<std::size_t>(in.integer("surrogate generation", 1, lambda));
  in.require(2 * count * size + 2 * count + 2);
  g.generation.dimension = n;
  g.generation.start(lambda);
  double* foragers = g.generation.add(0, count);
  for (std::size_t i = 0; i < count; ++i)
    readPoint(in, config, foragers + i * size, "a surrogate forager");
  readNormals(in, static_cast<int>(count));
  g.values.resize(count);
  in.reals(g.values);
  g.evaluated.resize(count);
  g.evaluatedCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    g.evaluated[i] = static_cast<char>(in.integer("surrogate evaluated", 0, 1));
    g.evaluatedCount += g.evaluated[i];
    // A fitness is never NaN, and one not yet evaluated is 0.
    if (g.evaluated[i] ? std::isnan(g.values[i]) : g.values[i] != 0)
      refuseState("holds a surrogate forager's fitness that is not its own");
  }
  const auto left = static_cast<std::int64_t>(count) - g.evaluatedCount;
  if (left == 0) refuseState("holds a surrogate generation with every forager evaluated");
  g.roundSize = static_cast<int>(in.integer("surrogate round size", 1, left));
  g.round.resize(static_cast<std::size_t>(in.integer("surrogate round's length", 0, g.roundSize)));
  in.require(g.round.size());
  std::vector<char> taken(count, 0);
  for (int& i : g.round) {
    i = static_cast<int>(
        in.integer("surrogate round's forager", 0, static_cast<std::int64_t>(count) - 1));
    if (g.evaluated[static_cast<std::size_t>(i)] || taken[static_cast<std::size_t>(i)])
      refuseState("holds a surrogate round of a forager evaluated or twice");
    taken[static_cast<std::size_t>(i)] = 1;
  }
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
