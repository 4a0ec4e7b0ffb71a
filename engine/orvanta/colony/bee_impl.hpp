#ifndef ORVANTA_BEE_IMPL_HPP
#define ORVANTA_BEE_IMPL_HPP

#include <utility>

#include "../detail/cplusplus20.hpp"
#include "../detail/exact_arithmetic_begin.hpp"
#include "bee.hpp"

namespace orvanta {

template <class Config>
template <class Draw>
Bee<Config>::Bee(Configuration& config, Draw& draw)
    : solutionVector(drawScoutPoint(config, draw)),
      cachedFitness(config.fitness(solutionVector.data())) {}

template <class Config>
template <class Draw>
Bee<Config>::Bee(const Bee& centre, double radius, Configuration& config, Draw& draw)
    : solutionVector(drawForagerPoint(centre.solutionVector, radius, config, draw)),
      cachedFitness(config.fitness(solutionVector.data())) {}

// A point with component k set to component(k), in component order.
template <class Config>
template <class Component>
auto Bee<Config>::pointOf(const Configuration& config, Component&& component) -> Point {
  if constexpr (std::is_empty_v<Configuration>) {
    // Unrolled: a braced list is evaluated left to right, so the draws keep
    // their component order.
    return [&]<int... k>(std::integer_sequence<int, k...>) { return Point{component(k)...}; }
    (std::make_integer_sequence<int, Configuration::dimension()>());
  } else {
    Point point(config.dimension());
    for (int k = 0; k < config.dimension(); ++k) point[k] = component(k);
    return point;
  }
}

template <class Config>
template <class Draw>
auto Bee<Config>::drawScoutPoint(Configuration& config, Draw& draw) -> Point {
  return pointOf(config,
                 [&](int k) { return scoutComponent(config.lower(k), config.upper(k), draw); });
}

template <class Config>
template <class Draw>
auto Bee<Config>::drawForagerPoint(const Point& centre, double radius, Configuration& config,
                                   Draw& draw) -> Point {
  // A radius that reaches across the box from every point in it clips every
  // forager box to the search box itself: the forager is then drawn exactly
  // as a scout is, with the same operations in the same order.
  if (config.radiusSpansBox(radius)) return drawScoutPoint(config, draw);
  return pointOf(config, [&](int k) {
    return foragerComponent(centre[k], config.radiusOf(k, radius), config.lower(k), config.upper(k),
                            draw);
  });
}

template <class Config>
void Bee<Config>::print(std::ostream& out) const {
  for (int k = 0; k < static_cast<int>(solutionVector.size()); ++k)
    out << 'x' << k + 1 << " = " << solutionVector[k] << ' ';
  out << "fitness = " << cachedFitness;
}

}  // namespace orvanta

#include "../detail/exact_arithmetic_end.hpp"

#endif
