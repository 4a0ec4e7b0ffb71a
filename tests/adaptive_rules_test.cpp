// The adaptive strategy's rules, one at a time, on a two-site colony in the
// unit square with scripted draws: which sites send how many foragers, when
// a site is abandoned, when a candidate takes a site, and how patches grow
// and shrink.
#include <gtest/gtest.h>

#include <adaptive_rules.hpp>
#include <orvanta/colony/bee_best_group.hpp>
#include <runtime_configuration.hpp>
#include <utility>
#include <vector>

#include "scripted_draws.hpp"

namespace orvanta {
namespace {

using testing::ScriptedDraws;
using Colony = BeeBestGroup<RuntimeConfiguration, ScriptedDraws>;
using Rules = detail::AdaptiveRules<Colony, ScriptedDraws>;
using Candidates = detail::Candidates;

// Fitness is the value: the colony maximises. The worse site holds 1 at
// (0.2, 0.2), the better one 5 at (0.8, 0.8); both patches 0.1.
struct TwoSites {
  explicit TwoSites(int randomScouts = 0)
      : config(box(), optionsWith(randomScouts), Sense::maximize) {
    std::vector<Colony::BeeType> bees;
    bees.emplace_back(std::vector<double>{0.2, 0.2}, 1.0);
    bees.emplace_back(std::vector<double>{0.8, 0.8}, 5.0);
    colony = std::make_unique<Colony>(config, draws, std::move(bees));
    Rules(*colony, config, draws).startPatches();
    batch.dimension = 2;
  }
  static std::vector<std::pair<double, double>> box() { return {{0, 1}, {0, 1}}; }
  static Options optionsWith(int randomScouts) {
    Options options;
    options.strategy = Strategy::adaptive;
    options.scoutCount = 2;
    options.foragerCount = 1;
    options.randomScoutCount = randomScouts;
    options.abandonAfter = 3;
    options.initialPatchSize = 0.1;
    return options;
  }
  void plan(std::vector<double> script) {
    draws = ScriptedDraws(std::move(script));
    Rules(*colony, config, draws).plan(batch);
    EXPECT_EQ(draws.left(), 0u) << "draws left unused";
  }
  void accept(std::vector<double> fitnesses) {
    ASSERT_EQ(fitnesses.size(), batch.size());
    Rules(*colony, config, draws).accept(batch, fitnesses);
  }
  std::vector<double> point(std::size_t candidate) const {
    return {batch.point(candidate)[0], batch.point(candidate)[1]};
  }

