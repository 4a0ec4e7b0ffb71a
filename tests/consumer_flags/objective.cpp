// The objectives of the consumer-flags test, compiled once with the
// project's own flags: only the engine, included by run.cpp, is compiled
// with each consumer's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Rosenbrock's order in values below the smallest normal double, made from
// its bits so that a flush to zero in the consumer's program cannot touch
// them: read as zero by the ranking, they would all tie.
double subnormal(std::span<const double> x) {
  const double scaled = std::min(rosenbrock(x), 1e9) * 1e6;  // below 2^52
  return std::bit_cast<double>(static_cast<std::uint64_t>(scaled));
}
