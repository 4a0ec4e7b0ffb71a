// BeeBestGroup: the colony. A fixed table of sites, each holding the best bee
// found so far for that site, kept in ascending order of fitness (worst first).
// A generation of the classic rules is one forager pass followed by one
// random-scout pass; other strategies (adaptive_rules.hpp) work on the
// same table through settle and the ScoutGroup records.
#ifndef ORVANTA_BEE_BEST_GROUP_HPP
#define ORVANTA_BEE_BEST_GROUP_HPP

#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "../detail/cplusplus20.hpp"
#include "../draw.hpp"
#include "bee.hpp"
#include "configuration.hpp"

namespace orvanta {

template <class Config, class Draw = StdRandDraw>
class BeeBestGroup {
 public:
  using Configuration = typename ConfigurationOf<Config>::type;
  using BeeType = Bee<Config>;
  static constexpr bool hasScoutGroups = Configuration::siteLayout == SiteLayout::scoutGroup;

  // The record layout of a site: the bee it holds, its patch size, and the
  // generations since its bee last improved. The classic rules keep the patch
  // size up to date but read it nowhere else: their foragers use the fixed
  // foragerRadius.
  struct ScoutGroup {
    static constexpr double initialPatchSize = 100;
    static constexpr double patchShrinkFactor = 1.5;

    explicit ScoutGroup(std::unique_ptr<BeeType> bee) : scoutBee(std::move(bee)) {}

    std::unique_ptr<BeeType> scoutBee;
    double patchSize = initialPatchSize;
    int idleGenerations = 0;
  };

  // Fills the table with scouts, sorts it and runs one random-scout pass.
  BeeBestGroup(Configuration& config, Draw& draw);
  explicit BeeBestGroup(Draw& draw) requires std::is_empty_v<Configuration>
      : BeeBestGroup(Configuration::instance(), draw) {}
  // A table of bees already evaluated, one per site in the order given, with
  // fresh records; nothing is drawn or sorted. A run made at run time fills
  // its table this way from its first batch, or from a saved state.
  BeeBestGroup(Configuration& config, Draw& draw, std::vector<BeeType>&& bees);

  BeeBestGroup(const BeeBestGroup&) = delete;
  BeeBestGroup& operator=(const BeeBestGroup&) = delete;

  // Stable sort, ascending in fitness: sites of equal fitness keep their order.
  void sortScoutsByFitness();
  // randomScoutCount scouts, each placed as placeScout says.
  void sendRestOfScouts();
  // A random scout replaces the site just below the first strictly better
  // site, or is discarded when there is no such site or it is the first one.
  void placeScout(BeeType&& scout);
  // foragerCount foragers around every site in table order, each taking the
  // site when strictly better; then the table is sorted.
  void sendForagers();
  // One line per site, worst first: "\tBee #i: <bee>".
  void print(std::ostream& out) const;

  // Arrivals 0, 1, ..., count - 1 in turn: each takes the worst site when
  // strictly better than it and moves up to where the table stays in order,
  // below every site as good as it is; the outcome of settling each at
  // position 0 and sorting after each, in O(n + count log count) rather than
  // a sort per arrival. fitnessOf(i) is arrival i's fitness; makeBee(i) makes
  // its bee, called only for an arrival still in the table at the end, and
  // then taken(position) with where it stands.
  template <class FitnessOf, class MakeBee, class Taken>
  void replaceWorstInTurn(int count, FitnessOf fitnessOf, MakeBee makeBee, Taken taken);

  // Puts a bee into the site at a position, destroying the one it held, and
  // starts the site's record afresh. The caller keeps the table in order.
  void settle(int position, BeeType&& bee);

  // Read-only access to the sites, position 0 the worst.
  int size() const { return config.scoutCount(); }
  const BeeType& beeAt(int position) const { return beeOf(scouts[position]); }
  const BeeType& best() const { return beeAt(size() - 1); }
  double patchSizeAt(int position) const requires hasScoutGroups {
    return scouts[position]->patchSize;
  }
  // The record of a site, for strategies that keep their state in it.
  ScoutGroup& recordAt(int position) requires hasScoutGroups { return *scouts[position]; }

 private:
  using Site =
      std::conditional_t<hasScoutGroups, std::unique_ptr<ScoutGroup>, std::unique_ptr<BeeType>>;
  // Tables up to this many sites are sorted by insertion.
  static constexpr int insertionSortedSites = 32;

  static std::unique_ptr<BeeType>& beeSlot(Site& site);
  static const BeeType& beeOf(const Site& site);
  static double fitnessOf(const Site& site) { return beeOf(site).getFitness(); }
  Site makeSite();
  void replaceBee(Site& site, std::unique_ptr<BeeType> bee);
  int firstSiteBetterThan(double fitness) const;

  Configuration& config;
  Draw& drawSource;
  typename Configuration::template Table<Site> scouts;
  // Working storage of replaceWorstInTurn, kept for the next call: the
  // arrivals in the table as (fitness, arrival), and their sites.
  std::vector<std::pair<double, int>> arrivals;
  std::vector<Site> arrivedSites;
};

}  // namespace orvanta

#include "bee_best_group_impl.hpp"

#endif