  RuntimeConfiguration config;
  ScriptedDraws draws{};
  std::unique_ptr<Colony> colony;
  Candidates batch;
};

// One forager moving one component within its patch: move 0 (the first
// quarter), component 0 (the first half), then where in the patch.
std::vector<double> oneComponentMove(double where) { return {0.1, 0.1, where}; }

std::vector<double> concat(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(AdaptiveRules, TheBetterHalfSendsTwiceTheForagers) {
  TwoSites c;
  c.plan(concat({oneComponentMove(0.5), oneComponentMove(0.5), oneComponentMove(0.5)}));
  EXPECT_EQ(c.batch.owners, (std::vector<int>{0, 1, 1}));
  // Within the patch: 0.2 ± 0.1 for the worse site, 0.8 ± 0.1 for the better.
  EXPECT_DOUBLE_EQ(c.point(0)[0], 0.2);
  EXPECT_DOUBLE_EQ(c.point(1)[0], 0.8);
}

TEST(AdaptiveRules, AStrictlyBetterForagerTakesItsSiteAndGrowsThePatch) {
  TwoSites c;
  c.plan(concat({oneComponentMove(1.0), oneComponentMove(0.5), oneComponentMove(0.5)}));
  c.accept({2.0, 5.0, 4.0});  // the worse site improves; the better one ties and falls short
  const auto& worse = c.colony->recordAt(0);
  const auto& better = c.colony->recordAt(1);
  EXPECT_EQ(c.colony->beeAt(0).getFitness(), 2.0);
  EXPECT_DOUBLE_EQ(c.colony->beeAt(0).getSolution(0), 0.3);
  EXPECT_DOUBLE_EQ(worse.patchSize, 0.1 * 1.5);
  EXPECT_EQ(worse.idleGenerations, 0);
  // A tie is no improvement: the site keeps its bee, its patch shrinks.
  EXPECT_EQ(c.colony->beeAt(1).getFitness(), 5.0);
  EXPECT_DOUBLE_EQ(c.colony->beeAt(1).getSolution(0), 0.8);
  EXPECT_DOUBLE_EQ(better.patchSize, 0.1 * 0.85);
  EXPECT_EQ(better.idleGenerations, 1);
}

TEST(AdaptiveRules, APatchGrowsToTheWholeBoxAtMost) {
  TwoSites c;
  c.colony->recordAt(0).patchSize = 0.9;
  c.plan(concat({oneComponentMove(1.0), oneComponentMove(0.5), oneComponentMove(0.5)}));
  c.accept({2.0, 1.0, 1.0});
  EXPECT_DOUBLE_EQ(c.colony->recordAt(0).patchSize, 1.0);
}

TEST(AdaptiveRules, ASiteIdleForAbandonAfterGenerationsSendsAScoutAndTakesIt) {
  // Two generations short of the limit it still forages.
  TwoSites foraging;
  foraging.colony->recordAt(0).idleGenerations = 2;
  foraging.plan(concat({oneComponentMove(0.5), oneComponentMove(0.5), oneComponentMove(0.5)}));
  EXPECT_EQ(foraging.batch.owners, (std::vector<int>{0, 1, 1}));

  TwoSites abandoned;
  abandoned.colony->recordAt(0).idleGenerations = 3;
  abandoned.colony->recordAt(0).patchSize = 0.02;
  // The scout: one uniform per component over the whole box, no move drawn.
  abandoned.plan(concat({{0.25, 0.75}, oneComponentMove(0.5), oneComponentMove(0.5)}));
  EXPECT_EQ(abandoned.batch.owners, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(abandoned.point(0), (std::vector<double>{0.25, 0.75}));
  abandoned.accept({0.5, 4.0, 4.0});  // worse than the site it replaces: taken all the same
  EXPECT_EQ(abandoned.colony->beeAt(0).getFitness(), 0.5);
  EXPECT_DOUBLE_EQ(abandoned.colony->recordAt(0).patchSize, 0.1);
  EXPECT_EQ(abandoned.colony->recordAt(0).idleGenerations, 0);
}

TEST(AdaptiveRules, TheBestSiteIsNeverAbandoned) {
  TwoSites c;
  c.colony->recordAt(1).idleGenerations = 50;
  c.plan(concat({oneComponentMove(0.5), oneComponentMove(0.5), oneComponentMove(0.5)}));
  EXPECT_EQ(c.batch.owners, (std::vector<int>{0, 1, 1}));
  EXPECT_DOUBLE_EQ(c.point(1)[0], 0.8);  // a forager around it, not a scout
}

TEST(AdaptiveRules, ARandomScoutTakesTheWorstSiteOnlyWhenStrictlyBetter) {
  for (double scoutFitness : {1.0, 1.5}) {
    TwoSites c(1);
    c.plan(
        concat({oneComponentMove(0.5), oneComponentMove(0.5), oneComponentMove(0.5), {0.6, 0.4}}));
    ASSERT_EQ(c.batch.owners, (std::vector<int>{0, 1, 1, Candidates::randomScout}));
    c.accept({0.0, 0.0, 0.0, scoutFitness});
    SCOPED_TRACE(scoutFitness);
    const bool taken = scoutFitness > 1.0;
    EXPECT_EQ(c.colony->beeAt(0).getFitness(), taken ? scoutFitness : 1.0);
    EXPECT_DOUBLE_EQ(c.colony->beeAt(0).getSolution(0), taken ? 0.6 : 0.2);
  }
}

}  // namespace
}  // namespace orvanta
