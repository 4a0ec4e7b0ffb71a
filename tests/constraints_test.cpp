// Inequality constraints g_i(x) <= 0: feasibility first in the run's books
// and its ranking (a feasible point beats every infeasible one; of two
// infeasible points the smaller violation wins), the result the best
// feasible point or else the least infeasible, the errors when the
// objective and the options disagree, and the same bits on threads and
// after a save.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <orvanta/orvanta.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using Bounds = std::vector<std::pair<double, double>>;
const Bounds square = {{-2, 2}, {-2, 2}};

// x0 + x1 within the unit disc: the best is -sqrt(2), at (-1, -1) / sqrt(2).
double insideTheDisc(std::span<const double> x, std::span<double> g) {
  g[0] = x[0] * x[0] + x[1] * x[1] - 1;
  return x[0] + x[1];
}

Options constrained(std::uint64_t seed, std::int64_t budget) {
  Options options;
  options.seed = seed;
  options.evaluationBudget = budget;
  options.constraintCount = 1;
  return options;
}

// Tells the first batch: values and one constraint value per candidate.
Result afterOneBatch(const std::vector<double>& values, const std::vector<double>& g) {
  Options options = constrained(1, 100);
  options.scoutCount = static_cast<int>(values.size());
  Search search(square, options);
  EXPECT_EQ(search.ask().size(), values.size());
  search.tell(values, g);
  return search.result();
}

TEST(Feasibility, ComesFirstInTheResult) {
  struct Case {
    const char* name;
    std::vector<double> values, g;
    double value, violation;
  };
  for (const Case& c : {
           Case{"aFeasibleWorseValueBeatsAnInfeasibleBetter", {1, -5, 3}, {-1, 0.5, 0}, 1, 0},
           Case{"onTheBoundaryIsFeasible", {2, 0.5}, {0, 1e-300}, 2, 0},
           Case{"noneFeasibleTheLeastViolation", {-9, 4, 7}, {2, 0.25, 1}, 4, 0.25},
           Case{"equalViolationsTheBetterValue", {3, 2, 4}, {1, 1, 1}, 2, 1},
           Case{"aNaNConstraintIsViolatedWithoutEnd", {-9, 5}, {std::nan(""), 1e10}, 5, 1e10},
       }) {
    SCOPED_TRACE(c.name);
    const Result r = afterOneBatch(c.values, c.g);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.violation, c.violation);
    EXPECT_EQ(r.feasible(), c.violation == 0);
  }
}

TEST(Feasibility, LeadsTheSearchToTheConstrainedOptimum) {
  for (const Strategy strategy : {Strategy::shaped, Strategy::adaptive}) {
    Options options = constrained(4, 4000);
    options.strategy = strategy;
    const Result r = minimize(insideTheDisc, square, options);
    SCOPED_TRACE(nameOf(strategy));
    EXPECT_TRUE(r.feasible());
    EXPECT_NEAR(r.value, -std::sqrt(2.0), strategy == Strategy::shaped ? 1e-8 : 1e-2);
  }
}

TEST(Feasibility, WithNoFeasiblePointTheResultIsTheLeastInfeasible) {
  // x0 >= 3 in a box that ends at 2: the least violation is 1, at x0 = 2.
  const Result r = minimize(
      [](std::span<const double> x, std::span<double> g) {
        g[0] = 3 - x[0];
        return x[1] * x[1];
      },
      square, constrained(2, 1500));
  EXPECT_FALSE(r.feasible());
  EXPECT_NEAR(r.violation, 1, 1e-9);
  EXPECT_EQ(r.point[0], 2);
}

// A target is reached by a feasible value only.
TEST(Feasibility, ATargetIsReachedByAFeasibleValueOnly) {
  Options options = constrained(3, 4000);
  options.targetValue = -1.4;
  const Result r = minimize(insideTheDisc, square, options);
  EXPECT_EQ(r.stopReason, StopReason::targetValue);
  EXPECT_TRUE(r.feasible());
  EXPECT_LE(r.value, -1.4);
}

