// The run-time interface: arguments checked up front, the budget, the result
// as the best point evaluated, bounds per component, NaN, reproducibility,
// independence from rand(), threads and exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <orvanta/colony/run.hpp>
#include <orvanta/orvanta.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using Bounds = std::vector<std::pair<double, double>>;

// Widths from 1e-3 to 100 and a centre off the origin in every component.
const Bounds unevenBox = {{0, 100}, {-5, 5}, {1e-3, 1}};

// Its minimum of 0 lies at (30, -1, 0.25), inside unevenBox. There are three centres, so a box may
// have at most three components. At (0, 0, 0.25) the value is 900 + 1 = 901.
double shiftedSphere(std::span<const double> x) {
  const double centre[] = {30, -1, 0.25};
  double sum = 0;
  for (std::size_t k = 0; k < x.size(); ++k) sum += (x[k] - centre[k]) * (x[k] - centre[k]);
  return sum;
}

Options optionsWith(Strategy strategy, std::int64_t budget, std::uint64_t seed = 7) {
  Options options;
  options.strategy = strategy;
  options.evaluationBudget = budget;
  options.seed = seed;
  return options;
}

// The value is compared by its bytes, so two equal NaNs agree. The point goes by ==, and the stop
// reason is not compared.
void expectSameResult(const Result& a, const Result& b) {
  EXPECT_EQ(a.point, b.point);
  EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0) << a.value << " vs " << b.value;
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.generations, b.generations);
}

// Every point the objective was called with, and its value.
struct Recorder {
  // Entry i here and in values belongs to the same call, in the order the calls were made.
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  // Not locked, so it suits runs on one thread only. The tests read the vectors after the run and
  // thus depend on the run calling this very object and not a copy.
  double operator()(std::span<const double> x) {
    points.emplace_back(x.begin(), x.end());
    values.push_back(shiftedSphere(x));
    return values.back();
  }
};

// One refused call: the box, a change to default options and the exact text expected.
struct BadArgument {
  const char* name;
  Bounds box;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(Options&);
  const char* message;
};

class RejectedArguments : public ::testing::TestWithParam<BadArgument> {};

