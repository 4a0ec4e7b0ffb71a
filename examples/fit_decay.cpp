// Fits y = a * exp(-b * t) + c to measurements, minimising the sum of squared
// residuals over a box with its own bounds for each parameter.
#include <cmath>
#include <cstdio>
#include <orvanta/orvanta.hpp>
#include <span>
#include <utility>
#include <vector>

struct Measurement {
  double t, y;
};

int main() {
  // Made from a = 4, b = 0.7, c = 0.5 with a little noise.
  const std::vector<Measurement> data = {{0.0, 4.52}, {0.5, 3.31}, {1.0, 2.47}, {1.5, 1.90},
                                         {2.0, 1.49}, {3.0, 1.00}, {4.0, 0.73}, {6.0, 0.56}};
  const auto squaredError = [&data](std::span<const double> p) {
    double sum = 0;
    for (const Measurement& m : data) {
      const double residual = p[0] * std::exp(-p[1] * m.t) + p[2] - m.y;
      sum += residual * residual;
    }
    return sum;
  };
  const std::vector<std::pair<double, double>> box = {{0, 10}, {0.01, 5}, {-1, 1}};  // a, b, c
  orvanta::Options options;
  options.seed = 42;
  options.evaluationBudget = 20000;
  const orvanta::Result fit = orvanta::minimize(squaredError, box, options);
  std::printf("a = %.4f, b = %.4f, c = %.4f: squared error %.6f after %lld evaluations\n",
              fit.point[0], fit.point[1], fit.point[2], fit.value,
              static_cast<long long>(fit.evaluations));
}
