// A costly objective for the benchmarks of parallel evaluation: Rastrigin
// after rounds of dependent arithmetic that add exactly zero, so the value
// is Rastrigin's whatever the cost; the rounds that make a call cost a given
// time; and the wall time of a piece of work.
#ifndef ORVANTA_BENCH_COSTLY_OBJECTIVE_HPP
#define ORVANTA_BENCH_COSTLY_OBJECTIVE_HPP

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include "test_functions.hpp"

namespace bench {

inline double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double rastriginAfterArithmetic(std::span<const double> x, int rounds) {
  double drift = 0;
  for (int round = 0; round < rounds; ++round)
    for (double v : x) drift = std::sin(drift + v);
  return rastrigin(x) + drift * 0;
}

// Rounds that make one 10-D call cost about targetSeconds on this machine.
inline int roundsCosting(double targetSeconds) {
  const std::vector<double> point(10, 0.5);
  volatile double sink = 0;  // keeps the calls from being optimised away
  const double perCall = secondsOf([&] {
                           for (int i = 0; i < 200; ++i)
                             sink = sink + rastriginAfterArithmetic(point, 1000);
                         }) /
                         200;
  return std::max(1, static_cast<int>(1000 * targetSeconds / perCall));
}

}  // namespace bench

#endif
