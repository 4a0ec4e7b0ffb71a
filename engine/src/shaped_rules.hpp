// The shaped strategy, the default: sites whose patches learn their shape.
//
// In the field's words this is a restarted active covariance-matrix
// adaptation evolution strategy: a site is one run of it between restarts,
// its patch the search distribution N(mean, sigma^2 C) (SiteDistribution,
// whose members carry the field's names), its foragers a generation's
// population of lambda, a stop criterion of the site a restart's trigger,
// and the scouts the candidate start points of the next run. The colony's
// words stay because the table of sites, the scouts and the restarts are the
// colony's, shared with the other strategies.
//
// One site forages at a time. Its patch is a search distribution (see
// site_distribution.hpp) that learns from its ranked foragers the direction
// and the scale of the valley it is in, so it follows rotated and
// ill-conditioned valleys as easily as axis-aligned ones. A generation is
// one batch: lambda foragers drawn from the site's distribution. A forager
// outside the box is evaluated where it is clipped to the box, but the site
// learns from where it was drawn, so that the box does not bend what the
// site learns; of foragers with equal values, the one clipped less ranks
// first, so that a site is not drawn out of the box by clipped ties.
//
// A site is abandoned when one of its stop criteria holds (SiteStop, each a
// named predicate): its step size has collapsed or no longer moves the mean,
// its distribution has degenerated, its best values have stopped changing
// (sooner for a site behind the table's best, which refining cannot make the
// result), or its recent values are no better than older ones. Its best bee
// then joins the table of sites (the worst leaves when it is better), and
// scouts go out: scoutCount random points over the whole box, and three times
// as many line scouts, each the table's best bee with one component, chosen at
// random, changed: for the first two thirds drawn anew over its whole range,
// for the last third taken from another site of the table, chosen at random (a
// crossing of the two). The next site starts at the best scout if that beats
// the table's best, and otherwise at the best random scout: a line scout no
// better than the best most likely lies in a basin the table knows. The lines
// through the best are a large share of a low-dimensional box and the way
// across a separable landscape; where the landscape is separable, each site's
// components are the bottoms of their own basins, and a crossing puts together
// the best of them. Line scouts cost a few evaluations a restart in any
// dimension. The next site's size follows the BIPOP restart schedule (Hansen
// 2009, "Benchmarking a BI-population CMA-ES on the BBOB-2009 function
// testbed"): alternately a large colony of foragers, twice as many each time
// (which smooths a rugged landscape with global structure), and a small one
// with a smaller patch (which finds narrow basins), whichever has spent less of
// the budget so far. A site that ends on a plateau (its best value the same,
// generation after generation) sends the next large colony two doublings
// further: plateaus, like a rugged landscape, are crossed by numbers.
// The first site starts from the best of the first population.
//
// Every random choice is drawn on the calling thread in a fixed order, from
// the run's draw source: uniforms, and normals made from its bits by the
// ziggurat method (normal_numbers.hpp), two normals from 64 bits of the run's
// generator (one from a uniform of any other source) but rarely.
#ifndef ORVANTA_SHAPED_RULES_HPP
#define ORVANTA_SHAPED_RULES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <orvanta/batch.hpp>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <orvanta/draw.hpp>
#include <orvanta/options.hpp>
#include <span>
#include <vector>

#include "box_clipping.hpp"
#include "integer_margin.hpp"
#include "normal_numbers.hpp"
#include "ranking.hpp"
#include "site_distribution.hpp"
#include "surrogate_model.hpp"

namespace orvanta::detail {

// What the shaped strategy keeps between batches; a saved run holds all of it.
struct ShapedState {
  enum class Phase : std::int64_t { foraging, scouting };

