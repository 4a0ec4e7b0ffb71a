// Parallel evaluation on 1, 2, 4 and 8 threads (capped at the machine's
// cores) of three 10-D objectives: a plain sphere, the cheapest there is,
// where threads must cost little; and Rastrigin made to cost about 20 us and
// about 300 us a call, where they must pay. Prints wall time and, against
// one thread, the time ratio, speed-up and efficiency of the median of
// five runs, and checks that every thread count gives the same result, bit
// for bit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <orvanta/detail/worker_pool.hpp>
#include <orvanta/orvanta.hpp>
#include <thread>
#include <vector>

#include "costly_objective.hpp"

namespace {

int costRounds = 1;
double costlyRastrigin(std::span<const double> x) {
  return bench::rastriginAfterArithmetic(x, costRounds);
}

bool sameResult(const orvanta::Result& a, const orvanta::Result& b) {
  return a.point == b.point && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
         a.evaluations == b.evaluations && a.generations == b.generations;
}

struct Case {
  const char* name;
  double secondsPerCall;  // 0: no added cost
  std::int64_t evaluations;
};

}  // namespace

int main() {
  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
  const int cores = orvanta::detail::usableCpus();
  std::printf("10-D objectives, the default strategy; median of 5 runs; %d usable cores\n", cores);
  bool allSame = true;
  for (const Case& c :
       {Case{"sphere (cheapest)", 0, 200000}, Case{"Rastrigin, ~20 us a call", 20e-6, 20000},
        Case{"Rastrigin, ~300 us a call", 300e-6, 3000}}) {
    if (c.secondsPerCall > 0) costRounds = bench::roundsCosting(c.secondsPerCall);
    const auto objective = [&](std::span<const double> x) {
      return c.secondsPerCall > 0 ? costlyRastrigin(x) : bench::sphere(x);
    };
    std::printf("\n%s, %lld evaluations\n", c.name, static_cast<long long>(c.evaluations));
    std::printf("threads  wall (s)  time ratio  speed-up  efficiency  result\n");
    orvanta::Result reference;
    double oneThread = 0;
    for (int threads : {1, 2, 4, 8}) {
      if (threads > cores) break;
      orvanta::Options options;
      options.seed = 2026;
      options.evaluationBudget = c.evaluations;
      options.threads = threads;
      orvanta::Result result;
      std::vector<double> walls;
      for (int run = 0; run < 5; ++run)
        walls.push_back(
            bench::secondsOf([&] { result = orvanta::minimize(objective, box, options); }));
      std::nth_element(walls.begin(), walls.begin() + 2, walls.end());
      const double wall = walls[2];
      if (threads == 1) {
        reference = result;
        oneThread = wall;
      }
      const bool same = sameResult(result, reference);
      allSame = allSame && same;
      std::printf("%7d  %8.3f  %10.2f  %8.2f  %10.2f  %s\n", threads, wall, wall / oneThread,
                  oneThread / wall, oneThread / wall / threads, same ? "identical" : "DIFFERENT");
    }
  }
  return allSame ? 0 : 1;
}
