// A mixed-integer design with constraints from C++: the pressure vessel of
// Sandgren (1990), as examples/python/pressure_vessel.py has it. The shell
// and head thicknesses are whole numbers of sixteenths of an inch
// (options.integers); the objective writes the four constraint values
// g_i(x) <= 0 into its second argument (options.constraintCount).
#include <cmath>
#include <cstdio>
#include <numbers>
#include <orvanta/orvanta.hpp>
#include <span>
#include <utility>
#include <vector>

int main() {
  constexpr double sixteenth = 0.0625, pi = std::numbers::pi;
  const std::vector<std::pair<double, double>> box = {{1, 99}, {1, 99}, {10, 200}, {10, 200}};
  orvanta::Options options;
  options.seed = 1;
  options.evaluationBudget = 20000;
  options.integers = {0, 1};
  options.constraintCount = 4;
  const orvanta::Result result = orvanta::minimize(
      [&](std::span<const double> x, std::span<double> g) {
        const double shell = x[0] * sixteenth, head = x[1] * sixteenth, radius = x[2],
                     length = x[3];
        g[0] = 0.0193 * radius - shell;
        g[1] = 0.00954 * radius - head;
        g[2] = 1296000 - pi * radius * radius * length - 4.0 / 3 * pi * radius * radius * radius;
        g[3] = length - 240;
        return 0.6224 * shell * radius * length + 1.7781 * head * radius * radius +
               3.1661 * shell * shell * length + 19.84 * shell * shell * radius;
      },
      box, options);
  std::printf("cost %.2f: shell %.0f/16 in, head %.0f/16 in, radius %.4f in, length %.4f in; %s\n",
              result.value, result.point[0], result.point[1], result.point[2], result.point[3],
              result.feasible() ? "feasible" : "infeasible");
}
