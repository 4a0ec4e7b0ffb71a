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
// naming the rule.
#ifndef ORVANTA_CONFIGURATION_HPP
#define ORVANTA_CONFIGURATION_HPP

#include <limits>
#include <type_traits>

namespace orvanta {

// How a site of the table holds its bee: the bee itself, or a ScoutGroup
// record that carries the bee and its patch size.
enum class SiteLayout { bareBee, scoutGroup };

template <class Config>
struct CheckedConfiguration {
  static_assert(Config::dimension >= 1, "orvanta: dimension must be at least 1");
  static_assert(Config::lowerBound < Config::upperBound,
                "orvanta: lowerBound must be below upperBound");
  static_assert(Config::upperBound - Config::lowerBound < std::numeric_limits<double>::infinity(),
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

}  // namespace orvanta

#endif
