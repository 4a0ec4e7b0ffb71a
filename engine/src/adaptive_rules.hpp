// The adaptive strategy: one generation of it on a colony of ScoutGroup sites.
//
// Each site's patchSize is its forager neighbourhood, a half-width given as a
// fraction of each component's width. A generation:
//   1. plans every candidate, drawing in one fixed order on the calling
//      thread: a site idle for abandonAfter generations (never the best one)
//      sends one scout over the whole box instead of foragers; every other
//      site sends foragerCount foragers, twice as many in the better half of
//      the table. A forager moves its centre in one of four ways, a quarter
//      of the time each: one component within the patch; every component
//      within the patch; one component by a random fraction in [-1, 1] of its
//      distance to the same component of another site (a step that shrinks
//      as the colony converges, and jumps between basins while it has not);
//      or, by one such fraction, each of a block of partnerBlock consecutive
//      components (wrapping round): it can follow a valley along which
//      neighbouring components must change together, which one-component
//      moves climb only slowly. Then come randomScoutCount scouts over the
//      whole box;
//   2. the batch is evaluated, by whoever drives the run (search.hpp);
//   3. accepts in the planned order: a site takes its best forager when it is
//      strictly better, and its patch grows; otherwise the patch shrinks and
//      the site has been idle one more generation. An abandoned site takes its
//      scout whatever its value. The table is sorted, and each random scout
//      takes the worst site when strictly better than it.
// No candidate depends on another of its generation, which is what lets a
// generation run at once on any number of threads with the same result.
#ifndef ORVANTA_ADAPTIVE_RULES_HPP
#define ORVANTA_ADAPTIVE_RULES_HPP

#include <algorithm>
#include <cstdint>
#include <orvanta/batch.hpp>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <orvanta/draw.hpp>
#include <span>

namespace orvanta::detail {

// The rules over a colony, its configuration and its draws; it keeps no
// state of its own, so a run can be saved between any two calls. Draw is
// the run's Generator, or a scripted source in tests: a call gives a uniform
// number in [0, 1), below(n) a whole number in [0, n).
template <class Colony, class Draw = Generator>
class AdaptiveRules {
 public:
  using Configuration = typename Colony::Configuration;
  using BeeType = typename Colony::BeeType;

  static constexpr double patchGrowth = 1.5;   // after a generation that improved the site
  static constexpr double patchShrink = 0.85;  // after one that did not
  static constexpr double largestPatch = 1.0;  // a patch this wide spans the box from anywhere
  static constexpr int partnerBlock = 4;       // components a block move changes, at most

  AdaptiveRules(Colony& colony, Configuration& config, Draw& draw)
      : colony(colony), config(config), draw(draw), dimension(config.dimension()) {}

  // Every site starts with the configured patch.
  void startPatches();
  // Plans the generation's candidates within what is left of the budget,
  // which must not be exhausted.
  void plan(Candidates& batch);
  // Takes the generation's outcome: the planned batch and each candidate's fitness.
  void accept(const Candidates& batch, std::span<const double> fitnesses);

 private:
  void planSite(Candidates& batch, int position);
  void drawScout(double* point);
  void drawForager(int position, double* point);
  void acceptForSite(int position, int first, int end);
  bool isAbandoned(int position);
  void takeCandidate(int position, int candidate, double patchSize);

