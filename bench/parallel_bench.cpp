// Parallel evaluation on 1, 2, 4 and 8 threads (capped at the machine's
// cores) of three 10-D objectives: a plain sphere, the cheapest there is,
// where threads must cost little; and Rastrigin made to cost about 20 us and
// about 300 us a call, where they must pay. Prints wall time and, against
// one thread, the time ratio, speed-up and efficiency of the median of
// five runs, and checks that every thread count gives the same result, bit
// for bit.
//
// With --fill: the 300 us objective with options.populationSize = 2 N, so
// that every batch of foragers fills N threads, on 2, 4, 8 and 15 threads
// against the same run on one; each row's speed-up against the bar of
// 0.8 N (0.7 N on 15 threads), with the load average and the speed-up of
// plain threads over the same calls beside it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <orvanta/detail/worker_pool.hpp>
#include <orvanta/orvanta.hpp>
#include <string>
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

// The median of the walls of runs 1, 3, 5, ... once they are sorted.
double median(std::vector<double> walls) {
  std::nth_element(walls.begin(), walls.begin() + walls.size() / 2, walls.end());
  return walls[walls.size() / 2];
}

// The one-minute load average, or -1 where there is none.
double load() {
  double average = -1;
  return getloadavg(&average, 1) == 1 ? average : -1;
}

// The seconds that N plain threads take for the calls of a run, each taking
// the next call until none is left: what the machine gives at the moment,
// with no batches to wait for.
double plainThreads(int threads, std::int64_t calls) {
  std::atomic<std::int64_t> next{0};
  return bench::secondsOf([&] {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        const std::vector<double> x(10, 0.5);
        volatile double sink = 0;
        while (next++ < calls) sink = sink + costlyRastrigin(x);
      });
    for (std::thread& thread : pool) thread.join();
  });
}

// Each thread count N against one thread, both with populationSize 2 N; the
// two runs alternate, so that a change in the machine's load meets both. The
// plain threads' speed-up over the same calls, measured between them, is the
// machine's ceiling at the time.
int fill(int cores) {
  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
  costRounds = bench::roundsCosting(300e-6);
  const std::vector<double> probe(10, 0.5);
  volatile double sink = 0;  // keeps the calls from being optimised away
  const double perCall = bench::secondsOf([&] {
                           for (int i = 0; i < 200; ++i) sink = sink + costlyRastrigin(probe);
                         }) /
                         200;
  constexpr std::int64_t evaluations = 6000;
  constexpr int runs = 5;
  std::printf(
      "10-D Rastrigin after arithmetic of %.0f us a call, the default strategy with "
      "populationSize = 2 x threads; %lld evaluations; median of %d alternating runs; %d usable "
      "cores\n\n",
      perCall * 1e6, static_cast<long long>(evaluations), runs, cores);
  std::printf(
      "threads  population  1 thread (s)  N threads (s)  speed-up  bar        plain threads  load  "
      "result\n");
  bool allSame = true;
  for (int threads : {2, 4, 8, 15}) {
    if (threads > cores) break;
    orvanta::Options options;
    options.seed = 2026;
    options.evaluationBudget = evaluations;
    options.populationSize = 2 * threads;
    orvanta::Result one, many;
    std::vector<double> oneWalls, manyWalls, plainOne, plainMany;
    const double loadBefore = load();
    for (int run = 0; run < runs; ++run) {
      options.threads = 1;
      oneWalls.push_back(
          bench::secondsOf([&] { one = orvanta::minimize(costlyRastrigin, box, options); }));
      options.threads = threads;
      manyWalls.push_back(
          bench::secondsOf([&] { many = orvanta::minimize(costlyRastrigin, box, options); }));
      plainOne.push_back(plainThreads(1, evaluations));
      plainMany.push_back(plainThreads(threads, evaluations));
    }
    const double speedUp = median(oneWalls) / median(manyWalls);
    const double bar = (threads >= 15 ? 0.7 : 0.8) * threads;
    const bool same = sameResult(one, many);
    allSame = allSame && same;
    std::printf("%7d  %10d  %12.3f  %13.3f  %8.2f  %4.1f %-7s  %13.2f  %4.1f  %s\n", threads,
                options.populationSize, median(oneWalls), median(manyWalls), speedUp, bar,
                speedUp >= bar ? "met" : "NOT MET", median(plainOne) / median(plainMany),
                std::max(loadBefore, load()), same ? "identical" : "DIFFERENT");
  }
  return allSame ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = orvanta::detail::usableCpus();
  if (argc == 2 && std::string(argv[1]) == "--fill") return fill(cores);
  if (argc > 1) {
    std::fprintf(stderr, "usage: orvanta_parallel_bench [--fill]\n");
    return 2;
  }
  const std::vector<std::pair<double, double>> box(10, {-5.12, 5.12});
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
