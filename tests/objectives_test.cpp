/*
 * Checks two build-time objectives against values worked out by hand. Small wrappers turn plain
 * numbers into the pointer that each calculateFitness reads. The first objective is tested at a
 * few points and at its bounds; the second at chosen mixes and then over the whole integer grid,
 * where counts of outcomes stand in for listing them. Comparisons are exact except at the bounds,
 * so a change in rounding or truncation shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "Orvanta.hpp"
#include "OrvantaV2.hpp"

namespace {

double quartic(double x) { return OrvantaConfig::calculateFitness(&x); }

double mixture(double x1, double x2, double x3) {
  const std::array<double, 3> point{x1, x2, x3};
  return OrvantaV2Config::calculateFitness(point.data());
}

TEST(QuarticObjective, KnownValues) {
  for (const auto& [x, fitness] : {std::pair{0.0, 15.0},
                                   {1.0, 10.0},
                                   {-1.0, 10.0},
                                   {0.5, 14.3125},
                                   {-0.5, 14.3125},
                                   {2.0, -41.0},
                                   {-2.0, -41.0}})
    EXPECT_EQ(quartic(x), fitness) << "x = " << x;
}

TEST(QuarticObjective, AtEitherBoundIsJustBelowMinusThreeTimesTenToTheTwenty) {
  for (double bound : {-100000.0, 100000.0}) {
    // The two limits are 1e13 apart, narrow enough to catch a wrong leading coefficient and wide
    // enough to take in the lower-order terms.
    EXPECT_LT(quartic(bound), -3e20);
    EXPECT_GT(quartic(bound), -3.0000001e20);
  }
}

TEST(MixtureObjective, KnownMixes) {
  struct Case {
    double x1, x2, x3, fitness;
  };
  for (const auto& c : {
           Case{21.9, 8.5, 26.01, 13 * 24 * 14 * 27},  // reads as (21, 8, 26)
           Case{21, 8, 26, 117936},
           Case{10, 10, 10, -10000},  // w = 680
           Case{50, 50, 50, -10000},  // over the total
           Case{0, 1, 43, 0},         // p1 < 0
           Case{15, 0, 30, 0},        // p2 = 0
           Case{16, 6, 30, 0},        // p3 = 0
           Case{20, 2, 26, 0},        // p4 = 0
           Case{100, 0, 0, -10000},   // w = 200
           Case{99.99, 0.5, 0.99, -10000},
       })
    EXPECT_EQ(mixture(c.x1, c.x2, c.x3), c.fitness) << c.x1 << ", " << c.x2 << ", " << c.x3;
}

// 373 whole mixes meet the total and the weighted sum; 16 of them have no
// negative factor: the 13 with a positive product and the three zero-factor
// mixes of the table above. The best is (21, 8, 26).
TEST(MixtureObjective, OverEveryWholeMixOfTheBox) {
  // The loops visit 101 * 101 * 101 = 1030301 mixes.
  int meetingConstraints = 0;
  int positive = 0;
  // The 15 distinct values are -10000, 0 and one for each of the 13 positive mixes, so no two of
  // those share a value.
  std::set<double> values;
  double best = -1;
  std::tuple<int, int, int> bestMix;
  for (int a = 0; a <= 100; ++a)
    for (int b = 0; b <= 100; ++b)
      for (int c = 0; c <= 100; ++c) {
        const double fitness = mixture(a, b, c);
        values.insert(fitness);
        if (a + b + c > 100) {
          EXPECT_EQ(fitness, -10000) << a << ", " << b << ", " << c;
        }
        if (fitness != -10000) ++meetingConstraints;
        if (fitness > 0) ++positive;
        // Strictly greater, so the first of several equal mixes would be kept.
        if (fitness > best) {
          best = fitness;
          bestMix = {a, b, c};
        }
      }
  EXPECT_EQ(meetingConstraints, 373);
  EXPECT_EQ(positive, 13);
  EXPECT_EQ(values.size(), 15u);
  EXPECT_EQ(best, 117936);
  EXPECT_EQ(bestMix, std::make_tuple(21, 8, 26));
}

}  // namespace
