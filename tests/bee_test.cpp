/*
 * Checks how a bee is made and printed, with scripted draws in place of random ones so that each
 * expected position can be worked out by hand. A scout is built from draws alone, a forager from a
 * centre bee, a radius and draws. Both take their draws from the script in order of construction,
 * so the order in which a test declares its bees decides which value each one gets.
 */
#include <gtest/gtest.h>

#include <orvanta/colony/bee.hpp>
#include <sstream>
#include <type_traits>

#include "Orvanta.hpp"
#include "scripted_draws.hpp"

namespace orvanta::testing {
namespace {

// The Orvanta box and radius, with an objective that counts its calls.
struct CountingConfig : OrvantaConfig {
  // Static, so bees of this config and of configs derived from it add to one count that runs on
  // from test to test; zero it before measuring.
  static inline int evaluations = 0;
  static double calculateFitness(const double* components) {
    ++evaluations;
    return OrvantaConfig::calculateFitness(components);
  }
};
using TestBee = Bee<CountingConfig>;

// Copying is deleted, and no constructor template takes its place.
static_assert(!std::is_constructible_v<TestBee, TestBee&>);
static_assert(!std::is_constructible_v<TestBee, const TestBee&>);

TEST(ScoutBee, DrawZeroGivesLowerBoundAndLargestDrawGivesUpperBound) {
  ScriptedDraws draws{drawOfRand(0), drawOfRand(2147483647)};
  const TestBee low(draws);
  const TestBee high(draws);
  EXPECT_EQ(low.getSolution(0), -100000);
  EXPECT_EQ(high.getSolution(0), 100000);
  EXPECT_EQ(draws.used(), 2u);
}

struct ThreeComponents : CountingConfig {
  static constexpr int dimension = 3;
};

// A draw d lands at -100000 + 200000 * d, so three different draws reveal any swap of components.
TEST(ScoutBee, TakesOneDrawPerComponentInComponentOrder) {
  ScriptedDraws draws{0.0, 0.5, 1.0};
  const Bee<ThreeComponents> bee(draws);
  EXPECT_EQ(bee.getSolution(0), -100000);
  EXPECT_EQ(bee.getSolution(1), 0);
  EXPECT_EQ(bee.getSolution(2), 100000);
  EXPECT_EQ(draws.left(), 0u);
}

struct ClippingCase {
  const char* name;
  double centreDraw;  // puts the centre where the name says
  double centre;
  // With the centre at 99980 and radius 50, draw 0 gives 99930, while the upper end, 100030, is
  // cut to 100000.
  double drawnLow;   // the forager at draw 0
  double drawnHigh;  // the forager at the largest draw
};

class ForagerClipping : public ::testing::TestWithParam<ClippingCase> {};

TEST_P(ForagerClipping, SpansTheClippedBoxAndLeavesTheCentreAlone) {
  const ClippingCase& c = GetParam();
  ScriptedDraws draws{c.centreDraw, drawOfRand(0), drawOfRand(2147483647)};
  const TestBee centre(draws);
  // Stops here on a mismatch, since both forager expectations are worked out from this exact
  // centre.
  ASSERT_EQ(centre.getSolution(0), c.centre);
  const double centreFitness = centre.getFitness();

  const TestBee atLow(centre, 50, draws);
  const TestBee atHigh(centre, 50, draws);
  EXPECT_EQ(atLow.getSolution(0), c.drawnLow);
  EXPECT_EQ(atHigh.getSolution(0), c.drawnHigh);
  EXPECT_EQ(centre.getSolution(0), c.centre);
  EXPECT_EQ(centre.getFitness(), centreFitness);
}

// The two "exactly" cases put the centre one radius from a bound, where the unclipped end meets
// the bound: 99950 + 50 = 100000.
INSTANTIATE_TEST_SUITE_P(
    OrvantaBoxRadius50, ForagerClipping,
    ::testing::Values(ClippingCase{"inside", 0.5, 0, -50, 50},
                      ClippingCase{"twentyBelowUpper", 0.9999, 99980, 99930, 100000},
                      ClippingCase{"tenAboveLower", 0.00005, -99990, -100000, -99940},
                      ClippingCase{"exactlyUpperMinusRadius", 0.99975, 99950, 99900, 100000},
                      ClippingCase{"exactlyLowerPlusRadius", 0.00025, -99950, -100000, -99900}),
    [](const auto& info) { return info.param.name; });

TEST(Bee, FitnessIsComputedOnceWhenTheBeeIsMade) {
  ScriptedDraws draws{0.5, 0.5};
  CountingConfig::evaluations = 0;
  const TestBee scout(draws);
  EXPECT_EQ(CountingConfig::evaluations, 1);
  EXPECT_EQ(scout.getFitness(), 15);
  std::ostringstream sink;
  scout.print(sink);
  // Radius 0 keeps the forager on its centre at 0, so its fitness is also 15, yet making it costs
  // the second evaluation.
  const TestBee forager(scout, 0, draws);
  EXPECT_EQ(scout.getFitness(), 15);
  EXPECT_EQ(forager.getFitness(), 15);
  EXPECT_EQ(CountingConfig::evaluations, 2);
}

TEST(Bee, PrintsItsComponentsAndFitnessWithoutALineEnd) {
  struct Cases {
    double draw;
    const char* printed;
  };
  // The draws are chosen for the printed x: 0.5000025 gives 0.5, and 0.5 + 1/600000 gives a third,
  // which shows the rounding to six significant digits.
  for (const auto& [draw, printed] :
       {Cases{0.5000025, "x1 = 0.5 fitness = 14.3125"}, Cases{0.0, "x1 = -100000 fitness = -3e+20"},
        Cases{0.50005, "x1 = 10 fitness = -30185"},
        Cases{0.5 + 1.0 / 600000, "x1 = 0.333333 fitness = 14.7407"}}) {
    ScriptedDraws draws{draw};
    const TestBee bee(draws);
    std::ostringstream out;
    bee.print(out);
    EXPECT_EQ(out.str(), printed);
  }
}

}  // namespace
}  // namespace orvanta::testing
