// Heap allocations of a whole run: the table, the batch and the search
// distributions are allocated once and reused, so a run of the default
// strategy makes at most one allocation per hundred evaluations. Every
// operator new of this test binary is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <orvanta/orvanta.hpp>
#include <vector>

namespace {
std::atomic<long> allocations = 0;
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace orvanta {
namespace {

struct WholeRun {
  int dimension;
  std::int64_t budget;
};

class Allocations : public ::testing::TestWithParam<WholeRun> {};

TEST_P(Allocations, AtMostOnePerHundredEvaluationsInAWholeRun) {
  const WholeRun run = GetParam();
  const std::vector<std::pair<double, double>> box(run.dimension, {-5.0, 5.0});
  Options options;
  options.seed = 5;
  options.evaluationBudget = run.budget;
  // A multimodal objective, so that sites are abandoned and restarted too.
  const auto rastrigin = [](std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += v * v - 10 * std::cos(6.283185307179586 * v) + 10;
    return sum;
  };
  const long before = allocations.load();
  const Result result = minimize(rastrigin, box, options);
  const long made = allocations.load() - before;
  EXPECT_EQ(result.evaluations, run.budget);
  EXPECT_LE(made, run.budget / 100) << made << " allocations in " << run.budget << " evaluations";
}

INSTANTIATE_TEST_SUITE_P(Dimensions, Allocations,
                         ::testing::Values(WholeRun{2, 100000}, WholeRun{10, 100000},
                                           WholeRun{40, 100000}));

}  // namespace
}  // namespace orvanta
