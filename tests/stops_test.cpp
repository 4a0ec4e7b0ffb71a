// The stops that end a run before its budget: a target value, a tolerance
// over a window of evaluations, and the time limit; each named in the
// result, each kept by a saved state, and the time limit's run a prefix of
// the run the same seed makes without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <orvanta/orvanta.hpp>
#include <runtime_configuration.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

const std::vector<std::pair<double, double>> box(4, {-5.0, 5.0});

double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += (v - 1) * (v - 1);
  return sum;
}
double negatedSphere(std::span<const double> x) { return -sphere(x); }
double flat(std::span<const double>) { return 3; }

struct Step {
  std::int64_t evaluations;
  double best;
};

// A run, and the best value the observer saw after each generation.
struct Observed {
  Result result;
  std::vector<Step> steps;
};

Observed observed(double (*f)(std::span<const double>), Options options, Sense sense) {
  Observed run;
  options.observer = [&](const Progress& p) {
    run.steps.push_back({p.evaluations, p.bestValue});
    return Next::proceed;
  };
  run.result = sense == Sense::maximize ? maximize(f, box, options) : minimize(f, box, options);
  return run;
}

Options seeded(Strategy strategy) {
  Options options;
  options.seed = 31;
  options.evaluationBudget = 20000;
  options.strategy = strategy;
  return options;
}

struct StopCase {
  const char* name;
  double (*objective)(std::span<const double>);
  Sense sense;
  void (*change)(Options&);
  StopReason reason;
};

class RunStops : public ::testing::TestWithParam<std::tuple<StopCase, Strategy>> {};

// The run ends at the end of the first generation at which its stop holds,
// and not before: the observer saw the stop fail at every earlier generation.
TEST_P(RunStops, EndTheRunAtTheFirstGenerationTheirCriterionHolds) {
  const auto& [c, strategy] = GetParam();
  Options options = seeded(strategy);
  c.change(options);
  const Observed run = observed(c.objective, options, c.sense);
  EXPECT_EQ(run.result.stopReason, c.reason) << nameOf(run.result.stopReason);
  ASSERT_FALSE(run.steps.empty());
  const auto better = [&](double a, double b) {
    return c.sense == Sense::maximize ? a > b : a < b;
  };
  const auto holds = [&](std::size_t at) {
    const Step& now = run.steps[at];
    if (c.reason == StopReason::targetValue) return !better(options.targetValue, now.best);
    if (c.reason != StopReason::tolerance) return now.evaluations >= options.evaluationBudget;
    // Over the last window of evaluations the best value improved by no
    // more than the tolerance of a best value before the window.
    const std::int64_t window =
        options.toleranceWindow > 0 ? options.toleranceWindow : 1000 * std::int64_t(box.size());
    if (now.evaluations < window + 1) return false;
    double atStart = run.steps.front().best, largest = 0;
    for (const Step& s : run.steps)
      if (s.evaluations <= now.evaluations - window) {
        atStart = s.best;
        largest = std::max(largest, std::abs(s.best));
      }
    const double gain = c.sense == Sense::maximize ? now.best - atStart : atStart - now.best;
    return gain <= options.absoluteTolerance + options.tolerance * largest;
  };
  EXPECT_TRUE(holds(run.steps.size() - 1)) << "at the end";
  if (c.reason == StopReason::targetValue) {
    for (std::size_t at = 0; at + 1 < run.steps.size(); ++at)
      EXPECT_FALSE(holds(at)) << "generation " << at;
  }
  if (c.reason != StopReason::evaluationBudget) {
    EXPECT_LT(run.result.evaluations, 20000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunStops,
    ::testing::Combine(::testing::Values(StopCase{"targetMinimized", sphere, Sense::minimize,
                                                  [](Options& o) { o.targetValue = 1e-2; },
                                                  StopReason::targetValue},
                                         StopCase{"targetMaximized", negatedSphere, Sense::maximize,
                                                  [](Options& o) { o.targetValue = -1e-2; },
                                                  StopReason::targetValue},
                                         StopCase{"targetBeforeTheBudget", sphere, Sense::minimize,
                                                  [](Options& o) {
                                                    o.targetValue =
                                                        1e300;  // reached by the first value: the
                                                                // first generation
                                                  },
                                                  StopReason::targetValue},
                                         StopCase{"absoluteTolerance", sphere, Sense::minimize,
                                                  [](Options& o) {
                                                    o.absoluteTolerance = 1e-3;
                                                    o.toleranceWindow = 400;
                                                  },
                                                  StopReason::tolerance},
                                         StopCase{"relativeToleranceMaximized", negatedSphere,
                                                  Sense::maximize,
                                                  [](Options& o) { o.tolerance = 1e-2; },
                                                  StopReason::tolerance},
                                         StopCase{"windowAloneOnAFlatObjective", flat,
                                                  Sense::minimize,
                                                  [](Options& o) { o.toleranceWindow = 500; },
                                                  StopReason::tolerance},
                                         StopCase{"noToleranceByDefault", flat, Sense::minimize,
                                                  [](Options&) {}, StopReason::evaluationBudget}),
                       ::testing::Values(Strategy::shaped, Strategy::adaptive, Strategy::classic)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param));
    });