TEST_P(RejectedArguments, ThrowInvalidArgumentNamingTheFieldAndValue) {
  const BadArgument& c = GetParam();
  Options options;
  c.change(options);
  // Shows that the refusal comes before the first evaluation; the objective does nothing but
  // count.
  int calls = 0;
  try {
    minimize([&](std::span<const double>) { return double(++calls); }, c.box, options);
    // Reached when nothing was thrown. An exception of another type is not caught here and fails
    // the test as well.
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
  EXPECT_EQ(calls, 0);
}

constexpr double inf = std::numeric_limits<double>::infinity();
// For the cases in which the box itself is at fault.
void keep(Options&) {}

// Each case breaks one rule and keeps the others, so the text shows which check fired. The last
// argument names each test after its case, so the names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    EveryCheck, RejectedArguments,
    ::testing::Values(
        BadArgument{
            "emptyBox", {}, keep, "orvanta: box must have at least one component, got none"},
        BadArgument{"infiniteBound",
                    {{0, 1}, {0, inf}},
                    keep,
                    "orvanta: box component 1 must have finite bounds, or options.start and a "
                    "step per component in options.initialStep (shaped) to give it a scale, got "
                    "0, inf"},
        BadArgument{"nanBound",
                    {{std::nan(""), 1}},
                    keep,
                    "orvanta: box component 0 must have finite bounds, got nan, 1"},
        BadArgument{"lowerAboveUpper",
                    {{0, 1}, {3, 2}},
                    keep,
                    "orvanta: box component 1 must have its lower bound at most its upper bound, "
                    "got 3, 2"},
        BadArgument{"everyComponentFixed",
                    {{2, 2}, {-1, -1}},
                    keep,
                    "orvanta: box must have a component that is not fixed (lower below upper), "
                    "got 2 fixed"},
        BadArgument{
            "integerWithNoWholeValue",
            {{0, 1}, {0.2, 0.7}},
            [](Options& o) { o.integers = {1}; },
            "orvanta: box component 1 is an integer but holds no whole number, got 0.2, 0.7"},
        BadArgument{"integerBeyondTheBox",
                    {{0, 1}},
                    [](Options& o) { o.integers = {1}; },
                    "orvanta: options.integers must name components of the box, 0 to 0, got 1"},
        BadArgument{"integerTwice",
                    {{0, 1}, {0, 4}},
                    [](Options& o) {
                      // The repeated index is not next to its twin, so a check that compared
                      // neighbours in the order given would miss it.
                      o.integers = {1, 0, 1};
                    },
                    "orvanta: options.integers must name each component once, got 1 twice"},
        BadArgument{"infiniteWidth",
                    {{-1e308, 1e308}},
                    keep,
                    "orvanta: box component 0 must have a finite width, got -1e+308, 1e+308"},
        BadArgument{"budgetBelowOne",
                    {{0, 1}},
                    [](Options& o) { o.evaluationBudget = 0; },
                    "orvanta: options.evaluationBudget must be at least 1, got 0"},
        BadArgument{"threadsBelowOne",
                    {{0, 1}},
                    [](Options& o) { o.threads = 0; },
                    "orvanta: options.threads must be at least 1, got 0"},
        BadArgument{"noSites",
                    {{0, 1}},
                    [](Options& o) { o.scoutCount = 0; },
                    "orvanta: options.scoutCount must be at least 1, got 0"},
        BadArgument{"noForagers",
                    {{0, 1}},
                    [](Options& o) { o.foragerCount = -3; },
                    "orvanta: options.foragerCount must be at least 1, got -3"},
        BadArgument{"negativeRandomScouts",
                    {{0, 1}},
                    [](Options& o) { o.randomScoutCount = -1; },
                    "orvanta: options.randomScoutCount must be at least 0, got -1"},
        BadArgument{"populationOfOne",
                    {{0, 1}},
                    [](Options& o) { o.populationSize = 1; },
                    "orvanta: options.populationSize must be 0 (the default, 4 + 3 ln n) or at "
                    "least 2, got 1"},
        BadArgument{"negativePopulation",
                    {{0, 1}},
                    [](Options& o) { o.populationSize = -4; },
                    "orvanta: options.populationSize must be 0 (the default, 4 + 3 ln n) or at "
                    "least 2, got -4"},
        BadArgument{"populationBeyondMemory",
                    {{0, 1}, {0, 1}, {0, 1}},
                    [](Options& o) { o.populationSize = 3000000; },
                    "orvanta: options.populationSize makes a run hold more than 2097152 points "
                    "of 3 components at once (64 MB), got 3000000"},
        BadArgument{"unknownCovariance",
                    {{0, 1}},
                    [](Options& o) { o.covariance = static_cast<Covariance>(3); },
                    "orvanta: options.covariance must be one of automatic, full, diagonal, got "
                    "unknown"},
        BadArgument{"noGenerations",
                    {{0, 1}},
                    [](Options& o) { o.generationCount = 0; },
                    "orvanta: options.generationCount must be at least 1, got 0"},
        BadArgument{"zeroRadius",
                    {{0, 1}},
                    [](Options& o) { o.foragerRadius = 0; },
                    "orvanta: options.foragerRadius must be positive and finite, got 0"},
        BadArgument{"negativePatch",
                    {{0, 1}},
                    [](Options& o) { o.initialPatchSize = -0.5; },
                    "orvanta: options.initialPatchSize must be positive and at most 1000 (box "
                    "widths), got -0.5"},
        BadArgument{"patchWiderThanASiteReaches",
                    {{0, 1}},
                    [](Options& o) { o.initialPatchSize = 1e6; },
                    "orvanta: options.initialPatchSize must be positive and at most 1000 (box "
                    "widths), got 1e+06"},
        BadArgument{"negativeCheckpointInterval",
                    {{0, 1}},
                    [](Options& o) { o.checkpointInterval = -1; },
                    "orvanta: options.checkpointInterval must be a finite number of seconds, 0 or "
                    "more, got -1"},
        BadArgument{"nanCheckpointInterval",
                    {{0, 1}},
                    [](Options& o) { o.checkpointInterval = std::nan(""); },
                    "orvanta: options.checkpointInterval must be a finite number of seconds, 0 or "
                    "more, got nan"},
        BadArgument{"negativeTolerance",
                    {{0, 1}},
                    [](Options& o) { o.tolerance = -1e-9; },
                    "orvanta: options.tolerance must be finite, 0 or more, got -1e-09"},
        BadArgument{"nanAbsoluteTolerance",
                    {{0, 1}},
                    [](Options& o) { o.absoluteTolerance = std::nan(""); },
                    "orvanta: options.absoluteTolerance must be finite, 0 or more, got nan"},
        BadArgument{"negativeToleranceWindow",
                    {{0, 1}},
                    [](Options& o) { o.toleranceWindow = -5; },
                    "orvanta: options.toleranceWindow must be at least 0, got -5"},
        BadArgument{"infiniteTimeLimit",
                    {{0, 1}},
                    [](Options& o) { o.timeLimit = INFINITY; },
                    "orvanta: options.timeLimit must be a finite number of seconds, 0 or more, "
                    "got inf"}),
    [](const auto& info) { return info.param.name; });

