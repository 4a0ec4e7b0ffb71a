#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <orvanta/colony/bee_best_group.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Orvanta.hpp"
#include "OrvantaV2.hpp"
#include "tiny_colony.hpp"

namespace orvanta::testing {
namespace {

using Points = std::vector<long>;

// Builds a colony of four sites from four initial scouts and one random scout
// and returns its sites' points, for either site layout.
template <SiteLayout layout>
Points pointsAfterConstruction(const Points& initial, long randomScout) {
  Points script = initial;
  script.push_back(randomScout);
  ScriptedDraws draws = drawsAt(script);
  const BeeBestGroup<TinyConfig<layout, 4>, ScriptedDraws> colony(draws);
  EXPECT_EQ(draws.left(), 0u);
  return pointsOf(colony);
}

struct ConstructionCase {
  const char* name;
  Points initial;
  long randomScout;
  Points expected;
};

class Construction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(Construction, SortsStablyThenPlacesOneRandomScoutPass) {
  const ConstructionCase& c = GetParam();
  EXPECT_EQ(pointsAfterConstruction<SiteLayout::bareBee>(c.initial, c.randomScout), c.expected);
  EXPECT_EQ(pointsAfterConstruction<SiteLayout::scoutGroup>(c.initial, c.randomScout), c.expected);
}

// Fitness is the tens digit: 31 and 35 tie.
INSTANTIATE_TEST_SUITE_P(
    FourSites, Construction,
    ::testing::Values(
        ConstructionCase{"alreadyInOrder", {31, 51, 71, 91}, 1, {31, 51, 71, 91}},
        ConstructionCase{"reversed", {91, 71, 51, 31}, 1, {31, 51, 71, 91}},
        ConstructionCase{"tiesKeepTheirOrder", {52, 31, 51, 33}, 1, {31, 33, 52, 51}},
        ConstructionCase{"scoutWorseThanAllIsDropped", {31, 51, 71, 91}, 11, {31, 51, 71, 91}},
        ConstructionCase{
            "scoutReplacesTheSiteBelowTheFirstBetter", {31, 51, 71, 91}, 61, {31, 61, 71, 91}},
        ConstructionCase{
            "scoutTyingLowSitesReplacesTheLastOfThem", {31, 32, 33, 71}, 35, {31, 32, 35, 71}},
        ConstructionCase{"scoutTyingTheBestIsDropped", {31, 51, 71, 91}, 95, {31, 51, 71, 91}},
        ConstructionCase{
            "scoutBetterThanTheBestIsDropped", {31, 51, 71, 91}, 2147483647, {31, 51, 71, 91}},
        ConstructionCase{"allEqualWorseScoutDropped", {51, 52, 53, 54}, 31, {51, 52, 53, 54}},
        ConstructionCase{"allEqualTyingScoutDropped", {51, 52, 53, 54}, 55, {51, 52, 53, 54}},
        ConstructionCase{"allEqualBetterScoutDropped", {51, 52, 53, 54}, 91, {51, 52, 53, 54}}),
    [](const auto& info) { return info.param.name; });

// A table long enough to be sorted by merging rather than by insertion:
// site i at 10 * (3 - i % 4) + i / 4, so four groups of ten tied sites come
// in reverse, and a stable sort lists the points 0, 1, ..., 39. The random
// scout, better than the best, is dropped.
template <SiteLayout layout>
void expectLongTableSortedStably() {
  Points script;
  for (long i = 0; i < 40; ++i) script.push_back(10 * (3 - i % 4) + i / 4);
  script.push_back(2147483647);
  ScriptedDraws draws = drawsAt(script);
  const BeeBestGroup<TinyConfig<layout, 40>, ScriptedDraws> colony(draws);
  Points expected;
  for (long x = 0; x < 40; ++x) expected.push_back(x);
  EXPECT_EQ(pointsOf(colony), expected);
}

TEST(Construction, SortsALongTableStablyToo) {
  expectLongTableSortedStably<SiteLayout::bareBee>();
  expectLongTableSortedStably<SiteLayout::scoutGroup>();
}

TEST(RandomScoutPass, EachScoutMeetsTheTableThePreviousOneLeft) {
  // 15 ties the lowest site, then 16 ties the 15 that replaced it.
  ScriptedDraws draws = drawsAt({11, 31, 15, 16});
  BeeBestGroup<TinyConfig<SiteLayout::bareBee, 2, 2>, ScriptedDraws> colony(draws);
  EXPECT_EQ(pointsOf(colony), (Points{16, 31}));
}

// Arrivals that in turn take the worst of four sites, as the adaptive
// strategy's random scouts and the shaped strategy's abandoned sites do.
struct ArrivalsCase {
  const char* name;
  Points table;
  Points arrivals;
  Points expected;
  std::vector<int> taken;  // where the arrivals that stay stand
};

template <SiteLayout layout>
void expectArrivals(const ArrivalsCase& c) {
  Points script = c.table;
  script.push_back(2147483647);  // the random scout of construction, dropped
  ScriptedDraws draws = drawsAt(script);
  BeeBestGroup<TinyConfig<layout, 4>, ScriptedDraws> colony(draws);
  using Bee = typename decltype(colony)::BeeType;
  const auto fitnessOf = [&](int i) { return std::floor(c.arrivals[i] / 10.0); };
  std::vector<int> taken;
  colony.replaceWorstInTurn(
      static_cast<int>(c.arrivals.size()), fitnessOf,
      [&](int i) {
        return Bee(typename Bee::Point{static_cast<double>(c.arrivals[i])}, fitnessOf(i));
      },
      [&](int position) { taken.push_back(position); });
  EXPECT_EQ(pointsOf(colony), c.expected);
  EXPECT_EQ(taken, c.taken);
}

class Arrivals : public ::testing::TestWithParam<ArrivalsCase> {};

TEST_P(Arrivals, EachTakesTheWorstSiteWhenStrictlyBetterAndStandsBelowItsEquals) {
  expectArrivals<SiteLayout::bareBee>(GetParam());
  expectArrivals<SiteLayout::scoutGroup>(GetParam());
}

// Fitness is the tens digit.
INSTANTIATE_TEST_SUITE_P(
    FourSites, Arrivals,
    ::testing::Values(
        ArrivalsCase{"none", {31, 51, 71, 91}, {}, {31, 51, 71, 91}, {}},
        ArrivalsCase{"worseIsDropped", {31, 51, 71, 91}, {21}, {31, 51, 71, 91}, {}},
        ArrivalsCase{"tyingTheWorstIsDropped", {31, 51, 71, 91}, {35}, {31, 51, 71, 91}, {}},
        ArrivalsCase{"betterStandsBelowItsEquals", {31, 51, 71, 91}, {55}, {55, 51, 71, 91}, {0}},
        ArrivalsCase{
            "betterThanTheBestStandsBelowItsEquals", {31, 51, 71, 91}, {99}, {51, 71, 99, 91}, {2}},
        ArrivalsCase{"aLaterArrivalStandsBelowAnEarlierEqual",
                     {31, 51, 71, 91},
                     {99, 95},
                     {71, 95, 99, 91},
                     {1, 2}},
        ArrivalsCase{
            "eachMeetsTheTableThePreviousLeft", {31, 51, 71, 91}, {55, 56}, {55, 51, 71, 91}, {0}},
        ArrivalsCase{"twoTakeTheTwoWorst", {31, 51, 71, 91}, {61, 65}, {65, 61, 71, 91}, {0, 1}},
        ArrivalsCase{"anArrivalMayBeTakenByALaterOne",
                     {31, 51, 71, 91},
                     {41, 45, 52},
                     {52, 51, 71, 91},
                     {0}},
        ArrivalsCase{"everySiteTakenAndThenAnArrival",
                     {11, 21, 31, 41},
                     {51, 61, 71, 81, 91},
                     {61, 71, 81, 91},
                     {0, 1, 2, 3}},
        ArrivalsCase{"anArrivalTyingASiteLeavesBeforeIt",
                     {31, 41, 51, 61},
                     {45, 52},
                     {41, 52, 51, 61},
                     {1}}),
    [](const auto& info) { return info.param.name; });

template <class Colony>
class ForagerPass : public ::testing::Test {};
using BothLayouts =
    ::testing::Types<BeeBestGroup<TinyConfig<SiteLayout::bareBee, 2, 1, 3>, ScriptedDraws>,
                     BeeBestGroup<TinyConfig<SiteLayout::scoutGroup, 2, 1, 3>, ScriptedDraws>>;
TYPED_TEST_SUITE(ForagerPass, BothLayouts);

TYPED_TEST(ForagerPass, AcceptsOnlyStrictlyBetterForagers) {
  // Site 31: 35 ties (dropped), 41 is better (taken), 45 ties the new bee.
  // Site 51: 59 ties, 11 is worse, 52 ties: the site keeps its bee.
  ScriptedDraws draws = drawsAt({31, 51, 1, 35, 41, 45, 59, 11, 52});
  TypeParam colony(draws);
  colony.sendForagers();
  EXPECT_EQ(pointsOf(colony), (Points{41, 51}));
  EXPECT_EQ(draws.left(), 0u);
}

TYPED_TEST(ForagerPass, RestoresTheOrderAfterImprovements) {
  ScriptedDraws draws = drawsAt({31, 51, 1, 91, 1, 1, 1, 1, 1});
  TypeParam colony(draws);
  colony.sendForagers();
  EXPECT_EQ(pointsOf(colony), (Points{51, 91}));
}

TYPED_TEST(ForagerPass, VisitsTheSitesInTheOrderThePassBeganWithAndSortsOnlyAtTheEnd) {
  // Site 31 takes 91 and becomes the best; the site listed second is still 51,
  // which takes 61. Sorting after each site would send 61 to the 91 instead.
  ScriptedDraws draws = drawsAt({31, 51, 1, 91, 1, 1, 61, 1, 1});
  TypeParam colony(draws);
  colony.sendForagers();
  EXPECT_EQ(pointsOf(colony), (Points{61, 91}));
}

// A one-variable colony whose fitness falls with x and whose foragers keep to
// a radius of 10, so that draw 0 moves a forager 10 below its centre.
struct DownhillConfig : TinyConfig<SiteLayout::bareBee, 2, 1, 2> {
  static constexpr double foragerRadius = 10;
  static double calculateFitness(const double* components) { return -components[0]; }
};

TEST(ForagerPass, DrawsEachForagerAroundTheSitesCurrentBee) {
  // Sites at 500 and 100, the random scout at the top of the box is dropped.
  ScriptedDraws draws = drawsAt({100, 500, 2147483647, 0, 0, 0, 0});
  BeeBestGroup<DownhillConfig, ScriptedDraws> colony(draws);
  colony.sendForagers();
  // The site at 500 was listed first; both its foragers went 10 further down.
  EXPECT_EQ(pointsOf(colony), (Points{480, 80}));
}

TEST(ScoutGroupSites, PatchSizeIsResetOnEveryReplacementAndShrunkAfterAnImprovingPass) {
  using Colony = BeeBestGroup<TinyConfig<SiteLayout::scoutGroup, 2, 1, 3>, ScriptedDraws>;
  const Points nothing{1, 1, 1};
  ScriptedDraws draws = drawsAt(sequenceOf({{31, 51, 1},  // construction: the scout is dropped
                                            {41, 1, 1},
                                            nothing,  // pass 1: 31 takes 41
                                            {61, 1, 1},
                                            nothing,  // pass 2: 41 takes 61
                                            nothing,
                                            nothing,  // pass 3: nothing taken
                                            {71, 1, 1},
                                            nothing,  // pass 4: 51 takes 71
                                            {65}}));  // the scout 65 replaces 61
  Colony colony(draws);
  const auto patchSizes = [&] { return std::vector{colony.patchSizeAt(0), colony.patchSizeAt(1)}; };
  const double shrunk = 100 / 1.5;
  EXPECT_EQ(patchSizes(), (std::vector{100.0, 100.0}));

  colony.sendForagers();
  EXPECT_EQ(pointsOf(colony), (Points{41, 51}));
  EXPECT_EQ(patchSizes(), (std::vector{shrunk, 100.0}));

  colony.sendForagers();  // reset to 100 by the acceptance, then shrunk once; the record moves
  EXPECT_EQ(pointsOf(colony), (Points{51, 61}));
  EXPECT_EQ(patchSizes(), (std::vector{100.0, shrunk}));

  colony.sendForagers();
  EXPECT_EQ(patchSizes(), (std::vector{100.0, shrunk}));

  colony.sendForagers();
  EXPECT_EQ(pointsOf(colony), (Points{61, 71}));
  EXPECT_EQ(patchSizes(), (std::vector{shrunk, shrunk}));

  colony.sendRestOfScouts();
  EXPECT_EQ(pointsOf(colony), (Points{65, 71}));
  EXPECT_EQ(patchSizes(), (std::vector{100.0, shrunk}));
  EXPECT_EQ(draws.left(), 0u);
}

TEST(Listing, OneLinePerSiteWorstFirstInTheReportFormat) {
  // Twenty Orvanta sites; the last scout drawn, at 0.5, is the best.
  std::vector<double> script(19, 0.25);
  script.push_back(0.5000025);
  script.insert(script.end(), 180, 0.0);
  ScriptedDraws draws(script);
  const BeeBestGroup<OrvantaConfig, ScriptedDraws> colony(draws);
  std::ostringstream out;
  colony.print(out);
  const std::string listing = out.str();
  EXPECT_EQ(listing.substr(0, listing.find('\n') + 1),
            "\tBee #1: x1 = -50000 fitness = -1.875e+19\n");
  const std::string lastLine = "\tBee #20: x1 = 0.5 fitness = 14.3125\n";
  EXPECT_EQ(listing.substr(listing.size() - lastLine.size()), lastLine);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 20);
}

}  // namespace
}  // namespace orvanta::testing