// Runs told scripted values, by evaluation number: each a function of the
// evaluations before it, so that a loaded run is told the same.
struct Scripted {
  double (*value)(std::int64_t evaluation);  // 1, 2, ...
  double tolerance, absoluteTolerance;
  std::int64_t window;
  std::int64_t stopsBy;  // the evaluation whose generation ends the run; 0: the budget does
};

// Also gives the size of the run's last batch.
Result toldScripted(const Scripted& c, std::int64_t loadAt, std::size_t& lastBatch) {
  Options options = seeded(Strategy::shaped);
  options.evaluationBudget = 6000;
  options.tolerance = c.tolerance;
  options.absoluteTolerance = c.absoluteTolerance;
  options.toleranceWindow = c.window;
  Search search(box, options);
  std::vector<double> values;
  bool loaded = false;
  while (!search.done()) {
    if (!loaded && loadAt > 0 && search.progress().evaluations >= loadAt) {
      std::stringstream saved;
      search.save(saved);
      search = Search::load(saved);
      loaded = true;
    }
    const std::int64_t before = search.progress().evaluations;
    values.resize(lastBatch = search.ask().size());
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = c.value(before + static_cast<std::int64_t>(i) + 1);
    search.tell(values);
  }
  return search.result();
}

class ToleranceStop : public ::testing::TestWithParam<Scripted> {};

// The run ends with the generation in which window evaluations have gone
// by since the best last improved by more than the tolerance, and a loaded
// run keeps the count.
TEST_P(ToleranceStop, EndsTheGenerationThatPassesTheWindowSinceTheLastImprovementBeyondIt) {
  const Scripted& c = GetParam();
  for (const std::int64_t loadAt : {std::int64_t{0}, std::max<std::int64_t>(c.window / 2, 100)}) {
    SCOPED_TRACE(loadAt);
    std::size_t lastBatch = 0;
    const Result result = toldScripted(c, loadAt, lastBatch);
    if (c.stopsBy == 0) {
      EXPECT_EQ(result.stopReason, StopReason::evaluationBudget);
      continue;
    }
    EXPECT_EQ(result.stopReason, StopReason::tolerance);
    EXPECT_GE(result.evaluations, c.stopsBy);
    // Within the generation that passed it.
    EXPECT_LT(result.evaluations, c.stopsBy + static_cast<std::int64_t>(lastBatch));
  }
}

double slope(std::int64_t evaluation) { return 1000 - 1e-3 * static_cast<double>(evaluation); }
double level(std::int64_t) { return 7; }
// Better by 3 every 700 evaluations.
double steps(std::int64_t evaluation) { return 100 - 3 * static_cast<double>(evaluation / 700); }

