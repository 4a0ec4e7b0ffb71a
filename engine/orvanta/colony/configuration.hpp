// The configuration of a colony: one type whose static members fix every
// parameter at build time. The engine is a template over it. Write one like
//
//   struct MyProblem {
//     static constexpr int dimension = 2;            // components of a point
//     static constexpr double lowerBound = -5;       // the box of every component
//     static constexpr double upperBound = 5;
//     static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
//     static constexpr int scoutCount = 10;          // sites in the table
//     static constexpr int randomScoutCount = 30;    // random scouts per generation
//     static constexpr int foragerCount = 20;        // foragers per site and generation
//     static constexpr double foragerRadius = 0.5;   // half-width of a forager's box
//     static constexpr int generationCount = 100;
//     // The objective, larger is better: any function or callable object that
//     // takes the dimension components as const double* and returns a double.
//     // It must be pure (no state, no draws) and must not return NaN.
//     static double calculateFitness(const double* components);
//   };
//
// A configuration that breaks a rule below fails to compile with a message
// naming the rule. The same colony code also runs on a configuration made at
// run time (orvanta::minimize and maximize); FixedConfiguration gives a
// build-time one the shape the colony reads.
#ifndef ORVANTA_CONFIGURATION_HPP
#define ORVANTA_CONFIGURATION_HPP

#include <array>
#include <concepts>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "../detail/cplusplus20.hpp"

namespace orvanta {

// How a site of the table holds its bee: the bee itself, or a ScoutGroup
// record that carries the bee and its patch size.
enum class SiteLayout { bareBee, scoutGroup };

template <class Config>
struct CheckedConfiguration {
  template <class T>
  static constexpr bool isCount = std::same_as<std::remove_cv_t<T>, int>;

  static_assert(isCount<decltype(Config::dimension)>, "orvanta: dimension must be an int");
  static_assert(isCount<decltype(Config::scoutCount)>, "orvanta: scoutCount must be an int");
  static_assert(isCount<decltype(Config::randomScoutCount)>,
                "orvanta: randomScoutCount must be an int");
  static_assert(isCount<decltype(Config::foragerCount)>, "orvanta: foragerCount must be an int");
  static_assert(isCount<decltype(Config::generationCount)>,
                "orvanta: generationCount must be an int");
  static_assert(Config::dimension >= 1, "orvanta: dimension must be at least 1");
  static_assert(Config::lowerBound < Config::upperBound,
                "orvanta: lowerBound must be below upperBound");
  // Written as a comparison of halves so that the test itself cannot overflow.
  static_assert(Config::upperBound / 2 - Config::lowerBound / 2 <
                    std::numeric_limits<double>::max() / 2,
                "orvanta: the box from lowerBound to upperBound must have a finite width");
  static_assert(Config::scoutCount >= 1, "orvanta: scoutCount must be at least 1");
  static_assert(Config::randomScoutCount >= 1, "orvanta: randomScoutCount must be at least 1");
  static_assert(Config::foragerCount >= 1, "orvanta: foragerCount must be at least 1");
  static_assert(Config::generationCount >= 1, "orvanta: generationCount must be at least 1");
  static_assert(Config::foragerRadius >= 0, "orvanta: foragerRadius must not be negative");
  static_assert(std::is_same_v<std::remove_cv_t<decltype(Config::siteLayout)>, SiteLayout>,
                "orvanta: siteLayout must be an orvanta::SiteLayout");
  static_assert(std::is_invocable_r_v<double, decltype(Config::calculateFitness), const double*>,
                "orvanta: calculateFitness must take const double* and return a double");
  static constexpr bool valid = true;
};

// Whether a type is a build-time configuration (as above) rather than one
// made at run time.
template <class Config>
concept BuildTimeConfiguration = requires {
  { Config::dimension } -> std::convertible_to<int>;
  Config::calculateFitness;
};

// A build-time configuration in the shape the colony reads. It is empty:
// every call folds to a constant or to the configuration's objective.
template <class Config>
struct FixedConfiguration {
  static_assert(CheckedConfiguration<Config>::valid);

  using Point = std::array<double, Config::dimension>;
  template <class Site>
  using Table = std::array<Site, Config::scoutCount>;

  // The one object the colony and its bees hold a reference to; being empty,
  // it carries nothing a call reads.
  static FixedConfiguration& instance() {
    static FixedConfiguration empty;
    return empty;
  }

  static constexpr SiteLayout siteLayout = Config::siteLayout;
  static constexpr int dimension() { return Config::dimension; }
  static constexpr int scoutCount() { return Config::scoutCount; }
  static constexpr int randomScoutCount() { return Config::randomScoutCount; }
  static constexpr int foragerCount() { return Config::foragerCount; }
  static constexpr double foragerRadius() { return Config::foragerRadius; }
  static constexpr int generationCount() { return Config::generationCount; }
  static constexpr double lower(int) { return Config::lowerBound; }
  static constexpr double upper(int) { return Config::upperBound; }
  // Radii are absolute: the same for every component.
  static constexpr double radiusOf(int, double radius) { return radius; }
  // A build-time run has no evaluation budget.
  static constexpr bool exhausted() { return false; }

  template <class Site>
  static constexpr Table<Site> makeTable() {
    return {};
  }

  // Whether a forager of this radius spans the whole box from any point in
  // it, and the scout formula cannot round a point past upperBound: such a
  // forager may then be drawn exactly as a scout is.
  static constexpr bool radiusSpansBox(double radius) {
    return (Config::upperBound - Config::lowerBound) + Config::lowerBound <= Config::upperBound &&
           Config::lowerBound + radius >= Config::upperBound &&
           Config::upperBound - radius <= Config::lowerBound;
  }

  static double fitness(const double* components) { return Config::calculateFitness(components); }
};

// The configuration the colony reads for a given template argument: a
// build-time configuration adapted, or a run-time one as it is.
template <class Config>
struct ConfigurationOf {
  using type = Config;
};
template <BuildTimeConfiguration Config>
struct ConfigurationOf<Config> {
  using type = FixedConfiguration<Config>;
};

}  // namespace orvanta

#endif
