// Heap allocations of a whole run: the table, the batch and the search
// distributions are allocated once and reused, so a run of the default
// strategy makes at most one allocation per hundred evaluations; and what a
// run allocates follows its budget, not the counts in its options. Every
// operator new of this test binary is counted, with its bytes, and one
// asking for more than a run here could need is refused, so that a run that
// would allocate by a huge count fails at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <orvanta/orvanta.hpp>
#include <saved_state.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {
std::atomic<long> allocations = 0;
std::atomic<long long> bytesAllocated = 0;
constexpr std::size_t largestAllocation = std::size_t{64} << 20;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  bytesAllocated += static_cast<long long>(size);
  if (size > largestAllocation) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort's buffer takes it), so that
// every allocation is counted and freed by its own pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace orvanta {
namespace {

// A sealed state of a shaped run on 16,000 components that ends where its
// site's distribution begins (some 2 MB): it is refused as short before the
// three 16,000 × 16,000 matrices it claims (6 GB) are made, in memory of
// the order of the file's own size.
TEST(HostileState, ClaimingAHugeDimensionIsRefusedBeforeItsMatricesAreMade) {
  constexpr int n = 16000, sites = 10;
  detail::StateWriter out;
  for (std::int64_t field : {0, 1, 100000, 2, sites, 2, 0})
    out.integer(field);  // to randomScoutCount
  out.real(0.1);
  out.real(0.1);
  // abandonAfter, no initialStep, populationSize, a full covariance, no
  // surrogate, no start, no initialPoints, no integers, no constraints,
  // generationCount
  for (std::int64_t field : {30, 0, 0, 1, 0, 0, 0, 0, 0, INT_MAX}) out.integer(field);
  for (double field : {std::nan(""), 0.0, 0.0}) out.real(field);  // the target, the tolerances
  for (std::int64_t field : {0, n}) out.integer(field);           // the window, the dimension
  for (int k = 0; k < 2 * n; ++k) out.real(k < n ? 0.0 : 1.0);
  for (std::uint64_t word : {1, 2, 3, 4}) out.word(word);       // the generator
  for (std::int64_t field : {sites, 1, 1}) out.integer(field);  // calls, generation, stage
  out.real(0.5);
  for (int k = 0; k < n; ++k) out.real(0.5);
  out.real(0.5);       // the tolerance's reference value
  out.integer(sites);  // and its evaluations
  out.real(0.0);       // the best point's violation
  out.integer(sites);
  for (int s = 0; s < sites; ++s) {
    for (int k = 0; k < n; ++k) out.real(0.5);
    out.real(-1.0);
    out.real(0.1);
    out.integer(0);
  }
  for (std::int64_t field : {0, 1, 0, 0, 0, 33}) out.integer(field);  // to the site's foragers
  std::istringstream in(detail::sealState(out.bytes()));
  const long long before = bytesAllocated.load();
  try {
    Search::load(in);
    FAIL() << "accepted";
  } catch (const std::bad_alloc&) {
    FAIL() << "allocated for what the state claims before checking that it holds it";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "orvanta: saved state ends inside its fields");
  }
  EXPECT_LE(bytesAllocated.load() - before, 8LL * static_cast<long long>(out.bytes().size()));
}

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

// A shaped run of 20,000 components, a few generations of a site: its
// diagonal covariance holds n values where a full one would ask for n²
// (3.2 GB, refused here), its generations make progress, and what it
// allocates is under ten batches of lambda × n doubles.
TEST(LargeDimension, AShapedRunOfTwentyThousandComponentsStaysLinear) {
  constexpr int n = 20000;
  const std::vector<std::pair<double, double>> box(n, {-5.0, 5.0});
  const auto sphere = [](std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += (v - 1) * (v - 1);
    return sum;
  };
  Options options;
  options.seed = 2;
  options.scoutCount = 2;
  options.initialPatchSize = 1e-3;        // steps short enough to improve on the scouts at once
  options.evaluationBudget = 2 + 8 * 33;  // eight generations of 4 + 3 ln n foragers
  double first = 0;
  options.observer = [&](const Progress& p) {
    if (p.generation == 0) first = p.bestValue;
    return Next::proceed;
  };
  const long long before = bytesAllocated.load();
  const Result result = minimize(sphere, box, options);
  const long long allocated = bytesAllocated.load() - before;
  EXPECT_EQ(result.evaluations, options.evaluationBudget);
  EXPECT_LT(result.value, first);
  EXPECT_LE(allocated, 10LL * 33 * n * 8) << allocated << " bytes allocated";
}

// Each count of the options at INT_MAX, one at a time and all together, with
// a budget of 100: the run plans no more than the budget allows, so it
// allocates about what a run of 100 evaluations with the default counts
// does (a few tens of kilobytes).
struct HugeCount {
  const char* name;
  void (*change)(Options&);
};

class HugeCounts : public ::testing::TestWithParam<std::tuple<Strategy, HugeCount>> {};

// The counts the strategy does not read back at their defaults, which it
// refuses otherwise.
void keepWhatIsRead(Options& options) {
  const auto read = optionsReadBy(options.strategy);
  const auto reads = [&](std::string_view name) {
    return std::find(read.begin(), read.end(), name) != read.end();
  };
  const Options defaults;
  if (!reads("foragerCount")) options.foragerCount = defaults.foragerCount;
  if (!reads("abandonAfter")) options.abandonAfter = defaults.abandonAfter;
}

TEST_P(HugeCounts, AllocateWhatTheBudgetAllowsNotWhatTheCountSays) {
  const std::vector<std::pair<double, double>> box(3, {-5.0, 5.0});
  const auto sphere = [](std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return sum;
  };
  Options options;
  options.strategy = std::get<0>(GetParam());
  options.evaluationBudget = 100;
  std::get<1>(GetParam()).change(options);
  keepWhatIsRead(options);
  const long long before = bytesAllocated.load();
  const Result result = minimize(sphere, box, options);
  const long long allocated = bytesAllocated.load() - before;
  EXPECT_EQ(result.evaluations, 100);
  EXPECT_LE(allocated, 1 << 20) << allocated << " bytes allocated";
}

INSTANTIATE_TEST_SUITE_P(
    EveryStrategy, HugeCounts,
    ::testing::Combine(
        ::testing::ValuesIn(strategies()),
        ::testing::
            Values(HugeCount{"Foragers", [](Options& o) { o.foragerCount = INT_MAX; }},
                   HugeCount{"Sites", [](Options& o) { o.scoutCount = INT_MAX; }},
                   HugeCount{"RandomScouts", [](Options& o) { o.randomScoutCount = INT_MAX; }},
                   HugeCount{"Generations", [](Options& o) { o.generationCount = INT_MAX; }},
                   HugeCount{
                       "EveryCount",
                       [](Options& o) {
                         o.foragerCount = o.scoutCount = o.randomScoutCount = o.abandonAfter =
                             INT_MAX;
                       }})),
    [](const auto& info) {
      return std::string(nameOf(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace orvanta
