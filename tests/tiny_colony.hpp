// Tiny colonies for tests. The box is [0, 2147483647], so the draw of rand()
// value r puts a scout at x1 = r, and the forager radius covers the whole box,
// so a forager drawn with r lands at r too. Fitness is floor(x1 / 10): sites
// 31 and 35 tie at 3, and the points tell tied sites apart.
#ifndef ORVANTA_TESTS_TINY_COLONY_HPP
#define ORVANTA_TESTS_TINY_COLONY_HPP

#include <cmath>
#include <orvanta/colony/bee_best_group.hpp>
#include <vector>

#include "scripted_draws.hpp"

namespace orvanta::testing {

template <SiteLayout layout, int sites, int randomScouts = 1, int foragers = 1>
struct TinyConfig {
  static constexpr int dimension = 1;
  static constexpr double lowerBound = 0;
  static constexpr double upperBound = randMax;
  static constexpr SiteLayout siteLayout = layout;
  static constexpr int scoutCount = sites;
  static constexpr int randomScoutCount = randomScouts;
  static constexpr int foragerCount = foragers;
  static constexpr double foragerRadius = randMax;
  static constexpr int generationCount = 1;
  static double calculateFitness(const double* components) {
    return std::floor(components[0] / 10);
  }
};

// Scripted draws for points given as rand() values.
inline ScriptedDraws drawsAt(const std::vector<long>& points) {
  std::vector<double> draws;
  for (long r : points) draws.push_back(drawOfRand(r));
  return ScriptedDraws(std::move(draws));
}

inline std::vector<long> sequenceOf(std::initializer_list<std::vector<long>> parts) {
  std::vector<long> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The sites' points, worst first.
template <class Colony>
std::vector<long> pointsOf(const Colony& colony) {
  std::vector<long> points;
  for (int i = 0; i < colony.size(); ++i)
    points.push_back(std::lround(colony.beeAt(i).getSolution(0)));
  return points;
}

}  // namespace orvanta::testing

#endif
