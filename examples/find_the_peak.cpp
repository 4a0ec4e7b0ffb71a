// Maximises f(x, y) = 3 - (x - 1)^2 - (y + 2)^2 over [-10, 10]^2, whose peak
// is 3 at (1, -2), and stops as soon as the best site is within 1e-6 of it.
#include <cstdio>
#include <orvanta/colony/run.hpp>

struct Peak {
  static constexpr int dimension = 2;
  static constexpr double lowerBound = -10;
  static constexpr double upperBound = 10;
  static constexpr orvanta::SiteLayout siteLayout = orvanta::SiteLayout::bareBee;
  static constexpr int scoutCount = 20;
  static constexpr int randomScoutCount = 50;
  static constexpr int foragerCount = 30;
  static constexpr double foragerRadius = 0.5;
  static constexpr int generationCount = 200;
  static double calculateFitness(const double* p) {
    return 3 - (p[0] - 1) * (p[0] - 1) - (p[1] + 2) * (p[1] + 2);
  }
};

int main() {
  const auto result = orvanta::run<Peak>(42, [](int, const auto& sites) {
    return sites.best().getFitness() > 3 - 1e-6 ? orvanta::Next::stop : orvanta::Next::proceed;
  });
  std::printf("best point (%.4f, %.4f), fitness %.7f, after %d generations\n", result.point[0],
              result.point[1], result.fitness, result.generations);
  return result.fitness > 3 - 1e-6 ? 0 : 1;
}