  Phase phase = Phase::foraging;
  SiteDistribution site;
  std::vector<double> drawn;  // the planned foragers where they were drawn, lambda × n
  // and the standard normal numbers they were drawn with, lambda × n
  std::vector<double> normals;
  double siteStepSize = 0;  // the site's initial sigma
  double siteBest = 0;      // the site's best fitness so far
  std::vector<double> siteBestPoint;
  // The site's generation-best and generation-median fitness, a ring of the
  // last historyLength generations.
  std::vector<double> bestHistory, medianHistory;
  std::int64_t historyCount = 0;
  // The restart schedule.
  // Working storage of the rules, reused from batch to batch; not saved.
  struct Scratch {
    std::vector<KeyedEntry> ranks, rankBuffer;
    std::vector<double> clipped, penalised;
    // The oldest and the newest fifth of each ring, sorted, for the
    // stagnation test's medians; they slide as the rings turn, and are
    // rebuilt from the rings when they are not those of historyCount.
    struct Fifths {
      std::vector<double> oldest, newest;
    } bestFifths, medianFifths;
    std::int64_t fifthsAt = -1;
    std::vector<int> order;
    std::vector<int> far;  // the components in which the site's mean is outside the box
    // Whether clipped and penalised hold the batch's clipping already: a
    // diagonal site measures it as it plans, while each forager is in the
    // cache (never saved: a loaded batch is measured when it is ranked).
    bool clippingMeasured = false;
    std::vector<char> integral;
    std::vector<const double*> ranked, rankedNormals;
  } scratch;
  std::int64_t largeRestarts = 0;                 // large sites started after the first
  std::int64_t largeBudget = 0, smallBudget = 0;  // evaluations each regime has spent
  bool siteIsLarge = true;
  SiteStop lastSiteStop = SiteStop::none;  // what ended the last site abandoned
  // With options.surrogate (shaped_surrogate.hpp): the points evaluated, in
  // widths from the box's lower corner, the newest last, and their
  // fitnesses; and the generation being evaluated in rounds, the model's
  // best foragers first. The model is fitted again from these when it is
  // needed, so a saved state keeps them and no model.
  struct Surrogate {
    std::vector<double> points, fitnesses;
    bool pending = false;  // a generation is being evaluated in rounds
    Candidates generation;
    std::vector<double> values;  // its fitnesses: evaluated, or the model's
    std::vector<char> evaluated;
    std::vector<int> round;  // the generation's foragers the round evaluates
    int roundSize = 0, evaluatedCount = 0;
    // Scratch, made again from the above: the model the round was planned
    // by, whether it was fitted (a loaded run fits it again) and whether it
    // could be.
    bool fitted = false, modelled = false;
    QuadraticModel model, holdout;
    std::vector<int> order;
    std::vector<double> predicted;  // the round's model at each forager
    std::vector<double> scratchPoint, heldPredicted, whitened, distances, fitPoints, fitValues;
    std::vector<std::size_t> nearest;
  } surrogate;
};

// Draw is the run's Generator, or a scripted source in tests: a call gives a
// uniform number in [0, 1), below(n) a whole number in [0, n).
template <class Colony, class Draw = Generator>
class ShapedRules {
 public:
  using Configuration = typename Colony::Configuration;
  using BeeType = typename Colony::BeeType;

  ShapedRules(Colony& colony, Configuration& config, Draw& draw, ShapedState& state)
      : colony(colony), config(config), draw(draw), s(state), n(config.dimension()) {}

  // The first site, at the best bee of the first population.
  void startFirstSite();
  void plan(Candidates& batch);
  void accept(const Candidates& batch, std::span<const double> fitnesses);

  // Line scouts sent out for each new site, besides the colony's random
  // ones: twice as many as those draw their component anew, and then as
  // many as those cross.
  int drawnLineScoutCount() const { return 2 * colony.size(); }
  int lineScoutCount() const { return 3 * colony.size(); }
  // Foragers a default site sends: 4 + 3 ln n.
  static int defaultForagers(int n) { return 4 + static_cast<int>(3 * std::log(n)); }
  // Foragers of the first site and of the schedule's base: options.populationSize,
  // if given.
  static int firstForagers(int n, const Configuration& config) {
    const int given = config.options().populationSize;
    return given > 0 ? given : defaultForagers(n);
  }
  // Whether a site's C is diagonal: as options.covariance says, automatic
  // being diagonal above fullCovarianceUpTo components.
  static bool diagonalCovariance(int n, const Configuration& config) {
    const Covariance model = config.options().covariance;
    return model == Covariance::diagonal ||
           (model == Covariance::automatic && n > fullCovarianceUpTo);
  }
  // Generations of history the stagnation test looks back over.
  static int historyLength(int n, int lambda) { return 120 + (30 * n + lambda - 1) / lambda; }
  // Generations whose best values must agree for the site to count as flat:
  // ten, and but for a probe (a small site behind the table's best) the
  // generations its distribution takes to learn its shape.
  static int flatLength(int n, int lambda, bool probe) {
    return 10 + (probe ? 0 : (30 * n + lambda - 1) / lambda);
  }

  // The first criterion that ends the site after a generation with these
  // best and worst values, or SiteStop::none.
  SiteStop siteStop(double generationBest, double generationWorst) const;
  // The criteria, each alone.
  bool noEffectCoord() const;
  bool tolX() const;
  bool noEffectAxis() const;
  bool conditionCov() const;
  bool tolUpSigma() const;
  bool tolFlatFitness(double generationBest, double generationWorst) const;
  bool tolStagnation() const;
  // Whether the site just ended sat on a plateau, which the restart
  // schedule answers with a larger colony.
  bool endedOnPlateau() const;