// An option the chosen strategy does not read, set to other than its
// default, is refused, naming it, the strategy and what the strategy reads.
struct UnreadOption {
  const char* name;
  Strategy strategy;
  void (*change)(Options&);
  // The bare field name, as the error's option() reports it; message holds the full sentence.
  const char* option;
  const char* message;
};

class UnreadOptions : public ::testing::TestWithParam<UnreadOption> {};

TEST_P(UnreadOptions, AreRefusedNamingTheOptionAndTheStrategy) {
  const UnreadOption& c = GetParam();
  Options options;
  options.strategy = c.strategy;
  c.change(options);
  try {
    // Building the search is enough to have the options checked, and no objective is needed.
    Search search({{0, 1}}, options);
    FAIL() << "accepted";
  } catch (const OptionError& error) {
    EXPECT_EQ(error.option(), c.option);
    EXPECT_STREQ(error.what(), c.message);
  }
}

// Each text lists what the strategy reads, so giving a strategy a new option changes all of its
// rows. The values set here differ from the defaults, since a default is not refused.
INSTANTIATE_TEST_SUITE_P(
    EveryStrategy, UnreadOptions,
    ::testing::Values(
        UnreadOption{"shapedForagerRadius", Strategy::shaped,
                     [](Options& o) { o.foragerRadius = 0.2; }, "foragerRadius",
                     "orvanta: options.foragerRadius is not read by the shaped strategy, which "
                     "reads options.scoutCount, options.randomScoutCount, "
                     "options.initialPatchSize, options.initialStep, options.populationSize, "
                     "options.covariance and options.surrogate, got 0.2"},
        UnreadOption{"shapedForagerCount", Strategy::shaped, [](Options& o) { o.foragerCount = 4; },
                     "foragerCount",
                     "orvanta: options.foragerCount is not read by the shaped strategy, which "
                     "reads options.scoutCount, options.randomScoutCount, "
                     "options.initialPatchSize, options.initialStep, options.populationSize, "
                     "options.covariance and options.surrogate, got 4"},
        UnreadOption{"shapedAbandonAfter", Strategy::shaped, [](Options& o) { o.abandonAfter = 9; },
                     "abandonAfter",
                     "orvanta: options.abandonAfter is not read by the shaped strategy, which "
                     "reads options.scoutCount, options.randomScoutCount, "
                     "options.initialPatchSize, options.initialStep, options.populationSize, "
                     "options.covariance and options.surrogate, got 9"},
        UnreadOption{"adaptiveForagerRadius", Strategy::adaptive,
                     [](Options& o) { o.foragerRadius = 0.05; }, "foragerRadius",
                     "orvanta: options.foragerRadius is not read by the adaptive strategy, which "
                     "reads options.scoutCount, options.foragerCount, options.randomScoutCount, "
                     "options.initialPatchSize and options.abandonAfter, got 0.05"},
        UnreadOption{"adaptiveCovariance", Strategy::adaptive,
                     [](Options& o) { o.covariance = Covariance::full; }, "covariance",
                     "orvanta: options.covariance is not read by the adaptive strategy, which "
                     "reads options.scoutCount, options.foragerCount, options.randomScoutCount, "
                     "options.initialPatchSize and options.abandonAfter, got full"},
        UnreadOption{"classicSurrogate", Strategy::classic, [](Options& o) { o.surrogate = true; },
                     "surrogate",
                     "orvanta: options.surrogate is not read by the classic strategy, which "
                     "reads options.scoutCount, options.foragerCount, options.randomScoutCount and "
                     "options.foragerRadius, got true"},
        UnreadOption{"classicInitialPatchSize", Strategy::classic,
                     [](Options& o) { o.initialPatchSize = 0.3; }, "initialPatchSize",
                     "orvanta: options.initialPatchSize is not read by the classic strategy, which "
                     "reads options.scoutCount, options.foragerCount, options.randomScoutCount and "
                     "options.foragerRadius, got 0.3"},
        UnreadOption{"classicAbandonAfter", Strategy::classic,
                     [](Options& o) { o.abandonAfter = 1; }, "abandonAfter",
                     "orvanta: options.abandonAfter is not read by the classic strategy, which "
                     "reads options.scoutCount, options.foragerCount, options.randomScoutCount and "
                     "options.foragerRadius, got 1"},
        UnreadOption{"randomForagerCount", Strategy::random, [](Options& o) { o.foragerCount = 1; },
                     "foragerCount",
                     "orvanta: options.foragerCount is not read by the random strategy, which "
                     "reads options.scoutCount and options.randomScoutCount, got 1"}),
    [](const auto& info) { return info.param.name; });

