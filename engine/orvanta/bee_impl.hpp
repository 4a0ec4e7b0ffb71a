#ifndef ORVANTA_BEE_IMPL_HPP
#define ORVANTA_BEE_IMPL_HPP

#include "bee.hpp"

namespace orvanta {

template <class Config>
template <class Draw>
Bee<Config>::Bee(Draw& draw)
    : solutionVector(drawScoutPoint(draw)),
      cachedFitness(Config::calculateFitness(solutionVector.data())) {}

template <class Config>
template <class Draw>
Bee<Config>::Bee(const Bee& centre, double radius, Draw& draw)
    : solutionVector(drawForagerPoint(centre.solutionVector, radius, draw)),
      cachedFitness(Config::calculateFitness(solutionVector.data())) {}

template <class Config>
template <class Draw>
auto Bee<Config>::drawScoutPoint(Draw& draw) -> Point {
  constexpr double width = Config::upperBound - Config::lowerBound;
  Point point;
  for (double& component : point) component = draw() * width + Config::lowerBound;
  return point;
}

template <class Config>
template <class Draw>
auto Bee<Config>::drawForagerPoint(const Point& centre, double radius, Draw& draw) -> Point {
  // A radius that reaches across the box from every point in it clips every
  // forager box to the search box itself: the forager is then drawn exactly
  // as a scout is, with the same operations in the same order.
  if (pointsStayInBox && Config::lowerBound + radius >= Config::upperBound &&
      Config::upperBound - radius <= Config::lowerBound)
    return drawScoutPoint(draw);
  Point point;
  for (int k = 0; k < dimension; ++k) {
    // Both tests are strict: a sum or difference landing on a bound yields the bound.
    const double c = centre[k];
    const double high = c + radius < Config::upperBound ? c + radius : Config::upperBound;
    const double low = c - radius > Config::lowerBound ? c - radius : Config::lowerBound;
    point[k] = (high - low) * draw() + low;
  }
  return point;
}

template <class Config>
void Bee<Config>::print(std::ostream& out) const {
  for (int k = 0; k < dimension; ++k) out << 'x' << k + 1 << " = " << solutionVector[k] << ' ';
  out << "fitness = " << cachedFitness;
}

}  // namespace orvanta

#endif
