// OrvantaV2: three whole share amounts a, b, c in [0, 100], the fourth share d
// making up 100; the mix must meet the weighted sum 2a + 9b + c + 8d = 500 and
// scores the product of four linear factors. Fifty ScoutGroup sites.
#ifndef ORVANTA_PROGRAMS_ORVANTA_V2_HPP
#define ORVANTA_PROGRAMS_ORVANTA_V2_HPP

#include <cstdint>
#include <orvanta/colony/configuration.hpp>

struct OrvantaV2Config {
  static constexpr int dimension = 3;
  static constexpr double lowerBound = 0;
  static constexpr double upperBound = 100;
  static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::scoutGroup;
  static constexpr int scoutCount = 50;
  static constexpr int randomScoutCount = 150;
  static constexpr int foragerCount = 500;
  static constexpr double foragerRadius = 100;
  static constexpr int generationCount = 100;

  static constexpr std::int32_t totalAmount = 100;
  static constexpr std::int32_t weightedSumTarget = 500;
  static constexpr double penalty = -10000;

  // -10000 for a mix over the total or off the weighted sum, 0 for one with a
  // negative factor, otherwise the product of the factors. All integer work is
  // 32-bit; the largest product, 117936, cannot overflow.
  static double calculateFitness(const double* components) {
    const auto a = static_cast<std::int32_t>(components[0]);
    const auto b = static_cast<std::int32_t>(components[1]);
    const auto c = static_cast<std::int32_t>(components[2]);
    const std::int32_t d = totalAmount - a - b - c;
    if (d < 0) return penalty;
    if (2 * a + 9 * b + c + 8 * d != weightedSumTarget) return penalty;
    const std::int32_t p1 = 3 * a - 3 * b - c;
    const std::int32_t p2 = 3 * b;
    const std::int32_t p3 = 2 * (2 * c - d);
    const std::int32_t p4 = 2 * d - 3 * a;
    if (p1 < 0 || p2 < 0 || p3 < 0 || p4 < 0) return 0;
    return static_cast<double>(p1 * p2 * p3 * p4);
  }
};

#endif