// Counts whose table or batch would not fit in 64 MB, within a budget that
// would let the run plan them, are refused before anything is allocated.
TEST(HugeCounts, WhoseTableOrBatchCannotBeHeldAreRefusedNamingTheCount) {
  struct Case {
    const char* option;
    void (*change)(Options&);
    const char* message;
  };
  // The limits follow from 64 MB = 67108864 bytes. Divided by 4194304 points that is 16 bytes, two
  // doubles for a point of one component; the 2097152 points of three components in the table of
  // refused arguments come to 32 bytes, or four doubles. A scout is charged more: 67108864 / 136
  // gives 493447.
  const Case cases[] = {
      {"scoutCount", [](Options& o) { o.scoutCount = INT_MAX; },
       "orvanta: options.scoutCount makes a run hold more than 493447 points of 1 components at "
       "once (64 MB), got 2147483647"},
      {"randomScoutCount", [](Options& o) { o.randomScoutCount = INT_MAX; },
       "orvanta: options.randomScoutCount makes a run hold more than 4194304 points of 1 "
       "components at once (64 MB), got 2147483647"},
      {"foragerCount",
       [](Options& o) {
         // foragerCount is not read by the default strategy and would be refused for that reason
         // before its size mattered.
         o.strategy = Strategy::adaptive;
         o.foragerCount = INT_MAX;
       },
       "orvanta: options.foragerCount makes a run hold more than 4194304 points of 1 components at "
       "once (64 MB), got 2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Options options;
    // 2 to the power 62, so that the budget does not cut the planned counts down to something that
    // fits.
    options.evaluationBudget = std::int64_t{1} << 62;
    c.change(options);
    try {
      Search search({{0, 1}}, options);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const OptionError& error) {
      EXPECT_EQ(error.option(), c.option);
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // The same counts within a budget of a thousand calls hold a thousand points.
  Options options;
  options.evaluationBudget = 1000;
  // Each count is the largest int, so their sum does not fit in one; the case covers that as well
  // as each count by itself.
  options.scoutCount = options.randomScoutCount = INT_MAX;
  EXPECT_NO_THROW(Search({{0, 1}}, options));
}

class EveryStrategy : public ::testing::TestWithParam<Strategy> {};
// Takes its list from strategies(), so a strategy added there goes through all the tests below
// without a change here. The names become parts of test names and must be letters and digits.
INSTANTIATE_TEST_SUITE_P(Strategies, EveryStrategy, ::testing::ValuesIn(strategies()),
                         [](const auto& info) { return nameOf(info.param); });

TEST_P(EveryStrategy, MakesAtMostTheBudgetInCallsAndReturnsTheBestPointEvaluated) {
  // Budgets below the site count, inside the first generation and large.
  for (std::int64_t budget : {1, 7, 20, 21, 333, 5000}) {
    Recorder recorder;
    const Result result = minimize(recorder, unevenBox, optionsWith(GetParam(), budget));
    // The budget is used up exactly, even at 1 or 7, where the first population is cut short.
    EXPECT_EQ(result.evaluations, budget);
    // An assertion, because the search for the best value below starts by reading element 0.
    ASSERT_EQ(static_cast<std::int64_t>(recorder.values.size()), budget);
    std::size_t best = 0;
    // Strictly less, so the first of several equal values is kept, and the run has to settle ties
    // in the same way for the points to agree.
    for (std::size_t i = 1; i < recorder.values.size(); ++i)
      if (recorder.values[i] < recorder.values[best]) best = i;
    EXPECT_EQ(result.value, recorder.values[best]) << "budget " << budget;
    EXPECT_EQ(result.point, recorder.points[best]);
    // Evaluating the returned point again gives the returned value, so the two belong together.
    EXPECT_EQ(result.value, shiftedSphere(result.point));
  }
}

TEST_P(EveryStrategy, KeepsEveryEvaluatedPointInsideItsComponentsBounds) {
  Recorder recorder;
  // Near the lower corner, so that foragers press against the bounds.
  const auto nearCorner = [&](std::span<const double> x) { return -recorder(x); };
  // Maximising the negated value looks for the same point as minimising the original; the recorder
  // stores the value before the sign is changed.
  maximize(nearCorner, unevenBox, optionsWith(GetParam(), 20000));
  for (const auto& point : recorder.points)
    for (std::size_t k = 0; k < point.size(); ++k) {
      // Stops at the first bad coordinate. With 20000 points of three components, a broken rule
      // could otherwise print tens of thousands of failures.
      ASSERT_GE(point[k], unevenBox[k].first);
      ASSERT_LE(point[k], unevenBox[k].second);
    }
}

TEST_P(EveryStrategy, SameSeedSameResultAndOtherSeedsOtherRuns) {
  const Result first = minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 3000, 11));
  const Result again = minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 3000, 11));
  const Result other = minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 3000, 12));
  expectSameResult(first, again);
  // Without this, a run that ignored its seed would pass the comparison above.
  EXPECT_NE(first.point, other.point);
}

