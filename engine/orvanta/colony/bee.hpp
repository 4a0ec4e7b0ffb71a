// Bee: one candidate solution, a point of the search box and its fitness.
// A bee is immutable: both are fixed when it is made, and the fitness is
// computed exactly once, as the last step of construction (or, for a
// candidate evaluated in a batch, handed in with its point).
#ifndef ORVANTA_BEE_HPP
#define ORVANTA_BEE_HPP

#include <concepts>
#include <ostream>
#include <type_traits>

#include "../detail/cplusplus20.hpp"
#include "../detail/exact_arithmetic_begin.hpp"
#include "configuration.hpp"

namespace orvanta {

// Config is a build-time configuration or a run-time one; see configuration.hpp.
template <class Config>
class Bee {
 public:
  using Configuration = typename ConfigurationOf<Config>::type;
  using Point = typename Configuration::Point;

  // A scout: every component drawn uniformly over its bounds.
  template <class Draw>
  Bee(Configuration& config, Draw& draw);
  template <class Draw>
  requires(!std::same_as<std::remove_cvref_t<Draw>, Bee> &&
           std::is_empty_v<Configuration>) explicit Bee(Draw& draw)
      : Bee(Configuration::instance(), draw) {}

  // A forager: every component drawn uniformly in [c - r, c + r] around the
  // centre's component c, with the box clipped to the search box; r is the
  // configuration's radius of component k for the given radius.
  template <class Draw>
  Bee(const Bee& centre, double radius, Configuration& config, Draw& draw);
  template <class Draw>
  requires std::is_empty_v<Configuration> Bee(const Bee& centre, double radius, Draw& draw)
      : Bee(centre, radius, Configuration::instance(), draw) {}

  // A candidate already evaluated, as a batch of candidates is.
  Bee(Point&& point, double fitness) : solutionVector(std::move(point)), cachedFitness(fitness) {}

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

  // One forager component: uniform in [c - radius, c + radius] clipped to
  // [lower, upper]. Both tests are strict: a sum or difference landing on a
  // bound yields the bound.
  template <class Draw>
  static double foragerComponent(double c, double radius, double lower, double upper, Draw& draw) {
    const double high = c + radius < upper ? c + radius : upper;
    const double low = c - radius > lower ? c - radius : lower;
    return (high - low) * draw() + low;
  }

  // One scout component: uniform over [lower, upper].
  template <class Draw>
  static double scoutComponent(double lower, double upper, Draw& draw) {
    return draw() * (upper - lower) + lower;
  }

 private:
  template <class Component>
  static Point pointOf(const Configuration& config, Component&& component);
  template <class Draw>
  static Point drawScoutPoint(Configuration& config, Draw& draw);
  template <class Draw>
  static Point drawForagerPoint(const Point& centre, double radius, Configuration& config,
                                Draw& draw);

  const Point solutionVector;
  const double cachedFitness;
};

}  // namespace orvanta

#include "../detail/exact_arithmetic_end.hpp"
#include "bee_impl.hpp"

#endif
