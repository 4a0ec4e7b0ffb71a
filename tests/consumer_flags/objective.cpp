// The objectives of the consumer-flags test, compiled once with the
// project's own flags: only the engine, included by run.cpp, is compiled
// with each consumer's.
#include <cmath>
#include <cstddef>
#include <span>

double rosenbrock(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double valley = x[k + 1] - x[k] * x[k], offset = 1 - x[k];
    sum += 100 * valley * valley + offset * offset;
  }
  return sum;
}

// NaN over part of the box.
double holes(std::span<const double> x) { return x[0] > 1 ? std::nan("") : rosenbrock(x); }
