// Parallel evaluation: a costly 10-D objective (about 20 us a call), 20,000
// evaluations, on 1, 2, 4 and 8 threads (capped at the machine's cores).
// Prints wall time, speed-up and efficiency, and checks that every thread
// count gives the same result, bit for bit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <orvanta/orvanta.hpp>
#include <thread>
#include <vector>

#include "costly_objective.hpp"

namespace {

// Rastrigin, then enough dependent arithmetic to cost about 20 us a call.
int costRounds = 1;
double costlyRastrigin(std::span<const double> x) {
  return bench::rastriginAfterArithmetic(x, costRounds);
}

bool sameResult(const orvanta::Result& a, const orvanta::Result& b) {
  return a.point == b.point && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
         a.evaluations == b.evaluations && a.generations == b.generations;
}

}  // namespace

int main() {
  costRounds = bench::roundsCosting(20e-6);
  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("costly 10-D Rastrigin, %d rounds a call; 20,000 evaluations; %d cores\n\n",
              costRounds, cores);
  std::printf("threads  wall (s)  speed-up  efficiency  result\n");
  orvanta::Result reference;
  double oneThread = 0;
  bool allSame = true;
  for (int threads : {1, 2, 4, 8}) {
    if (threads > cores) break;
    orvanta::Options options;
    options.seed = 2026;
    options.evaluationBudget = 20000;
    options.threads = threads;
    orvanta::Result result;
    const double wall =
        bench::secondsOf([&] { result = orvanta::minimize(costlyRastrigin, box, options); });
    if (threads == 1) {
      reference = result;
      oneThread = wall;
    }
    const bool same = sameResult(result, reference);
    allSame = allSame && same;
    std::printf("%7d  %8.3f  %8.2f  %10.2f  %s (value %.6g, %lld evaluations)\n", threads, wall,
                oneThread / wall, oneThread / wall / threads, same ? "identical" : "DIFFERENT",
                result.value, static_cast<long long>(result.evaluations));
  }
  return allSame ? 0 : 1;
}
