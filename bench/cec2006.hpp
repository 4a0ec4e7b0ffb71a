// Five of the CEC 2006 constrained test problems (Liang et al., "Problem
// definitions and evaluation criteria for the CEC 2006 special session on
// constrained real-parameter optimization"): g04, g06, g07, g09 and g10, each
// with inequality constraints only. Each problem is its objective f, its
// constraints g_i (a point is feasible when every g_i(x) <= 0), its box, the
// best known value f* and the best known point x*, as the paper gives them.
// bench/constraints_scipy.py holds the same definitions for scipy; the
// constraint benchmark's `points` mode prints both sides' values for
// bench/constraints.sh to compare.
#ifndef ORVANTA_BENCH_CEC2006_HPP
#define ORVANTA_BENCH_CEC2006_HPP

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace cec2006 {

struct Problem {
  std::string_view name;
  int constraintCount;
  std::vector<std::pair<double, double>> box;  // (lower, upper) per component
  double bestValue;                            // f*
  std::vector<double> bestPoint;               // x*
  // Writes g_1..g_m into g and returns f(x).
  double (*evaluate)(std::span<const double> x, std::span<double> g);

  int dimension() const { return static_cast<int>(box.size()); }
};

// x[0] is the paper's x1 throughout, so each line reads as the paper's does.

inline double g04(std::span<const double> x, std::span<double> g) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
  const double u = 85.334407 + 0.0056858 * x2 * x5 + 0.0006262 * x1 * x4 - 0.0022053 * x3 * x5;
  const double v = 80.51249 + 0.0071317 * x2 * x5 + 0.0029955 * x1 * x2 + 0.0021813 * x3 * x3;
  const double w = 9.300961 + 0.0047026 * x3 * x5 + 0.0012547 * x1 * x3 + 0.0019085 * x3 * x4;
  g[0] = u - 92;  // 0 <= u <= 92
  g[1] = -u;
  g[2] = v - 110;  // 90 <= v <= 110
  g[3] = -v + 90;
  g[4] = w - 25;  // 20 <= w <= 25
  g[5] = -w + 20;
  return 5.3578547 * x3 * x3 + 0.8356891 * x1 * x5 + 37.293239 * x1 - 40792.141;
}

inline double g06(std::span<const double> x, std::span<double> g) {
  const double x1 = x[0], x2 = x[1];
  g[0] = -(x1 - 5) * (x1 - 5) - (x2 - 5) * (x2 - 5) + 100;
  g[1] = (x1 - 6) * (x1 - 6) + (x2 - 5) * (x2 - 5) - 82.81;
  return (x1 - 10) * (x1 - 10) * (x1 - 10) + (x2 - 20) * (x2 - 20) * (x2 - 20);
}

inline double g07(std::span<const double> x, std::span<double> g) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
  const double x6 = x[5], x7 = x[6], x8 = x[7], x9 = x[8], x10 = x[9];
  g[0] = -105 + 4 * x1 + 5 * x2 - 3 * x7 + 9 * x8;
  g[1] = 10 * x1 - 8 * x2 - 17 * x7 + 2 * x8;
  g[2] = -8 * x1 + 2 * x2 + 5 * x9 - 2 * x10 - 12;
  g[3] = 3 * (x1 - 2) * (x1 - 2) + 4 * (x2 - 3) * (x2 - 3) + 2 * x3 * x3 - 7 * x4 - 120;
  g[4] = 5 * x1 * x1 + 8 * x2 + (x3 - 6) * (x3 - 6) - 2 * x4 - 40;
  g[5] = x1 * x1 + 2 * (x2 - 2) * (x2 - 2) - 2 * x1 * x2 + 14 * x5 - 6 * x6;
  g[6] = 0.5 * (x1 - 8) * (x1 - 8) + 2 * (x2 - 4) * (x2 - 4) + 3 * x5 * x5 - x6 - 30;
  g[7] = -3 * x1 + 6 * x2 + 12 * (x9 - 8) * (x9 - 8) - 7 * x10;
  return x1 * x1 + x2 * x2 + x1 * x2 - 14 * x1 - 16 * x2 + (x3 - 10) * (x3 - 10) +
         4 * (x4 - 5) * (x4 - 5) + (x5 - 3) * (x5 - 3) + 2 * (x6 - 1) * (x6 - 1) + 5 * x7 * x7 +
         7 * (x8 - 11) * (x8 - 11) + 2 * (x9 - 10) * (x9 - 10) + (x10 - 7) * (x10 - 7) + 45;
}