namespace orvanta::testing {
namespace {

using MixtureColony = BeeBestGroup<OrvantaV2Config, ScriptedDraws>;

// Draws for one three-component point per entry.
std::vector<double> drawsFor(const std::vector<std::array<double, 3>>& points) {
  std::vector<double> draws;
  for (const auto& point : points)
    for (double component : point) draws.push_back(component / 100);
  return draws;
}

std::array<double, 3> offMix(int i) { return {90.0 - i, 50, 50}; }  // scores -10000
constexpr std::array<double, 3> bestMix{21.5, 8.5, 26.5};           // scores 117936

TEST(MixtureColony, PenalisedScoutsReplaceTheHighestPenalisedSite) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 49; ++i) points.push_back(offMix(i));
  points.push_back(bestMix);
  for (int i = 49; i < 49 + 150; ++i) points.push_back(offMix(i % 80));
  ScriptedDraws draws(drawsFor(points));
  const MixtureColony colony(draws);

  // Every random scout tied the penalised sites below the best one and took
  // the highest of them: the last scout drawn sits just below the best.
  for (int i = 0; i < 48; ++i) EXPECT_DOUBLE_EQ(colony.beeAt(i).getSolution(0), offMix(i)[0]);
  EXPECT_DOUBLE_EQ(colony.beeAt(48).getSolution(0), offMix((49 + 149) % 80)[0]);
  EXPECT_EQ(colony.beeAt(48).getFitness(), -10000);
  EXPECT_EQ(colony.beeAt(49).getFitness(), 117936);
  EXPECT_EQ(colony.patchSizeAt(48), 100);
  EXPECT_EQ(draws.left(), 0u);
}