TEST_P(EveryStrategy, NeitherSeedsNorDrawsTheCallersRand) {
  std::srand(2026);
  // The first number after seeding with 2026. The generator is then seeded again and the run made,
  // so the next draw must still be that first number; a draw or a reseeding inside the run would
  // give another.
  const int expected = std::rand();
  std::srand(2026);
  minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 2000));
  EXPECT_EQ(std::rand(), expected);
}

TEST_P(EveryStrategy, RunsInTwoThreadsEqualTheSameRunsAlone) {
  // Different seeds, so that state shared between the two runs would mix their draws and show as a
  // changed result.
  const Options a = optionsWith(GetParam(), 4000, 1), b = optionsWith(GetParam(), 4000, 2);
  const Result aloneA = minimize(shiftedSphere, unevenBox, a);
  const Result aloneB = minimize(shiftedSphere, unevenBox, b);
  Result inThreadA, inThreadB;
  std::thread threadA([&] { inThreadA = minimize(shiftedSphere, unevenBox, a); });
  std::thread threadB([&] { inThreadB = minimize(shiftedSphere, unevenBox, b); });
  // Each result is written by its own thread and may be read only once that thread has been
  // joined.
  threadA.join();
  threadB.join();
  expectSameResult(inThreadA, aloneA);
  expectSameResult(inThreadB, aloneB);
}