inline double g09(std::span<const double> x, std::span<double> g) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6];
  const double x2sq = x2 * x2, x3sq = x3 * x3, x5sq = x5 * x5, x7sq = x7 * x7;
  g[0] = -127 + 2 * x1 * x1 + 3 * x2sq * x2sq + x3 + 4 * x4 * x4 + 5 * x5;
  g[1] = -282 + 7 * x1 + 3 * x2 + 10 * x3sq + x4 - x5;
  g[2] = -196 + 23 * x1 + x2sq + 6 * x6 * x6 - 8 * x7;
  g[3] = 4 * x1 * x1 + x2sq - 3 * x1 * x2 + 2 * x3sq + 5 * x6 - 11 * x7;
  return (x1 - 10) * (x1 - 10) + 5 * (x2 - 12) * (x2 - 12) + x3sq * x3sq +
         3 * (x4 - 11) * (x4 - 11) + 10 * x5sq * x5sq * x5sq + 7 * x6 * x6 + x7sq * x7sq -
         4 * x6 * x7 - 10 * x6 - 8 * x7;
}

inline double g10(std::span<const double> x, std::span<double> g) {
  const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4], x6 = x[5], x7 = x[6];
  const double x8 = x[7];
  g[0] = -1 + 0.0025 * (x4 + x6);
  g[1] = -1 + 0.0025 * (x5 + x7 - x4);
  g[2] = -1 + 0.01 * (x8 - x5);
  g[3] = -x1 * x6 + 833.33252 * x4 + 100 * x1 - 83333.333;
  g[4] = -x2 * x7 + 1250 * x5 + x2 * x4 - 1250 * x4;
  g[5] = -x3 * x8 + 1250000 + x3 * x5 - 2500 * x5;
  return x1 + x2 + x3;
}

inline const std::vector<Problem>& problems() {
  static const std::vector<Problem> all = {
      {"g04",
       6,
       {{78, 102}, {33, 45}, {27, 45}, {27, 45}, {27, 45}},
       -30665.53867178332,
       {78, 33, 29.9952560256815985, 45, 36.7758129057882073},
       g04},
      {"g06",
       2,
       {{13, 100}, {0, 100}},
       -6961.81387558015,
       {14.09500000000000064, 0.8429607892154795668},
       g06},
      {"g07",
       8,
       std::vector<std::pair<double, double>>(10, {-10, 10}),
       24.30620906818,
       {2.17199634142692, 2.3636830416034, 8.77392573913157, 5.09598443745173, 0.990654756560493,
        1.43057392853463, 1.32164415364306, 9.82872576524495, 8.2800915887356, 8.3759266477347},
       g07},
      {"g09",
       4,
       std::vector<std::pair<double, double>>(7, {-10, 10}),
       680.630057374402,
       {2.33049935147405174, 1.95137236847114592, -0.477541399510615805, 4.36572624923625874,
        -0.624486959100388983, 1.03813099410962173, 1.5942266780671519},
       g09},
      {"g10",
       6,
       {{100, 10000},
        {1000, 10000},
        {1000, 10000},
        {10, 1000},
        {10, 1000},
        {10, 1000},
        {10, 1000},
        {10, 1000}},
       7049.24802052867,
       {579.306685017979589, 1359.97067807935605, 5109.97065743133317, 182.01769963061534,
        295.601173702746792, 217.982300369384632, 286.41652592786852, 395.601173702746735},
       g10},
  };
  return all;
}

inline const Problem* find(std::string_view name) {
  for (const Problem& problem : problems())
    if (problem.name == name) return &problem;
  return nullptr;
}

// The sum over the constraints of max(0, g_i): 0 exactly when the point is
// feasible with no tolerance.
inline double violation(std::span<const double> g) {
  double sum = 0;
  for (double value : g) sum += std::max(0.0, value);
  return sum;
}

}  // namespace cec2006

#endif
