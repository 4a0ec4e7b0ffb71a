// Compiled by the build's tests once per case: each REJECT_ case must fail to
// compile with its message; with no case defined the file must compile.
#include <orvanta/colony/run.hpp>

struct Problem {
  static constexpr int dimension = 2;
  static constexpr double lowerBound = -1;
  static constexpr double upperBound = 1;
  static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
  static constexpr int scoutCount = 4;
  static constexpr int randomScoutCount = 4;
  static constexpr int foragerCount = 4;
  static constexpr double foragerRadius = 0.1;
  static constexpr int generationCount = 3;
  static constexpr auto calculateFitness = [](const double* x) { return -x[0] * x[0] - x[1]; };
};

struct Checked : Problem {
#if defined(REJECT_DIMENSION)
  static constexpr int dimension = 0;
#elif defined(REJECT_BOUNDS)
  static constexpr double lowerBound = 1;
#elif defined(REJECT_COUNT)
  static constexpr int foragerCount = 0;
#elif defined(REJECT_RADIUS)
  static constexpr double foragerRadius = -0.5;
#elif defined(REJECT_FRACTIONAL_COUNT)
  static constexpr double scoutCount = 4.5;
#elif defined(REJECT_WIDTH)
  static constexpr double lowerBound = -1e308;
  static constexpr double upperBound = 1e308;
#elif defined(REJECT_OBJECTIVE)
  static constexpr auto calculateFitness = [](int) { return 0.0; };
#endif
};

int main() {
  return orvanta::run<Checked>(1, [](int, const auto&) {}).fitness > 0;
}
