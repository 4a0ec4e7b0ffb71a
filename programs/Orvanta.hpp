// Orvanta: one variable in [-100000, 100000], maximising a quartic whose best
// value is 15, at 0. Twenty bare-bee sites.
#ifndef ORVANTA_PROGRAMS_ORVANTA_HPP
#define ORVANTA_PROGRAMS_ORVANTA_HPP

#include <orvanta/colony/configuration.hpp>

struct OrvantaConfig {
  static constexpr int dimension = 1;
  static constexpr double lowerBound = -100000;
  static constexpr double upperBound = 100000;
  static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
  static constexpr int scoutCount = 20;
  static constexpr int randomScoutCount = 180;
  static constexpr int foragerCount = 20;
  static constexpr double foragerRadius = 50;
  static constexpr int generationCount = 100;

  // -((x + x) * x + 3 * x^4 - 15), evaluated in exactly this order so that
  // every run rounds the same way.
  static double calculateFitness(const double* components) {
    const double x = components[0];
    const double square = x * x;
    const double fourthPower = square * square;
    const double quarticTerm = 3 * fourthPower;
    double sum = (x + x) * x;
    sum = sum + quarticTerm;
    sum = sum - 15;
    return -sum;
  }
};

#endif