 private:
  void planForagers(Candidates& batch);
  void planScouts(Candidates& batch);
  void acceptForagers(const Candidates& batch, std::span<const double> fitnesses);
  void noteSiteBest(const Candidates& batch, std::span<const double> fitnesses);
  void learnFrom(const Candidates& batch, std::span<const double> fitnesses);
  void planSurrogateRound(Candidates& batch);
  void acceptSurrogateRound(const Candidates& batch, std::span<const double> fitnesses);
  void remember(const double* point, double fitness);
  bool heldOutTauAtLeast(double tau);
  void predictGeneration();
  bool fitModel(QuadraticModel& model, std::size_t leaveOut);
  double modelAt(const QuadraticModel& model, const double* point);
  void whitenArchive();
  void acceptScouts(const Candidates& batch, std::span<const double> fitnesses);
  void startSite(const double* point, int lambda, double stepSize,
                 const double* deviations = nullptr);
  void record(double best, double median);
  void slideFifths(ShapedState::Scratch::Fifths& fifths, const std::vector<double>& ring,
                   double value) const;
  void rebuildFifths(ShapedState::Scratch::Fifths& fifths, const std::vector<double>& ring) const;
  double spread(int k) const { return s.site.spread(k); }
  // The first of the best of the first count values (never NaN: a NaN value
  // comes as -infinity).
  static int bestOfFirst(std::span<const double> fitnesses, int count) {
    return static_cast<int>(std::max_element(fitnesses.begin(), fitnesses.begin() + count) -
                            fitnesses.begin());
  }
  void abandonSite();
  void keepIntegersMoving();
  void leaveIntegersOutOfPath();
  double marginAlpha() const { return 1 / (static_cast<double>(n) * s.site.lambda); }
  void measureClipping(const Candidates& batch);
  // Lists in far the components in which the site's mean lies outside the
  // box, in their order; returns how many.
  int markFar();
  void rankByPenalisedFitness(const Candidates& batch, std::span<const double> fitnesses);

