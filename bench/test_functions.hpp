// Standard test functions for minimisation, each with its usual box and the
// value a run must reach to count as solved. Shared by the benchmarks.
#ifndef ORVANTA_BENCH_TEST_FUNCTIONS_HPP
#define ORVANTA_BENCH_TEST_FUNCTIONS_HPP

#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace bench {

using Objective = double (*)(std::span<const double>);

struct TestFunction {
  std::string name;
  Objective objective;
  double lower, upper;
  double tolerance;  // a final value at or below this (the optimum is 0) solves it
};

inline double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}

inline double rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) sum += v * v - 10 * std::cos(2 * std::numbers::pi * v);
  return sum;
}

inline double rosenbrock(std::span<const double> x) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double valley = x[i + 1] - x[i] * x[i], offset = 1 - x[i];
    sum += 100 * valley * valley + offset * offset;
  }
  return sum;
}

inline double ackley(std::span<const double> x) {
  double squares = 0, cosines = 0;
  for (double v : x) {
    squares += v * v;
    cosines += std::cos(2 * std::numbers::pi * v);
  }
  const double n = static_cast<double>(x.size());
  return -20 * std::exp(-0.2 * std::sqrt(squares / n)) - std::exp(cosines / n) + 20 +
         std::numbers::e;
}

inline double griewank(std::span<const double> x) {
  double sum = 0, product = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += x[i] * x[i] / 4000;
    product *= std::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
  }
  return sum - product + 1;
}

// Ill-conditioned: axis weights from 1 to 1e6.
inline double ellipsoid(std::span<const double> x) {
  double sum = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    sum += std::pow(1e6, static_cast<double>(i) / std::max(1.0, n - 1)) * x[i] * x[i];
  return sum;
}

// Not separable: every component's weight depends on the ones before it.
inline double schwefel12(std::span<const double> x) {
  double sum = 0, prefix = 0;
  for (double v : x) {
    prefix += v;
    sum += prefix * prefix;
  }
  return sum;
}

inline double levy(std::span<const double> x) {
  const auto w = [](double v) { return 1 + (v - 1) / 4; };
  const double pi = std::numbers::pi;
  const double first = std::sin(pi * w(x[0]));
  double sum = first * first;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double wi = w(x[i]), s = std::sin(pi * wi + 1);
    sum += (wi - 1) * (wi - 1) * (1 + 10 * s * s);
  }
  const double wn = w(x.back()), s = std::sin(2 * pi * wn);
  return sum + (wn - 1) * (wn - 1) * (1 + s * s);
}

// The optimum lies near a corner of the box: 418.9829 per component.
inline double schwefel(std::span<const double> x) {
  double sum = 418.9828872724338 * static_cast<double>(x.size());
  for (double v : x) sum -= v * std::sin(std::sqrt(std::abs(v)));
  return sum;
}

// The three the peer comparison reports, then more for judging robustness.
inline const std::vector<TestFunction>& peerFunctions() {
  static const std::vector<TestFunction> functions = {
      {"sphere", sphere, -5.12, 5.12, 1e-6},
      {"Rastrigin", rastrigin, -5.12, 5.12, 1e-6},
      {"Rosenbrock", rosenbrock, -5, 10, 1e-2},
  };
  return functions;
}

inline const std::vector<TestFunction>& moreFunctions() {
  static const std::vector<TestFunction> functions = {
      {"Ackley", ackley, -32.768, 32.768, 1e-6},
      {"Griewank", griewank, -600, 600, 1e-6},
      {"ellipsoid", ellipsoid, -5.12, 5.12, 1e-6},
      {"Schwefel 1.2", schwefel12, -65.536, 65.536, 1e-6},
      {"Levy", levy, -10, 10, 1e-6},
      {"Schwefel", schwefel, -500, 500, 1e-2},
  };
  return functions;
}

}  // namespace bench

#endif