INSTANTIATE_TEST_SUITE_P(Table, ToleranceStop,
                         ::testing::Values(
                             // 1e-3 an evaluation is 1 in a window of 1000, below 1 % of 1000.
                             Scripted{slope, 1e-2, 0, 1000, 1001},
                             // 1 in a window is more than 0.5: the best keeps improving enough.
                             Scripted{slope, 0, 0.5, 1000, 0},
                             // It needs 2000 evaluations to improve by 2.
                             Scripted{slope, 0, 2, 1000, 1001},
                             // A window of 0: 1000 evaluations a component.
                             Scripted{level, 1e-9, 0, 0, 4001},
                             // Improvements beyond the tolerance every 700: a window of 1000 is
                             // never passed, one of 500 is, before the first improvement.
                             Scripted{steps, 0, 2.5, 1000, 0}, Scripted{steps, 0, 2.5, 500, 501}));

// A batch booked at once leaves the books, and gives the fitnesses, that
// booking its values one at a time does: the best point (the first of
// equal values), the tolerance's reference and when it was set, whatever
// NaN values, ties and infinities come and in either sense.
TEST(Books, ABatchBookedAtOnceIsBookedAsItsValuesOneAtATime) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> batches[] = {
      {{3, 1, 2, 1, 5}, {0.5, 0.5, 0.25, 7}},
      {{nan, nan, 4}, {nan, 3, 3, 2.5}},
      {{nan}, {nan, nan}},
      {{2, -inf, 1}, {-inf, 4}},
      {{inf, 6, 6}, {inf, nan, 5.9999, 6.5}},
      {{1, 1 - 1e-12, 1 - 2e-3}, {1e-3, 1e-3 - 1e-9, -2}},
  };
  for (const Sense sense : {Sense::minimize, Sense::maximize})
    for (const double tolerance : {0.0, 1e-3})
      for (const auto& told : batches) {
        SCOPED_TRACE(::testing::Message() << "sense " << static_cast<int>(sense) << ", tolerance "
                                          << tolerance << ", first value " << told[0][0]);
        Options options;
        options.tolerance = tolerance;
        const std::vector<std::pair<double, double>> line(1, {-10.0, 10.0});
        RuntimeConfiguration atOnce(line, options, sense), oneByOne(line, options, sense);
        for (const std::vector<double>& values : told) {
          std::vector<double> points(values.size());
          for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<double>(i);
          std::vector<double> fitnesses(values.size());
          atOnce.accountCalls(points.data(), values.data(), values.size(), fitnesses.data());
          for (std::size_t i = 0; i < values.size(); ++i) {
            const double fitness = oneByOne.account(&points[i], values[i]);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fitnesses[i]),
                      std::bit_cast<std::uint64_t>(fitness));
          }
          EXPECT_EQ(atOnce.evaluations(), oneByOne.evaluations());
          EXPECT_EQ(atOnce.bestPoint(), oneByOne.bestPoint());
          EXPECT_EQ(std::bit_cast<std::uint64_t>(atOnce.bestValue()),
                    std::bit_cast<std::uint64_t>(oneByOne.bestValue()));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(atOnce.referenceValue()),
                    std::bit_cast<std::uint64_t>(oneByOne.referenceValue()));
          EXPECT_EQ(atOnce.referenceEvaluations(), oneByOne.referenceEvaluations());
        }
      }
}

// A saved and loaded run with a target stops where the uninterrupted one does.
TEST(TargetStop, AfterALoadIsThatOfTheUninterruptedRun) {
  Options options = seeded(Strategy::shaped);
  options.targetValue = 1e-8;
  const Result whole = minimize(sphere, box, options);
  Search search(box, options);
  std::vector<double> values;
  for (int batch = 0; !search.done(); ++batch) {
    if (batch == 25) {
      search.ask();
      std::stringstream saved;
      search.save(saved);
      search = Search::load(saved);
    }
    const Batch& asked = search.ask();
    values.resize(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) values[i] = sphere(asked.point(i));
    search.tell(values);
  }
  const Result resumed = search.result();
  EXPECT_EQ(resumed.stopReason, StopReason::targetValue);
  EXPECT_EQ(resumed.evaluations, whole.evaluations);
  EXPECT_EQ(resumed.point, whole.point);
  EXPECT_LT(whole.evaluations, options.evaluationBudget);
}