  Colony& colony;
  Configuration& config;
  Draw& draw;
  ShapedState& s;
  int n;
  // Scratch, kept in the state so that it is allocated once per run.
  std::vector<double>& normals = s.normals;
  std::vector<int>& order = s.scratch.order;
  std::vector<double>& clipped = s.scratch.clipped;
  std::vector<double>& penalised = s.scratch.penalised;
  std::vector<int>& far = s.scratch.far;
  std::vector<KeyedEntry>& ranks = s.scratch.ranks;
  std::vector<KeyedEntry>& rankBuffer = s.scratch.rankBuffer;
  std::vector<const double*>& ranked = s.scratch.ranked;
  std::vector<const double*>& rankedNormals = s.scratch.rankedNormals;
};

// The first site is centred on options.start, if given, else on the best
// scout; its step is options.initialStep's, if given.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::startFirstSite() {
  s.largeRestarts = s.largeBudget = s.smallBudget = 0;
  s.siteIsLarge = true;
  const Options& o = config.options();
  // The first population, for a surrogate's model.
  for (int i = 0; o.surrogate && i < colony.size(); ++i)
    remember(colony.beeAt(i).getPoint().data(), colony.beeAt(i).getFitness());
  const double* centre = o.start.empty() ? colony.best().getPoint().data() : o.start.data();
  if (o.initialStep.size() <= 1) {
    startSite(centre, firstForagers(n, config),
              o.initialStep.empty() ? o.initialPatchSize : o.initialStep[0]);
    return;
  }
  // A step per component: sigma the largest as a fraction of its width,
  // and each component's deviation its ratio to it.
  std::vector<double> ratios(static_cast<std::size_t>(n));
  double sigma = 0;
  for (int k = 0; k < n; ++k)
    sigma = std::max(sigma, ratios[k] = o.initialStep[k] / config.width(k));
  for (double& ratio : ratios) ratio /= sigma;
  startSite(centre, firstForagers(n, config), sigma, ratios.data());
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::startSite(const double* point, int lambda, double stepSize,
                                          const double* deviations) {
  s.site.configure(n, std::max(lambda, 2), diagonalCovariance(n, config));
  std::vector<double> widths(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) widths[k] = config.width(k);
  s.site.start(point, widths.data(), stepSize, deviations);
  s.siteStepSize = stepSize;
  s.siteBest = -std::numeric_limits<double>::infinity();
  s.siteBestPoint.assign(point, point + n);
  const auto history = static_cast<std::size_t>(historyLength(n, s.site.lambda));
  s.bestHistory.assign(history, 0.0);
  s.medianHistory.assign(history, 0.0);
  s.historyCount = 0;
  s.scratch.fifthsAt = -1;
  s.phase = ShapedState::Phase::foraging;
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::plan(Candidates& batch) {
  batch.start(config.remainingBudget());
  if (s.phase == ShapedState::Phase::scouting)
    planScouts(batch);
  else if (config.options().surrogate)
    planSurrogateRound(batch);
  else
    planForagers(batch);
}

// The random scouts first, then the line scouts, which belong to no site
// either: for each, the component to change, and then its new value or the
// site below the best (0 the worst) whose component it takes. A table of one
// site has no other to cross with: all its line scouts draw.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::planScouts(Candidates& batch) {
  for (int i = 0; i < colony.size() && !batch.full(); ++i) {
    double* point = batch.add(Candidates::randomScout);
    for (int k = 0; k < n; ++k)
      point[k] = BeeType::scoutComponent(config.lower(k), config.upper(k), draw);
  }
  const auto& best = colony.best().getPoint();
  const int others = colony.size() - 1;
  for (int i = 0; i < lineScoutCount() && !batch.full(); ++i) {
    double* point = batch.add(Candidates::randomScout);
    std::copy(best.begin(), best.end(), point);
    const int k = draw.below(n);
    if (i < drawnLineScoutCount() || others == 0)
      point[k] = BeeType::scoutComponent(config.lower(k), config.upper(k), draw);
    else
      point[k] = colony.beeAt(draw.below(others)).getPoint()[k];
  }
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::planForagers(Candidates& batch) {
  const int count = static_cast<int>(std::min<std::int64_t>(s.site.lambda, batch.space()));
  // n numbers a forager, one forager after the other.
  normals.resize(static_cast<std::size_t>(count) * n);
  double* points = batch.add(0, static_cast<std::size_t>(count));
  // A diagonal site, whose foragers cost O(n) each, draws the normals of one
  // forager, or two when n is odd, and makes them into points while they
  // are still in the cache. The numbers are the same: drawn in pairs, in
  // the generator's order, by groups of an even count but for the last.
  // Where the ranking will weigh clipping, it measures it there too. It
  // keeps a group's drawn points only: it learns from the normals, which
  // make them again.
  const int group = !s.site.diagonal ? count : n % 2 == 0 ? 1 : 2;
  s.drawn.resize(static_cast<std::size_t>(s.site.diagonal ? group : s.site.lambda) * n);
  s.scratch.clippingMeasured = s.site.diagonal && markFar() > 0;
  clipped.resize(static_cast<std::size_t>(count));
  penalised.resize(static_cast<std::size_t>(count));
  for (int f = 0; f < count; f += group) {
    const int members = std::min(group, count - f);
    const std::size_t at = static_cast<std::size_t>(f) * n;
    Ziggurat::table().fill(normals.data() + at, static_cast<std::size_t>(members) * n, draw);
    double* drawn = s.drawn.data() + (s.site.diagonal ? 0 : at);
    s.site.sampleClipped(normals.data() + at, members, drawn, points + at, config.limitLowers(),
                         config.limitUppers());
    if (s.scratch.clippingMeasured)
      clippingsOf(drawn, points + at, config.widthValues(), far.data(),
                  static_cast<int>(far.size()), n, members, clipped.data() + f,
                  penalised.data() + f);
  }
}

template <class Colony, class Draw>
int ShapedRules<Colony, Draw>::markFar() {
  far.reserve(static_cast<std::size_t>(n));
  far.clear();
  for (int k = 0; k < n; ++k)
    if (s.site.mean[k] < config.limitLower(k) || s.site.mean[k] > config.limitUpper(k))
      far.push_back(k);
  return static_cast<int>(far.size());
}

// How far each forager was clipped, in widths, squared, into clipped; and
// in the far components only, into penalised, until the penalty is weighed.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::measureClipping(const Candidates& batch) {
  const auto count = batch.size();
  clipped.resize(count);
  penalised.resize(count);
  if (!s.site.diagonal)
    return clippingsOf(s.drawn.data(), batch.point(0), config.widthValues(), far.data(),
                       static_cast<int>(far.size()), n, static_cast<int>(count), clipped.data(),
                       penalised.data());
  // A diagonal site keeps no drawn points: each is made again from its
  // normals, as it was drawn.
  s.drawn.resize(std::max(s.drawn.size(), static_cast<std::size_t>(n)));
  for (std::size_t f = 0; f < count; ++f) {
    s.site.sample(s.normals.data() + f * n, 1, s.drawn.data());
    clippingsOf(s.drawn.data(), batch.point(f), config.widthValues(), far.data(),
                static_cast<int>(far.size()), n, 1, clipped.data() + f, penalised.data() + f);
  }
}

// Ranks the foragers by fitness, less a penalty for clipping in the
// components where the site's mean lies outside the box: its weight makes a
// clip of one standard deviation in all of those components together cost
// about the spread of the generation's middle half of values, which draws
// the site back in. Shared out over the components so, the penalty never
// outweighs the values however many components lie beyond a bound, and a
// site whose optimum is a corner of the box keeps its speed as it reaches
// one face after another. Ties go to the forager clipped less.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::rankByPenalisedFitness(const Candidates& batch,
                                                       std::span<const double> fitnesses) {
  const int count = static_cast<int>(batch.size());
  order.resize(static_cast<std::size_t>(count));
  // The components in which the mean has left the box: only there is
  // clipping penalised. Inside the box, and against a bound that is the
  // optimum's, clipped foragers rank by their values alone.
  const int farCount = markFar();
  const bool measuredAtPlan = s.scratch.clippingMeasured;
  s.scratch.clippingMeasured = false;
  if (farCount == 0) {
    // Best value first, by integer keys; then each run of equal values (a
    // plateau, or foragers clipped to one point) re-ranked by how far each
    // was clipped. The sorts are stable, so that last ties go to the order
    // drawn.
    ranks.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ranks[i] = {descendingKey(fitnesses[i]), i};
    sortStably(ranks.data(), ranks.size(), rankBuffer);
    bool measured = false;
    for (int start = 0; start + 1 < count; ++start) {
      if (ranks[start + 1].key != ranks[start].key) continue;
      if (!measured) measureClipping(batch);
      measured = true;
      int end = start + 2;
      while (end < count && ranks[end].key == ranks[start].key) ++end;
      for (int i = start; i < end; ++i) ranks[i].key = ascendingKey(clipped[ranks[i].index]);
      sortStably(ranks.data() + start, static_cast<std::size_t>(end - start), rankBuffer);
      start = end - 1;
    }
    for (int i = 0; i < count; ++i) order[i] = ranks[i].index;
    return;
  }
  // Each ranking is a total order, ties going at last to the order drawn, so
  // that std::sort (which, unlike a stable sort, needs no buffer) gives one
  // answer whatever order it starts from.
  if (!measuredAtPlan) measureClipping(batch);
  std::iota(order.begin(), order.end(), 0);
  // The penalty's weight needs the spread of the values' middle half.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return fitnesses[a] != fitnesses[b] ? fitnesses[a] > fitnesses[b] : a < b;
  });
  const double spread = fitnesses[order[count / 4]] - fitnesses[order[(3 * count) / 4]];
  double variance = 0;
  for (int k = 0; k < n; ++k) variance += s.site.variance(k);
  variance *= s.site.sigma * s.site.sigma / n;
  const double weight = std::isfinite(spread) && variance > 0 ? spread / variance / farCount : 0;
  for (int i = 0; i < count; ++i) penalised[i] = fitnesses[i] - weight * penalised[i];
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (penalised[a] != penalised[b]) return penalised[a] > penalised[b];
    if (clipped[a] != clipped[b]) return clipped[a] < clipped[b];
    return fitnesses[a] != fitnesses[b] ? fitnesses[a] > fitnesses[b] : a < b;
  });
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::accept(const Candidates& batch, std::span<const double> fitnesses) {
  (s.siteIsLarge ? s.largeBudget : s.smallBudget) += static_cast<std::int64_t>(batch.size());
  if (s.phase == ShapedState::Phase::scouting) {
    if (config.options().surrogate)
      for (std::size_t i = 0; i < batch.size(); ++i) remember(batch.point(i), fitnesses[i]);
    acceptScouts(batch, fitnesses);
  } else if (s.surrogate.pending)
    acceptSurrogateRound(batch, fitnesses);
  else
    acceptForagers(batch, fitnesses);
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::acceptForagers(const Candidates& batch,
                                               std::span<const double> fitnesses) {
  noteSiteBest(batch, fitnesses);
  learnFrom(batch, fitnesses);
}

// The site's best from evaluated foragers.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::noteSiteBest(const Candidates& batch,
                                             std::span<const double> fitnesses) {
  const int bestForager = bestOfFirst(fitnesses, static_cast<int>(batch.size()));
  if (fitnesses[bestForager] > s.siteBest) {
    s.siteBest = fitnesses[bestForager];
    const double* best = batch.point(static_cast<std::size_t>(bestForager));
    std::copy(best, best + n, s.siteBestPoint.begin());
  }
}