TEST_P(EveryStrategy, NaNNeverBeatsANumber) {
  // NaN over most of the box, numbers only where x0 < 10.
  const auto patchy = [](std::span<const double> x) {
    // The optimum of shiftedSphere has x0 = 30 and so lies in the part that gives NaN; the best
    // number is to be found below 10.
    return x[0] < 10 ? shiftedSphere(x) : std::numeric_limits<double>::quiet_NaN();
  };
  const Result result = minimize(patchy, unevenBox, optionsWith(GetParam(), 5000));
  ASSERT_FALSE(std::isnan(result.value));
  EXPECT_LT(result.point[0], 10);
  const auto allNaN = [](std::span<const double>) { return std::nan(""); };
  // With no number anywhere the run still ends normally, and NaN is its value.
  EXPECT_TRUE(std::isnan(minimize(allNaN, unevenBox, optionsWith(GetParam(), 100)).value));
}

TEST_P(EveryStrategy, ObserverSeesEveryGenerationOnTheCallingThreadAndCanStop) {
  Options options = optionsWith(GetParam(), 100000);
  // More than one thread, since otherwise the observer could hardly run anywhere but on the
  // caller's.
  options.threads = 4;
  std::vector<int> generations;
  // Infinity, so that the first generation's best passes the comparison.
  double lastBest = inf;
  bool onCaller = true, neverWorse = true;
  const auto caller = std::this_thread::get_id();
  options.observer = [&](const Progress& progress) {
    generations.push_back(progress.generation);
    // Collected in flags and checked after the run, so that the observer itself stays free of
    // assertions.
    onCaller = onCaller && std::this_thread::get_id() == caller;
    neverWorse = neverWorse && progress.bestValue <= lastBest;
    lastBest = progress.bestValue;
    return progress.generation == 5 ? Next::stop : Next::proceed;
  };
  const Result result = minimize(shiftedSphere, unevenBox, options);
  // Generation 0 is the first population, so a stop at 5 means six calls.
  EXPECT_EQ(generations, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(onCaller);
  EXPECT_TRUE(neverWorse);
  EXPECT_EQ(result.generations, 5);
  EXPECT_EQ(result.value, lastBest);
  EXPECT_EQ(result.stopReason, StopReason::observer);
}

// Why the run ended: its budget, its generation cap, or the observer, which
// counts only when it stops a run that would have gone on.
TEST_P(EveryStrategy, ResultSaysWhyTheRunEnded) {
  struct Case {
    const char* name;
    std::int64_t budget;
    int generationCount, stopAt;  // stopAt: the observer's Next::stop, or -1
    StopReason expected;
  };
  // In the last case the observer stops at generation 3, which is also the cap. The run would have
  // ended there anyway, so the cap is the reason given.
  for (const Case& c : {Case{"budget", 3000, INT_MAX, -1, StopReason::evaluationBudget},
                        Case{"cap", 1000000, 3, -1, StopReason::generationCount},
                        Case{"observer", 1000000, INT_MAX, 4, StopReason::observer},
                        Case{"observerAtTheCap", 1000000, 3, 3, StopReason::generationCount}}) {
    SCOPED_TRACE(c.name);
    Options options = optionsWith(GetParam(), c.budget);
    options.generationCount = c.generationCount;
    if (c.stopAt >= 0)
      options.observer = [&c](const Progress& progress) {
        return progress.generation == c.stopAt ? Next::stop : Next::proceed;
      };
    EXPECT_EQ(minimize(shiftedSphere, unevenBox, options).stopReason, c.expected);
  }
  // A search that has not been asked for anything yet has no reason to end.
  Search running(unevenBox, optionsWith(GetParam(), 3000));
  EXPECT_EQ(running.result().stopReason, StopReason::running);
  EXPECT_STREQ(nameOf(StopReason::evaluationBudget), "evaluation budget");
}

TEST_P(EveryStrategy, GenerationCapEndsTheRunBeforeTheBudget) {
  Options options = optionsWith(GetParam(), 1000000);
  options.generationCount = 3;
  const Result result = minimize(shiftedSphere, unevenBox, options);
  // The first population is generation 0 and does not count towards the cap, so three more follow
  // it.
  EXPECT_EQ(result.generations, 3);
  EXPECT_LT(result.evaluations, 1000000);
}

TEST_P(EveryStrategy, ResultDoesNotDependOnTheThreadCount) {
  // One thread by default. The objective keeps no state, so the runs below may call it from
  // several threads at once.
  const Result one = minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 6000));
  for (int threads : {2, 3, 8}) {
    Options options = optionsWith(GetParam(), 6000);
    options.threads = threads;
    SCOPED_TRACE(threads);
    expectSameResult(minimize(shiftedSphere, unevenBox, options), one);
  }
}