TEST(MixtureColony, ForagersOfEverySiteSpanTheWholeBox) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 49 + 150; ++i) points.push_back(offMix(i % 80));
  points.insert(points.begin() + 20, bestMix);
  std::vector<double> script = drawsFor(points);
  // The worst site, at (90, 50, 50), sends its first forager to the best mix;
  // every other forager goes to a corner of the box.
  const std::vector<double> best = drawsFor({bestMix});
  script.insert(script.end(), best.begin(), best.end());
  for (int forager = 1; forager < 50 * 500; ++forager)
    for (int k = 0; k < 3; ++k) script.push_back(forager % 2);
  ScriptedDraws draws(script);
  MixtureColony colony(draws);
  ASSERT_DOUBLE_EQ(colony.beeAt(0).getSolution(0), 90);

  colony.sendForagers();
  EXPECT_EQ(draws.left(), 0u);
  // The improved site moved up among the best, ahead of the equal one that
  // already was there, and its patch size shrank once.
  EXPECT_DOUBLE_EQ(colony.beeAt(48).getSolution(0), 21.5);
  EXPECT_DOUBLE_EQ(colony.beeAt(49).getSolution(0), 21.5);
  EXPECT_EQ(colony.patchSizeAt(48), 100 / 1.5);
  EXPECT_EQ(colony.patchSizeAt(49), 100);
  // The corner foragers lost to their sites: no other site changed.
  EXPECT_DOUBLE_EQ(colony.beeAt(0).getSolution(0), offMix(1)[0]);
}