// The generation's ranking, the site's update and its stops, from the
// foragers' fitnesses (evaluated, or a trusted model's).
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::learnFrom(const Candidates& batch,
                                          std::span<const double> fitnesses) {
  const int count = static_cast<int>(batch.size());
  const int bestForager = bestOfFirst(fitnesses, count);
  rankByPenalisedFitness(batch, fitnesses);
  // A batch the budget cut short ends the run: nothing more to learn.
  if (count < s.site.lambda) return;
  // A diagonal site learns from the normals alone (it keeps no drawn points).
  ranked.resize(s.site.diagonal ? 0 : static_cast<std::size_t>(count));
  rankedNormals.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!s.site.diagonal) ranked[i] = s.drawn.data() + static_cast<std::size_t>(order[i]) * n;
    rankedNormals[i] = s.normals.data() + static_cast<std::size_t>(order[i]) * n;
  }
  leaveIntegersOutOfPath();
  s.site.learn(ranked, rankedNormals);
  const double best = fitnesses[bestForager];
  const double worst = *std::min_element(fitnesses.begin(), fitnesses.end());
  // A flat generation: most foragers tie with the best; widen the patch to
  // see past the plateau.
  if (best == fitnesses[order[std::min(count - 1, (7 * count + 9) / 10)]])
    s.site.sigma *= std::exp(0.2 + s.site.cSigma / s.site.dSigma);
  keepIntegersMoving();
  record(best, fitnesses[order[count / 2]]);
  const SiteStop stop = siteStop(best, worst);
  if (stop != SiteStop::none) {
    s.lastSiteStop = stop;
    abandonSite();
  }
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::record(double best, double median) {
  const auto length = static_cast<std::int64_t>(s.bestHistory.size());
  const bool slide = s.scratch.fifthsAt == s.historyCount && s.historyCount >= length;
  if (slide) {
    slideFifths(s.scratch.bestFifths, s.bestHistory, best);
    slideFifths(s.scratch.medianFifths, s.medianHistory, median);
  }
  s.bestHistory[static_cast<std::size_t>(s.historyCount % length)] = best;
  s.medianHistory[static_cast<std::size_t>(s.historyCount % length)] = median;
  ++s.historyCount;
  if (slide) s.scratch.fifthsAt = s.historyCount;
}

