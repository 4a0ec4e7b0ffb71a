// What a colony's configuration type provides. The engine is a template over
// such a type; every member is a build-time constant.
//
//   struct MyConfiguration {
//     static constexpr int dimension = 2;            // components per point
//     static constexpr double lowerBound = -5;       // box of every component
//     static constexpr double upperBound = 5;
//     static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
//     static constexpr int scoutCount = 10;          // sites in the table
//     static constexpr int randomScoutCount = 30;    // random scouts per pass
//     static constexpr int foragerCount = 20;        // foragers per site and pass
//     static constexpr double foragerRadius = 1;     // half-width of a forager's box
//     static constexpr int generationCount = 100;
//     static double calculateFitness(const double* components);  // larger is better
//   };
#ifndef ORVANTA_CONFIGURATION_HPP
#define ORVANTA_CONFIGURATION_HPP

namespace orvanta {

// How a site of the table holds its bee: the bee itself, or a record that
// carries the bee and its patch size.
enum class SiteLayout { bareBee, scoutGroup };

}  // namespace orvanta

#endif
