// BeeBestGroup: the colony. A fixed table of sites, each holding the best bee
// found so far for that site, kept in ascending order of fitness (worst first).
// A generation is one forager pass followed by one random-scout pass.
#ifndef ORVANTA_BEE_BEST_GROUP_HPP
#define ORVANTA_BEE_BEST_GROUP_HPP

#include <array>
#include <memory>
#include <ostream>
#include <type_traits>

#include "bee.hpp"
#include "configuration.hpp"
#include "draw.hpp"

namespace orvanta {

template <class Config, class Draw = StdRandDraw>
class BeeBestGroup {
  static_assert(CheckedConfiguration<Config>::valid);

 public:
  using BeeType = Bee<Config>;
  static constexpr int scoutCount = Config::scoutCount;
  static constexpr bool hasScoutGroups = Config::siteLayout == SiteLayout::scoutGroup;

  // The record layout of a site: the bee it holds and its patch size. The
  // patch size is kept up to date but read by nothing outside this record's
  // upkeep: foragers use the fixed foragerRadius.
  struct ScoutGroup {
    static constexpr double initialPatchSize = 100;
    static constexpr double patchShrinkFactor = 1.5;

    explicit ScoutGroup(Draw& draw) : scoutBee(std::make_unique<BeeType>(draw)) {}

    std::unique_ptr<BeeType> scoutBee;
    double patchSize = initialPatchSize;
  };

  // Fills the table with scouts, sorts it and runs one random-scout pass.
  explicit BeeBestGroup(Draw& draw);

  BeeBestGroup(const BeeBestGroup&) = delete;
  BeeBestGroup& operator=(const BeeBestGroup&) = delete;

  // Stable insertion sort, ascending in fitness.
  void sortScoutsByFitness();
  // randomScoutCount scouts; each replaces the site just below the first
  // strictly better site, or is discarded when there is no such site or it
  // is the first one.
  void sendRestOfScouts();
  // foragerCount foragers around every site in table order, each taking the
  // site when strictly better; then the table is sorted.
  void sendForagers();
  // One line per site, worst first: "\tBee #i: <bee>".
  void print(std::ostream& out) const;

  // Read-only access to the sites, position 0 the worst.
  static constexpr int size() { return scoutCount; }
  const BeeType& beeAt(int position) const { return beeOf(scouts[position]); }
  const BeeType& best() const { return beeAt(scoutCount - 1); }
  double patchSizeAt(int position) const requires hasScoutGroups {
    return scouts[position]->patchSize;
  }

 private:
  using Site =
      std::conditional_t<hasScoutGroups, std::unique_ptr<ScoutGroup>, std::unique_ptr<BeeType>>;

  static std::unique_ptr<BeeType>& beeSlot(Site& site);
  static const BeeType& beeOf(const Site& site);
  static double fitnessOf(const Site& site) { return beeOf(site).getFitness(); }
  Site makeSite();
  void replaceBee(Site& site, std::unique_ptr<BeeType> bee);
  int firstSiteBetterThan(double fitness) const;

  Draw& drawSource;
  std::array<Site, scoutCount> scouts;
};

}  // namespace orvanta

#include "bee_best_group_impl.hpp"

#endif