// One generation on, before value is written over the ring's oldest: the
// oldest fifth loses that one and gains the one after it, the newest fifth
// gains value and loses its oldest.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::slideFifths(ShapedState::Scratch::Fifths& fifths,
                                            const std::vector<double>& ring, double value) const {
  const auto length = static_cast<std::int64_t>(ring.size());
  const std::int64_t h = s.historyCount, fifth = length / 5;
  const auto at = [&](std::int64_t g) { return ring[static_cast<std::size_t>(g % length)]; };
  const auto erase = [](std::vector<double>& sorted, double v) {
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), v));
  };
  const auto insert = [](std::vector<double>& sorted, double v) {
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v);
  };
  erase(fifths.oldest, at(h - length));
  insert(fifths.oldest, at(h - length + fifth));
  erase(fifths.newest, at(h - fifth));
  insert(fifths.newest, value);
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::rebuildFifths(ShapedState::Scratch::Fifths& fifths,
                                              const std::vector<double>& ring) const {
  const auto length = static_cast<std::int64_t>(ring.size());
  const std::int64_t h = s.historyCount, fifth = length / 5;
  const auto fill = [&](std::vector<double>& sorted, std::int64_t from) {
    sorted.clear();
    for (std::int64_t g = from; g < from + fifth; ++g)
      sorted.push_back(ring[static_cast<std::size_t>(g % length)]);
    std::sort(sorted.begin(), sorted.end());
  };
  fill(fifths.oldest, h - length);
  fill(fifths.newest, h - fifth);
}

template <class Colony, class Draw>
SiteStop ShapedRules<Colony, Draw>::siteStop(double generationBest, double generationWorst) const {
  if (noEffectCoord()) return SiteStop::noEffectCoord;
  if (tolX()) return SiteStop::tolX;
  if (noEffectAxis()) return SiteStop::noEffectAxis;
  if (conditionCov()) return SiteStop::conditionCov;
  if (tolUpSigma()) return SiteStop::tolUpSigma;
  if (tolFlatFitness(generationBest, generationWorst)) return SiteStop::tolFlatFitness;
  if (tolStagnation()) return SiteStop::tolStagnation;
  return SiteStop::none;
}

// The patch no longer moves the mean along some component.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::noEffectCoord() const {
  for (int k = 0; k < n; ++k)
    if (s.site.mean[k] + 0.2 * spread(k) == s.site.mean[k]) return true;
  return false;
}

