// Prints the result of orvanta::minimize (or maximize) on one of a few
// objectives, each double as the hexadecimal of its bits, for the Python
// suite to compare with orvanta.minimize on the same objective written in
// Python (python/tests/objectives.py, operation for operation).
//   result_bits OBJECTIVE DIMENSION SEED BUDGET STRATEGY SENSE
// prints "evaluations generations value point[0] point[1] ...".
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <orvanta/orvanta.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

double rosenbrock(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double valley = x[k + 1] - x[k] * x[k], offset = 1 - x[k];
    sum += 100 * valley * valley + offset * offset;
  }
  return sum;
}

double rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) sum += v * v - 10 * std::cos(2 * std::numbers::pi * v);
  return sum;
}

// NaN on half of the box, the squared distance from (0.5, ...) elsewhere.
double holes(std::span<const double> x) {
  if (x[0] < 0) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (double v : x) sum += (v - 0.5) * (v - 0.5);
  return sum;
}

unsigned long long bits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 8 ? argv[7] : "";
  if (argc != 7 && !(argc == 8 && (mode == "mixed" || mode == "surrogate"))) {
    std::fprintf(stderr,
                 "usage: result_bits OBJECTIVE DIMENSION SEED BUDGET STRATEGY SENSE "
                 "[mixed | surrogate]\n");
    return 2;
  }
  // mixed: component 0 an integer, component 1 fixed at 0.5, and the
  // constraint x[2] <= 1; surrogate: options.surrogate.
  const bool mixed = mode == "mixed";
  const std::string name = argv[1], strategy = argv[5], sense = argv[6];
  double (*objective)(std::span<const double>) = name == "rosenbrock"  ? rosenbrock
                                                 : name == "rastrigin" ? rastrigin
                                                 : name == "holes"     ? holes
                                                                       : nullptr;
  if (!objective) {
    std::fprintf(stderr, "result_bits: no objective %s\n", argv[1]);
    return 2;
  }
  std::vector<std::pair<double, double>> box(std::strtoul(argv[2], nullptr, 10), {-3, 4});
  orvanta::Options options;
  options.seed = std::strtoull(argv[3], nullptr, 10);
  options.evaluationBudget = std::strtoll(argv[4], nullptr, 10);
  for (const orvanta::Strategy named : orvanta::strategies())
    if (strategy == orvanta::nameOf(named)) options.strategy = named;
  options.surrogate = mode == "surrogate";
  orvanta::Result result;
  if (mixed) {
    options.integers = {0};
    options.constraintCount = 1;
    box[1] = {0.5, 0.5};
    const auto constrained = [&](std::span<const double> x, std::span<double> g) {
      g[0] = x[2] - 1;
      return objective(x);
    };
    result = sense == "maximize" ? orvanta::maximize(constrained, box, options)
                                 : orvanta::minimize(constrained, box, options);
  } else {
    result = sense == "maximize" ? orvanta::maximize(objective, box, options)
                                 : orvanta::minimize(objective, box, options);
  }
  std::printf("%lld %d %016llx", static_cast<long long>(result.evaluations), result.generations,
              bits(result.value));
  for (double v : result.point) std::printf(" %016llx", bits(v));
  std::printf("\n");
}