TEST_P(EveryStrategy, HugeCountsCostNoMoreThanTheBudgetAllows) {
  // Planned in full, each would be billions of candidates; a run plans no
  // more than its budget.
  const std::vector<std::pair<const char*, void (*)(Options&)>> huge = {
      {"foragerCount", [](Options& o) { o.foragerCount = INT_MAX / 2; }},
      {"randomScoutCount", [](Options& o) { o.randomScoutCount = INT_MAX; }},
      {"scoutCount", [](Options& o) { o.scoutCount = INT_MAX; }}};
  const auto read = optionsReadBy(GetParam());
  for (const auto& [name, change] : huge) {
    // Setting an option that the strategy does not read would be refused, as the UnreadOptions
    // tests show, so those rows are skipped.
    if (std::find(read.begin(), read.end(), name) == read.end()) continue;
    SCOPED_TRACE(name);
    Options options = optionsWith(GetParam(), 100);
    change(options);
    Recorder recorder;
    EXPECT_EQ(minimize(recorder, unevenBox, options).evaluations, 100);
    // Counts the calls independently of the number the result reports.
    EXPECT_EQ(recorder.values.size(), 100u);
  }
}

TEST_P(EveryStrategy, AbsurdThreadCountsAreCappedAndChangeNothing) {
  const Result one = minimize(shiftedSphere, unevenBox, optionsWith(GetParam(), 3000));
  // Far more threads than a process can be expected to start, so the run has to limit them before
  // creating any.
  for (int threads : {100000, INT_MAX}) {
    Options options = optionsWith(GetParam(), 3000);
    options.threads = threads;
    SCOPED_TRACE(threads);
    expectSameResult(minimize(shiftedSphere, unevenBox, options), one);
  }
}

TEST_P(EveryStrategy, FirstExceptionInTheRunsOrderReachesTheCaller) {
  // Points near the optimum throw, naming themselves. With several threads
  // the calls interleave, but the candidate first in the run's order decides
  // which exception the caller gets.
  const auto throwsNearTheOptimum = [](std::span<const double> x) {
    const double value = shiftedSphere(x);
    // The coordinate in the message identifies the candidate, so equal messages mean that the same
    // candidate decided the outcome.
    if (value < 50) throw std::runtime_error("at " + std::to_string(x[0]));
    return value;
  };
  std::vector<std::string> messages;
  for (int threads : {1, 4}) {
    Options options = optionsWith(GetParam(), 100000);
    options.threads = threads;
    try {
      minimize(throwsNearTheOptimum, unevenBox, options);
      // Keeps the loop going; the count of messages below then fails as well.
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error& error) {
      messages.push_back(error.what());
    }
  }
  // An assertion, since both elements are read next.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], messages[1]);
}

