#ifndef ORVANTA_BEE_BEST_GROUP_IMPL_HPP
#define ORVANTA_BEE_BEST_GROUP_IMPL_HPP

#include <algorithm>
#include <iterator>
#include <utility>

#include "../detail/cplusplus20.hpp"
#include "../detail/exact_arithmetic_begin.hpp"
#include "bee_best_group.hpp"
#include "report.hpp"

namespace orvanta {

namespace detail {

// Position of the first site whose fitness is strictly greater than the given
// one, or the number of sites when there is none. The sites are in ascending
// order, so a binary search finds the position a scan from the bottom would.
template <class Sites, class FitnessOf>
int firstIndexAbove(const Sites& sites, double fitness, FitnessOf fitnessOf) {
  const auto above =
      std::upper_bound(std::begin(sites), std::end(sites), fitness,
                       [&](double value, const auto& site) { return value < fitnessOf(site); });
  return static_cast<int>(above - std::begin(sites));
}

}  // namespace detail

template <class Config, class Draw>
BeeBestGroup<Config, Draw>::BeeBestGroup(Configuration& configuration, Draw& draw)
    : config(configuration), drawSource(draw), scouts(configuration.template makeTable<Site>()) {
  for (Site& site : scouts) site = makeSite();
  sortScoutsByFitness();
  sendRestOfScouts();
}

template <class Config, class Draw>
BeeBestGroup<Config, Draw>::BeeBestGroup(Configuration& configuration, Draw& draw,
                                         std::vector<BeeType>&& bees)
    : config(configuration), drawSource(draw), scouts(configuration.template makeTable<Site>()) {
  for (int i = 0; i < size(); ++i) {
    auto bee = std::make_unique<BeeType>(std::move(bees[i]));
    if constexpr (hasScoutGroups)
      scouts[i] = std::make_unique<ScoutGroup>(std::move(bee));
    else
      scouts[i] = std::move(bee);
  }
}

template <class Config, class Draw>
auto BeeBestGroup<Config, Draw>::makeSite() -> Site {
  auto bee = std::make_unique<BeeType>(config, drawSource);
  if constexpr (hasScoutGroups)
    return std::make_unique<ScoutGroup>(std::move(bee));
  else
    return bee;
}

template <class Config, class Draw>
auto BeeBestGroup<Config, Draw>::beeSlot(Site& site) -> std::unique_ptr<BeeType>& {
  if constexpr (hasScoutGroups)
    return site->scoutBee;
  else
    return site;
}

template <class Config, class Draw>
auto BeeBestGroup<Config, Draw>::beeOf(const Site& site) -> const BeeType& {
  if constexpr (hasScoutGroups)
    return *site->scoutBee;
  else
    return *site;
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::replaceBee(Site& site, std::unique_ptr<BeeType> bee) {
  beeSlot(site) = std::move(bee);
  if constexpr (hasScoutGroups) {
    site->patchSize = ScoutGroup::initialPatchSize;
    site->idleGenerations = 0;
  }
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::settle(int position, BeeType&& bee) {
  replaceBee(scouts[position], std::make_unique<BeeType>(std::move(bee)));
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::sortScoutsByFitness() {
  const auto ascending = [](const Site& a, const Site& b) { return fitnessOf(a) < fitnessOf(b); };
  // A stable sort has one outcome, whichever algorithm gives it. A short
  // table is sorted by insertion, which needs no buffer; a long one by
  // merging, whose cost stays n log n however many sites are out of order.
  if (size() > insertionSortedSites) {
    if (!std::is_sorted(std::begin(scouts), std::end(scouts), ascending))
      std::stable_sort(std::begin(scouts), std::end(scouts), ascending);
    return;
  }
  for (int i = 1; i < size(); ++i) {
    Site key = std::move(scouts[i]);
    int j = i - 1;
    for (; j >= 0 && ascending(key, scouts[j]); --j) scouts[j + 1] = std::move(scouts[j]);
    scouts[j + 1] = std::move(key);
  }
}

template <class Config, class Draw>
template <class FitnessOf, class MakeBee, class Taken>
void BeeBestGroup<Config, Draw>::replaceWorstInTurn(int count, FitnessOf arrivalFitness,
                                                    MakeBee makeBee, Taken taken) {
  // The table in turn order is the sites from position `left` up, merged with
  // the arrivals in it: the sites below `left` have left it. Of equal
  // fitnesses a later arrival stands below an earlier one, and every arrival
  // below a site, so the worst is a heap's top or the site at `left`.
  const auto standsAbove = [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  arrivals.clear();
  int left = 0;
  for (int i = 0; i < count; ++i) {
    const double fitness = arrivalFitness(i);
    const bool arrivalIsWorst =
        !arrivals.empty() && (left == size() || arrivals.front().first <= fitnessOf(scouts[left]));
    const double worst = arrivalIsWorst ? arrivals.front().first : fitnessOf(scouts[left]);
    if (!(fitness > worst)) continue;
    if (arrivalIsWorst) {
      std::pop_heap(arrivals.begin(), arrivals.end(), standsAbove);
      arrivals.pop_back();
    } else {
      ++left;
    }
    arrivals.emplace_back(fitness, i);
    std::push_heap(arrivals.begin(), arrivals.end(), standsAbove);
  }
  if (left == 0) return;
  // As many arrivals stay as sites left: each takes the place of one, reusing it.
  std::sort(arrivals.begin(), arrivals.end(),
            [&](const auto& a, const auto& b) { return standsAbove(b, a); });
  arrivedSites.resize(static_cast<std::size_t>(left));
  for (int j = 0; j < left; ++j) {
    arrivedSites[j] = std::move(scouts[j]);
    replaceBee(arrivedSites[j], std::make_unique<BeeType>(makeBee(arrivals[j].second)));
  }
  // Merged into place from the bottom: the write position never passes the
  // next site to read, so nothing is overwritten before it is moved, and
  // above the last arrival every site is already where it belongs.
  int arrived = 0, site = left;
  for (int position = 0; arrived < left; ++position) {
    if (arrived < left && (site == size() || arrivals[arrived].first <= fitnessOf(scouts[site]))) {
      scouts[position] = std::move(arrivedSites[arrived++]);
      taken(position);
    } else if (position != site++) {
      scouts[position] = std::move(scouts[site - 1]);
    }
  }
}

template <class Config, class Draw>
int BeeBestGroup<Config, Draw>::firstSiteBetterThan(double fitness) const {
  return detail::firstIndexAbove(scouts, fitness, fitnessOf);
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::sendRestOfScouts() {
  for (int i = 0; i < config.randomScoutCount() && !config.exhausted(); ++i) {
    // Made on the stack: most scouts are dropped, and only a placed one needs a home.
    BeeType scout(config, drawSource);
    placeScout(std::move(scout));
  }
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::placeScout(BeeType&& scout) {
  const int k = firstSiteBetterThan(scout.getFitness());
  // Sites below k are no better than the scout and site k is better, so the
  // table stays in order. A scout at least as good as the best is dropped.
  if (k >= 1 && k < size()) replaceBee(scouts[k - 1], std::make_unique<BeeType>(std::move(scout)));
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::sendForagers() {
  for (Site& site : scouts) {
    // The site's bee and fitness, kept at hand: the loop would otherwise
    // reload them through the site's pointers for each of its foragers.
    const BeeType* centre = &beeOf(site);
    double siteFitness = centre->getFitness();
    bool improved = false;
    for (int f = 0; f < config.foragerCount() && !config.exhausted(); ++f) {
      // The centre is read afresh: after an acceptance the next foragers
      // search around the new bee. Nearly every forager is rejected, so it is
      // made on the stack and moves to the heap only when it takes the site.
      BeeType forager(*centre, config.foragerRadius(), config, drawSource);
      if (forager.getFitness() > siteFitness) {
        siteFitness = forager.getFitness();
        replaceBee(site, std::make_unique<BeeType>(std::move(forager)));
        centre = &beeOf(site);
        improved = true;
      }
    }
    if constexpr (hasScoutGroups)
      if (improved) site->patchSize /= ScoutGroup::patchShrinkFactor;
  }
  sortScoutsByFitness();
}

template <class Config, class Draw>
void BeeBestGroup<Config, Draw>::print(std::ostream& out) const {
  for (int i = 0; i < size(); ++i) {
    startReportLine();
    out << "\tBee #" << i + 1 << ": ";
    beeOf(scouts[i]).print(out);
    endReportLine(out);
  }
}

}  // namespace orvanta

#include "../detail/exact_arithmetic_end.hpp"

#endif