// Asks and tells up to steps batches of insideTheDisc, or until done.
void told(Search& search, int steps) {
  std::vector<double> values, g;
  for (int i = 0; i < steps && !search.done(); ++i) {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    g.resize(batch.size());
    for (std::size_t j = 0; j < batch.size(); ++j)
      values[j] = insideTheDisc(batch.point(j), std::span<double>(&g[j], 1));
    search.tell(values, g);
  }
}

TEST(Feasibility, RunsOnThreadsAndAfterASaveGiveTheSameBits) {
  Options options = constrained(9, 3000);
  const Result one = minimize(insideTheDisc, square, options);
  options.threads = 3;
  const Result three = minimize(insideTheDisc, square, options);
  EXPECT_EQ(one.point, three.point);
  EXPECT_EQ(one.violation, three.violation);
  Search search(square, constrained(9, 3000));
  told(search, 60);
  std::stringstream bytes;
  search.save(bytes);
  Search copy = Search::load(bytes);
  told(copy, INT_MAX);
  EXPECT_EQ(copy.result().point, one.point);
  EXPECT_EQ(copy.result().value, one.value);
}

TEST(Feasibility, DisagreementsAreRefusedSayingWhat) {
  const auto message = [](auto&& call) {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  Search search(square, constrained(1, 100));
  search.ask();
  EXPECT_EQ(message([&] { search.tell(std::vector<double>(search.ask().size(), 1.0)); }),
            "orvanta: this run has options.constraintCount 1 constraints: tell(values, "
            "constraints) takes their values too");
  const std::size_t n = search.ask().size();
  EXPECT_EQ(
      message([&] { search.tell(std::vector<double>(n, 1.0), std::vector<double>(n + 1, 0.0)); }),
      "orvanta: tell takes options.constraintCount (1) constraint values per candidate, "
      "candidate by candidate, " +
          std::to_string(n) + " in all, got " + std::to_string(n + 1));
  EXPECT_EQ(message([] {
              minimize([](std::span<const double> x) { return x[0]; }, square, constrained(1, 9));
            }),
            "orvanta: options.constraintCount is 1, but the objective writes no constraint "
            "values: give it a second parameter, a std::span<double> to write them in");
  EXPECT_EQ(message([] { minimize(insideTheDisc, square, Options{}); }),
            "orvanta: the objective writes constraint values, so options.constraintCount must "
            "say how many, got 0");
}

// A constrained mixed run stopped by its observer and started again from
// its checkpoint ends with the uninterrupted result.
TEST(Feasibility, ACheckpointedMixedRunResumesToTheUninterruptedResult) {
  const std::string path = ::testing::TempDir() + "constrained_mixed.checkpoint";
  std::remove(path.c_str());
  const Bounds box = {{-2, 2}, {-2, 2}, {0, 5}, {1.5, 1.5}};
  const auto objective = [](std::span<const double> x, std::span<double> g) {
    g[0] = x[0] * x[0] + x[1] * x[1] - 1;
    return x[0] + x[1] + (x[2] - 3) * (x[2] - 3) + x[3];
  };
  Options options = constrained(6, 3000);
  options.integers = {2};
  const Result whole = minimize(objective, box, options);
  options.checkpoint = path;
  options.observer = [](const Progress& p) {
    return p.generation < 40 ? Next::proceed : Next::stop;
  };
  EXPECT_EQ(minimize(objective, box, options).stopReason, StopReason::observer);
  options.observer = nullptr;
  const Result resumed = minimize(objective, box, options);
  EXPECT_EQ(resumed.point, whole.point);
  EXPECT_EQ(resumed.value, whole.value);
  EXPECT_EQ(resumed.violation, whole.violation);
  EXPECT_EQ(resumed.evaluations, whole.evaluations);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvanta
