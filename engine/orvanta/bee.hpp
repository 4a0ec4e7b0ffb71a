// Bee: one candidate solution, a point of the search box and its fitness.
// A bee is immutable: both are fixed when it is made, and the fitness is
// computed exactly once, as the last step of construction.
#ifndef ORVANTA_BEE_HPP
#define ORVANTA_BEE_HPP

#include <array>
#include <ostream>

#include "configuration.hpp"

namespace orvanta {

template <class Config>
class Bee {
  static_assert(CheckedConfiguration<Config>::valid);

 public:
  static constexpr int dimension = Config::dimension;
  using Point = std::array<double, dimension>;

  // A scout: every component drawn uniformly over [lowerBound, upperBound].
  template <class Draw>
  explicit Bee(Draw& draw);

  // A forager: every component drawn uniformly in [c - radius, c + radius]
  // around the centre's component c, with the box clipped to the search box.
  template <class Draw>
  Bee(const Bee& centre, double radius, Draw& draw);

  // Bees are never copied or assigned; a bee made on the stack may be moved
  // once into the site that keeps it.
  Bee(const Bee&) = delete;
  Bee& operator=(const Bee&) = delete;
  Bee(Bee&&) noexcept = default;
  Bee& operator=(Bee&&) = delete;

  double getSolution(int k) const { return solutionVector[k]; }
  const Point& getPoint() const { return solutionVector; }
  double getFitness() const { return cachedFitness; }

  // Writes "x1 = ... xn = ... fitness = ..." without a line end.
  void print(std::ostream& out) const;

 private:
  // Whether the largest point the draw formula can give, at draw 1, is still
  // inside the box. Rounding could otherwise carry a point past upperBound.
  static constexpr bool pointsStayInBox =
      (Config::upperBound - Config::lowerBound) + Config::lowerBound <= Config::upperBound;

  template <class Draw>
  static Point drawScoutPoint(Draw& draw);
  template <class Draw>
  static Point drawForagerPoint(const Point& centre, double radius, Draw& draw);

  const Point solutionVector;
  const double cachedFitness;
};

}  // namespace orvanta

#include "bee_impl.hpp"

#endif