// A run that two stops end at once names the one asked for.
TEST(StopReasons, ATargetReachedWithTheLastOfTheBudgetIsNamed) {
  Options options = seeded(Strategy::classic);
  options.evaluationBudget = 1;
  options.targetValue = 1e300;
  EXPECT_EQ(minimize(sphere, box, options).stopReason, StopReason::targetValue);
  options.targetValue = -1;
  EXPECT_EQ(minimize(sphere, box, options).stopReason, StopReason::evaluationBudget);
}

double slowSphere(std::span<const double> x) {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  return sphere(x);
}

// The time limit ends the run between batches: what it returns is what the
// same seed's ask/tell run holds after as many evaluations.
TEST(TimeLimit, EndsTheRunWithAPrefixOfTheRunWithoutIt) {
  Options options = seeded(Strategy::shaped);
  options.timeLimit = 0.05;
  const auto start = std::chrono::steady_clock::now();
  const Result cut = minimize(slowSphere, box, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(cut.stopReason, StopReason::timeLimit);
  EXPECT_GT(cut.evaluations, 0);
  EXPECT_LT(cut.evaluations, options.evaluationBudget);
  EXPECT_GE(seconds, 0.05);
  Search search(box, seeded(Strategy::shaped));
  std::vector<double> values;
  while (search.progress().evaluations < cut.evaluations) {
    const Batch& asked = search.ask();
    values.resize(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) values[i] = sphere(asked.point(i));
    search.tell(values);
  }
  EXPECT_EQ(search.progress().evaluations, cut.evaluations);
  EXPECT_EQ(search.result().point, cut.point);
  EXPECT_EQ(search.result().value, cut.value);
  EXPECT_EQ(search.progress().generation, cut.generations);
}

// A run the time limit ended goes on from its checkpoint to the result of
// the run that had none.
TEST(TimeLimit, ACheckpointedRunItEndedResumesToTheUninterruptedResult) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orvanta-time-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove(path);
  Options options = seeded(Strategy::adaptive);
  options.evaluationBudget = 3000;
  const Result whole = minimize(sphere, box, options);
  options.checkpoint = path;
  options.timeLimit = 0.02;
  const Result cut = minimize(slowSphere, box, options);
  EXPECT_EQ(cut.stopReason, StopReason::timeLimit);
  options.timeLimit = 0;
  const Result resumed = minimize(sphere, box, options);
  EXPECT_EQ(resumed.point, whole.point);
  EXPECT_EQ(resumed.evaluations, whole.evaluations);
  EXPECT_EQ(resumed.stopReason, StopReason::evaluationBudget);
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".lock");
}

// The history is what the observer sees, generation by generation, and the
// step size is the shaped strategy's alone.
TEST(History, HoldsAnEntryPerGenerationAsTheObserverSawIt) {
  for (const Strategy strategy : {Strategy::shaped, Strategy::adaptive}) {
    Options options = seeded(strategy);
    options.evaluationBudget = 3000;
    options.keepHistory = true;
    std::vector<Progress> seen;
    options.observer = [&](const Progress& p) {
      seen.push_back(p);
      return Next::proceed;
    };
    const Result result = minimize(sphere, box, options);
    ASSERT_EQ(result.history.size(), seen.size());
    ASSERT_EQ(static_cast<int>(seen.size()), result.generations + 1);
    for (std::size_t g = 0; g < seen.size(); ++g) {
      const HistoryEntry& e = result.history[g];
      EXPECT_EQ(e.generation, static_cast<int>(g));
      EXPECT_EQ(e.evaluations, seen[g].evaluations);
      EXPECT_EQ(e.bestValue, seen[g].bestValue);
      if (strategy != Strategy::shaped) {
        EXPECT_TRUE(std::isnan(e.sigma));
      } else if (g > 0) {
        EXPECT_GT(e.sigma, 0);
      }
    }
    options.keepHistory = false;
    EXPECT_TRUE(minimize(sphere, box, options).history.empty());
  }
}

}  // namespace
}  // namespace orvanta