// The classic rules on a build-time configuration, recording every point.
struct RecordedClassic {
  static constexpr int dimension = 2;
  static constexpr double lowerBound = 0;
  static constexpr double upperBound = 8;
  static constexpr SiteLayout siteLayout = SiteLayout::scoutGroup;
  static constexpr int scoutCount = 5;
  static constexpr int randomScoutCount = 7;
  static constexpr int foragerCount = 3;
  static constexpr double foragerRadius = 0.5;  // a sixteenth of the width: exact either way
  static constexpr int generationCount = 10;
  // Static because the colony takes this configuration as a type and calls a static function, so
  // there is no object to hold the points. The test has to clear it before a run.
  static inline std::vector<std::vector<double>> points;
  static double calculateFitness(const double* x) {
    points.emplace_back(x, x + dimension);
    // Written exactly like the lambda in the test below; another order of operations could round
    // differently and steer the two runs apart.
    return -((x[0] - 3) * (x[0] - 3) + (x[1] - 5) * (x[1] - 5));
  }
};

TEST(ClassicStrategy, EvaluatesExactlyWhatTheBuildTimeColonyDoesWithTheSameDraws) {
  // The same seed as in the options below, so both runs start from the same draws.
  Generator draws(99);
  RecordedClassic::points.clear();
  runColony<RecordedClassic>(draws, nullptr);
  // A budget far above what the run needs, so the cap of 10 generations ends it, as in the
  // build-time configuration.
  Options options = optionsWith(Strategy::classic, 1000000, 99);
  options.scoutCount = 5;
  options.randomScoutCount = 7;
  options.foragerCount = 3;
  // The run-time option is a fraction of the box width: 0.5 over a width of 8 is 0.0625, which a
  // double holds exactly.
  options.foragerRadius = 0.5 / 8;
  options.generationCount = 10;
  std::vector<std::vector<double>> points;
  maximize(
      [&](std::span<const double> x) {
        points.emplace_back(x.begin(), x.end());
        return -((x[0] - 3) * (x[0] - 3) + (x[1] - 5) * (x[1] - 5));
      },
      {{0, 8}, {0, 8}}, options);
  // 5 + 7 = 12 points at the start and 5 * 3 + 7 = 22 in each of 10 generations make 232.
  ASSERT_EQ(points.size(), std::size_t{5 + 7 + 10 * (5 * 3 + 7)});
  // Compares all coordinates exactly and in order, so one draw taken out of turn makes the rest
  // differ.
  EXPECT_EQ(points, RecordedClassic::points);
}

TEST(AdaptiveStrategy, FindsTheMinimumOfASmoothFunctionOnAnUnevenBox) {
  const Result result = minimize(shiftedSphere, unevenBox, optionsWith(Strategy::adaptive, 20000));
  // A squared distance below 1e-12 puts each coordinate within 1e-6 of the centre, so the checks
  // that follow are looser than this one.
  EXPECT_LT(result.value, 1e-12);
  EXPECT_NEAR(result.point[0], 30, 1e-5);
  EXPECT_NEAR(result.point[2], 0.25, 1e-5);
}

TEST(Interface, TakesAnyRangeOfPairsAndABracedList) {
  const std::array<std::pair<double, double>, 2> array = {{{-1, 1}, {-1, 1}}};
  const auto square = [](std::span<const double> x) { return x[0] * x[0] + x[1] * x[1]; };
  Options options;
  options.evaluationBudget = 500;
  const Result fromArray = minimize(square, array, options);
  const Result fromList = minimize(square, {{-1, 1}, {-1, 1}}, options);
  expectSameResult(fromArray, fromList);
  // Only the points are compared, as the values have opposite signs.
  EXPECT_EQ(maximize([&](std::span<const double> x) { return -square(x); }, array, options).point,
            fromArray.point);
}

}  // namespace
}  // namespace orvanta