// The clipped forager formula written out, for comparison with the engine.
double clippedForagerComponent(double centre, double radius, double draw) {
  const double high = centre + radius < 100 ? centre + radius : 100;
  const double low = centre - radius > 0 ? centre - radius : 0;
  return (high - low) * draw + low;
}

TEST(MixtureBee, ForagerOfRadius100IsTheClippedFormulaBitForBit) {
  for (double centreDraw : {0.0, 0.123456789, 0.5, 0.87654321, 1.0})
    for (double draw : {0.0, 1e-9, 0.333333333, 0.7, 0.999999999, 1.0}) {
      ScriptedDraws draws{centreDraw, centreDraw, centreDraw, draw, draw, draw};
      const Bee<OrvantaV2Config> site(draws);
      const Bee<OrvantaV2Config> forager(site, 100, draws);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(forager.getSolution(k), clippedForagerComponent(site.getSolution(k), 100, draw));
    }
}

TEST(MixtureBee, ForagerOfRadius100CoversTheBoxWhateverTheCentre) {
  for (double centre : {0.0, 0.5, 33.3, 66.7, 100.0}) {
    ScriptedDraws draws{centre / 100, centre / 100, centre / 100, 0, 0, 0, 1, 1, 1};
    const Bee<OrvantaV2Config> site(draws);
    const Bee<OrvantaV2Config> low(site, 100, draws);
    const Bee<OrvantaV2Config> high(site, 100, draws);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(low.getSolution(k), 0) << "centre " << centre;
      EXPECT_EQ(high.getSolution(k), 100) << "centre " << centre;
    }
  }
}

}  // namespace
}  // namespace orvanta::testing