  Colony& colony;
  Configuration& config;
  Draw& draw;
  int dimension;
  const Candidates* planned = nullptr;
  std::span<const double> fitnesses;
};

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::startPatches() {
  for (int i = 0; i < colony.size(); ++i)
    colony.recordAt(i).patchSize = config.options().initialPatchSize;
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::plan(Candidates& batch) {
  // The budget cuts the batch at its end, in the planned order.
  batch.start(config.remainingBudget());
  for (int position = 0; position < colony.size() && !batch.full(); ++position)
    planSite(batch, position);
  for (int s = 0; s < config.randomScoutCount() && !batch.full(); ++s)
    drawScout(batch.add(Candidates::randomScout));
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::planSite(Candidates& batch, int position) {
  if (isAbandoned(position)) {
    drawScout(batch.add(position));
    return;
  }
  const bool betterHalf = 2 * position >= colony.size();
  const std::int64_t foragers = std::int64_t{config.foragerCount()} * (betterHalf ? 2 : 1);
  for (std::int64_t f = 0; f < foragers && !batch.full(); ++f)
    drawForager(position, batch.add(position));
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::drawScout(double* point) {
  for (int k = 0; k < dimension; ++k)
    point[k] = BeeType::scoutComponent(config.lower(k), config.upper(k), draw);
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::drawForager(int position, double* point) {
  const auto& centre = colony.beeAt(position).getPoint();
  std::copy(centre.begin(), centre.end(), point);
  const double patch = colony.recordAt(position).patchSize;
  const auto withinPatch = [&](int k) {
    point[k] = BeeType::foragerComponent(centre[k], patch * config.width(k), config.lower(k),
                                         config.upper(k), draw);
  };
  const int move = draw.below(4);
  if (move == 1) {
    for (int k = 0; k < dimension; ++k) withinPatch(k);
    return;
  }
  const int first = draw.below(dimension);
  if (move == 0 || colony.size() == 1) {
    withinPatch(first);
    return;
  }
  int partner = draw.below(colony.size() - 1);
  if (partner >= position) ++partner;
  const double fraction = 2 * draw() - 1;
  const int changed = move == 2 ? 1 : std::min(partnerBlock, dimension);
  for (int j = 0, k = first; j < changed; ++j, k = k + 1 == dimension ? 0 : k + 1) {
    const double step = fraction * (centre[k] - colony.beeAt(partner).getSolution(k));
    point[k] = std::clamp(centre[k] + step, config.lower(k), config.upper(k));
  }
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::accept(const Candidates& batch,
                                         std::span<const double> candidateFitnesses) {
  planned = &batch;
  fitnesses = candidateFitnesses;
  const auto& owners = batch.owners;
  const int count = static_cast<int>(owners.size());
  int first = 0;
  while (first < count && owners[first] != Candidates::randomScout) {
    int end = first;
    while (end < count && owners[end] == owners[first]) ++end;
    acceptForSite(owners[first], first, end);
    first = end;
  }
  colony.sortScoutsByFitness();
  colony.replaceWorstInTurn(
      count - first, [&](int scout) { return fitnesses[first + scout]; },
      [&](int scout) {
        const double* point = batch.point(static_cast<std::size_t>(first + scout));
        return BeeType(typename BeeType::Point(point, point + dimension), fitnesses[first + scout]);
      },
      [&](int position) {
        colony.recordAt(position).patchSize = config.options().initialPatchSize;
      });
}

template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::acceptForSite(int position, int first, int end) {
  if (isAbandoned(position)) {
    takeCandidate(position, first, config.options().initialPatchSize);
    return;
  }
  const int chosen = static_cast<int>(
      std::max_element(fitnesses.begin() + first, fitnesses.begin() + end) - fitnesses.begin());
  auto& record = colony.recordAt(position);
  if (fitnesses[chosen] > colony.beeAt(position).getFitness()) {
    takeCandidate(position, chosen, std::min(record.patchSize * patchGrowth, largestPatch));
  } else {
    record.patchSize *= patchShrink;
    ++record.idleGenerations;
  }
}

// A site idle for abandonAfter generations sends a scout instead of foragers
// and takes it; the best site is never abandoned.
template <class Colony, class Draw>
bool AdaptiveRules<Colony, Draw>::isAbandoned(int position) {
  return position != colony.size() - 1 &&
         colony.recordAt(position).idleGenerations >= config.options().abandonAfter;
}

// The site takes the candidate as its bee, which starts its record afresh,
// with the given patch.
template <class Colony, class Draw>
void AdaptiveRules<Colony, Draw>::takeCandidate(int position, int candidate, double patchSize) {
  const double* point = planned->point(static_cast<std::size_t>(candidate));
  colony.settle(position,
                BeeType(typename BeeType::Point(point, point + dimension), fitnesses[candidate]));
  colony.recordAt(position).patchSize = patchSize;
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