// The patch no longer spans a meaningful distance in any component.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::tolX() const {
  for (int k = 0; k < n; ++k)
    if (spread(k) > 1e-15 * config.width(k)) return false;
  return true;
}

// The patch no longer moves the mean along one of the factor's axes (L's
// columns, a different one each generation).
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::noEffectAxis() const {
  const SiteDistribution& d = s.site;
  const int axis = static_cast<int>(d.generations % n);
  for (int k = axis; k < n; ++k)
    if (d.mean[k] + 0.1 * d.sigma * d.scale[k] * d.factorAt(k, axis) != d.mean[k]) return false;
  return true;
}

template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::conditionCov() const {
  return s.site.conditionNumber() > 1e14;
}

// Far wider than the box: the site has lost its hold.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::tolUpSigma() const {
  double widest = 0, widestBox = 0;
  for (int k = 0; k < n; ++k) {
    widest = std::max(widest, spread(k));
    widestBox = std::max(widestBox, config.width(k));
  }
  return widest > 1e3 * widestBox;
}

// Flat: the recent generation-best values and this generation agree, to
// a relative 1e-12 while the site holds the best value known. A site behind
// the table's best cannot better the result by refining, so for it a
// fraction of how far behind it is will do: at that rate it would need more
// windows to draw level than it may have. A small site, a quick local
// probe, may have ten windows of ten generations: the rest of a full
// window, the time a distribution takes to learn its shape, is given only
// to a site that may still win. A large site may have as many windows as
// the budget left allows, since large sites are the schedule's means for
// long, steady descents (a curved valley in many dimensions takes
// thousands of generations).
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::tolFlatFitness(double generationBest,
                                               double generationWorst) const {
  const SiteDistribution& d = s.site;
  const auto length = static_cast<std::int64_t>(s.bestHistory.size());
  const double behind = colony.best().getFitness() - s.siteBest;
  const std::int64_t flat = flatLength(n, d.lambda, !s.siteIsLarge && behind > 0);
  if (s.historyCount < flat) return false;
  double high = generationBest, low = generationBest;
  for (std::int64_t g = s.historyCount - flat; g < s.historyCount; ++g) {
    const double value = s.bestHistory[static_cast<std::size_t>(g % length)];
    high = std::max(high, value);
    low = std::min(low, value);
  }
  double windows = 10;
  if (s.siteIsLarge)
    windows = std::max(windows, static_cast<double>(config.remainingBudget()) /
                                    (static_cast<double>(d.lambda) * static_cast<double>(flat)));
  const double tolerance =
      std::max(1e-12 * std::fabs(generationBest), behind > 0 ? behind / windows : 0.0);
  return high - low < tolerance && generationBest - generationWorst < tolerance;
}

// Stagnation: over the whole history, the newest fifth of the best and the
// median values is no better than the oldest fifth.
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::tolStagnation() const {
  if (s.historyCount < static_cast<std::int64_t>(s.bestHistory.size())) return false;
  ShapedState::Scratch& scratch = s.scratch;
  if (scratch.fifthsAt != s.historyCount) {
    rebuildFifths(scratch.bestFifths, s.bestHistory);
    rebuildFifths(scratch.medianFifths, s.medianHistory);
    scratch.fifthsAt = s.historyCount;
  }
  const auto median = [](const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; };
  return median(scratch.bestFifths.newest) <= median(scratch.bestFifths.oldest) &&
         median(scratch.medianFifths.newest) <= median(scratch.medianFifths.oldest);
}

// The margin on every integer component (integer_margin.hpp), with the
// published alpha, 1 / (n lambda). First each one's variance moves into its
// scale, so that C stays well conditioned while selection shrinks a settled
// value's variance and the margin widens it back; and its covariances with
// the others are dropped: rounding leaves the values next to no trace of
// how an integer component goes with the rest, and what C would learn there
// is noise that slows the continuous components (on a mixed ellipsoid of 20
// components, half of them integers, 28,600 evaluations to 1e-8 against
// 34,200 keeping them, measured before the step size left the integers out
// of its path).
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::keepIntegersMoving() {
  if constexpr (requires { config.hasIntegers(); }) {
    if (!config.hasIntegers()) return;
    std::vector<char>& integral = s.scratch.integral;
    integral.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
      if ((integral[k] = config.integral(k))) moveVarianceToScale(s.site, k);
    s.site.decorrelate(integral);
    const double alpha = marginAlpha();
    for (int k = 0; k < n; ++k)
      if (integral[k])
        applyIntegerMargin(s.site, k, config.lower(k) + 0.5, config.upper(k) - 0.5, alpha);
  }
}

// The step size follows the path in the continuous components alone, when
// there are any. Along an integer component the spread is the margin's once
// the value settles, not sigma's, and selection among the foragers that
// keep the value is blind to where in its cell each fell, while those that
// leave it rank far down: counted, such components read as the nearness
// of an optimum, and sigma shrinks before the continuous components have
// learnt their scales (on a mixed ellipsoid of 20 components, half of them
// integers, the median over 15 seeds to 1e-8 falls from 28,600 evaluations
// to 23,200).
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::leaveIntegersOutOfPath() {
  if constexpr (requires { config.hasIntegers(); }) {
    if (!config.hasIntegers()) return;
    s.site.outOfPath.assign(static_cast<std::size_t>(n), 0);
    int continuous = 0;
    for (int k = 0; k < n; ++k) continuous += !(s.site.outOfPath[k] = config.integral(k));
    if (continuous == 0) s.site.outOfPath.clear();  // all integers: the path is theirs
  }
}

// Whether the site just ended sat on a plateau: in at least half the
// generations of its last flat window (ten at least), its best value was
// exactly the one before's. A landscape of plateaus (a quantised objective)
// then holds the site at a step below their width, where selection among
// the foragers that tie is blind, and a larger colony, which smooths it,
// is what gets across: the next large site skips two doublings. A smooth
// landscape repeats a non-elitist generation's best next to never. (On the
// step ellipsoid, at 1000 n evaluations, the fraction of targets reached
// goes from 0.70 to 0.99 at n = 10 and from 0.21 to 0.97 at n = 20 with two
// skipped, 0.60 with one; on the other 23 functions of the suite it is the
// same to 0.02 in every group.) Not where some components are integers:
// there a settled integer ties the foragers that keep it, which the margin
// answers, and the ties say nothing of the objective (with the skip, mixed-
// integer Rastrigin of 20 components is solved at 10^4 n in 78 runs of 100,
// against 96).
template <class Colony, class Draw>
bool ShapedRules<Colony, Draw>::endedOnPlateau() const {
  if constexpr (requires { config.hasIntegers(); })
    if (config.hasIntegers()) return false;
  const auto length = static_cast<std::int64_t>(s.bestHistory.size());
  const std::int64_t window =
      std::min<std::int64_t>(s.historyCount, flatLength(n, s.site.lambda, false));
  if (window < 10) return false;
  std::int64_t repeats = 0;
  for (std::int64_t g = s.historyCount - window + 1; g < s.historyCount; ++g)
    repeats += s.bestHistory[static_cast<std::size_t>(g % length)] ==
               s.bestHistory[static_cast<std::size_t>((g - 1) % length)];
  return 2 * repeats >= window;
}

// The site's best bee joins the table when better than its worst site;
// then scouts go out for the next one.
template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::abandonSite() {
  colony.replaceWorstInTurn(
      1, [&](int) { return s.siteBest; },
      [&](int) {
        return BeeType(typename BeeType::Point(s.siteBestPoint.begin(), s.siteBestPoint.end()),
                       s.siteBest);
      },
      [](int) {});
  s.phase = ShapedState::Phase::scouting;
}

template <class Colony, class Draw>
void ShapedRules<Colony, Draw>::acceptScouts(const Candidates& batch,
                                             std::span<const double> fitnesses) {
  // The next site's start: the best scout if it beats the table's best,
  // otherwise the best of the random scouts, which come first.
  const int count = static_cast<int>(batch.size());
  int best = bestOfFirst(fitnesses, count);
  if (!(fitnesses[best] > colony.best().getFitness()))
    best = bestOfFirst(fitnesses, std::min(count, colony.size()));
  // The regime that has spent less goes next; the first restart is large.
  const int byDefault = firstForagers(n, config);
  const double stepSize = config.options().initialPatchSize;
  if (s.largeRestarts == 0 || s.largeBudget <= s.smallBudget) {
    // After a plateau, twice more (see endedOnPlateau).
    s.largeRestarts = std::min<std::int64_t>(s.largeRestarts + (endedOnPlateau() ? 3 : 1), 9);
    s.siteIsLarge = true;
    startSite(batch.point(static_cast<std::size_t>(best)),
              byDefault << static_cast<int>(s.largeRestarts), stepSize);
    return;
  }
  const double largeRatio = static_cast<double>(1 << static_cast<int>(s.largeRestarts)) / 2;
  const double u = draw(), v = draw();
  s.siteIsLarge = false;
  startSite(batch.point(static_cast<std::size_t>(best)),
            static_cast<int>(byDefault * std::pow(largeRatio, u * u)),
            stepSize * std::pow(10.0, -2 * v));
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#include "shaped_surrogate.hpp"

#endif
