// A start point and the first site's step: the first population evaluates
// the start first, the shaped strategy's first site is centred on it with
// the step given (one fraction, or a step per component), the run's
// identity keeps both, and bad ones are refused naming the component.
#include <gtest/gtest.h>

#include <cmath>
#include <orvanta/orvanta.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

// The widths are 100, 10 and 0.999, so one fraction gives each component a different step. Tests
// below count on these numbers in their spreads and messages.
const std::vector<std::pair<double, double>> box = {{0, 100}, {-5, 5}, {1e-3, 1}};
const std::vector<double> start = {80, -4, 0.9};

// The least value is 0, where a, b and c are all 0: at (30, -1, 0.25). The factor 1e3 makes it
// steep along a + b and shallow along a - b. At the start a = 0.5, b = -0.6 and c = 0.65, which
// gives 10 + 1.21 + 0.4225 = 11.6325.
double valley(std::span<const double> x) {
  const double a = x[0] / 100 - 0.3, b = x[1] / 5 + 0.2, c = x[2] - 0.25;
  return 1e3 * (a + b) * (a + b) + (a - b) * (a - b) + c * c;
}

// The batches of a run, as asked.
std::vector<std::vector<std::vector<double>>> batchesOf(const Options& options, int count) {
  Search search(box, options);
  std::vector<std::vector<std::vector<double>>> batches;
  std::vector<double> values;
  // A run that is done early gives fewer than count batches, so a caller that needs a certain
  // number must check the size.
  for (int b = 0; b < count && !search.done(); ++b) {
    const Batch& batch = search.ask();
    batches.emplace_back();
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The points are copied because the result outlives the search, which is local to this
      // function.
      batches.back().emplace_back(batch.point(i).begin(), batch.point(i).end());
      values[i] = valley(batch.point(i));
    }
    search.tell(values);
  }
  return batches;
}

class StartPoint : public ::testing::TestWithParam<Strategy> {};

// The start is the first point evaluated, in the first scout's place: the
// rest of the first population is the run's without a start.
TEST_P(StartPoint, IsTheFirstPointEvaluatedInTheFirstScoutsPlace) {
  Options options;
  options.seed = 3;
  options.strategy = GetParam();
  const auto plain = batchesOf(options, 1);
  // Only the start differs between the two runs. The exact comparison below therefore also fails
  // if taking a start shifts the random draws behind the other scouts.
  options.start = start;
  const auto started = batchesOf(options, 1);
  // This must be fatal, since the loop below indexes both batches up to the plain one's size.
  ASSERT_EQ(started[0].size(), plain[0].size());
  EXPECT_EQ(started[0][0], start);
  for (std::size_t i = 1; i < plain[0].size(); ++i) EXPECT_EQ(started[0][i], plain[0][i]);
}

INSTANTIATE_TEST_SUITE_P(EveryStrategy, StartPoint, ::testing::ValuesIn(strategies()),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// The shaped strategy's first foragers lie around the start within a few
// of the steps given, whether the start is the best scout or not.
TEST(FirstSite, IsCentredOnTheStartWithTheStepGiven) {
  struct Step {
    std::vector<double> initialStep;
    // For a single fraction this is the fraction times each width: 1e-4 of 100, 10 and 0.999. For
    // a step per component it is the steps themselves.
    std::vector<double> spread;  // of each component, in its own units
  };
  for (const Step& c :
       {Step{{1e-4}, {1e-2, 1e-3, 0.999e-4}}, Step{{1e-3, 1e-1, 1e-5}, {1e-3, 1e-1, 1e-5}}}) {
    // The strategy is left at its default, so this test holds only while the default is the shaped
    // one.
    Options options;
    options.seed = 9;
    options.start = start;
    options.initialStep = c.initialStep;
    // Batch 0 is the first population and batch 1 the first site's foragers, so two batches are
    // enough.
    const auto batches = batchesOf(options, 2);
    ASSERT_EQ(batches.size(), 2u);
    std::vector<double> widest(3, 0.0);
    // Distances are measured in steps: with a spread of 0.01, a forager at 80.02 lies 2 steps from
    // the start at 80.
    for (const auto& forager : batches[1])
      for (int k = 0; k < 3; ++k)
        widest[k] = std::max(widest[k], std::abs(forager[k] - start[k]) / c.spread[k]);
    for (int k = 0; k < 3; ++k) {
      // A step read in the wrong unit would show here: 1e-3 taken as a fraction of the width 100
      // would be 0.1, which is 100 times the spread expected.
      EXPECT_LT(widest[k], 6) << "component " << k;    // within six standard deviations
      // The lower bound catches a component that the foragers hardly move in, which the upper
      // bound alone would pass.
      EXPECT_GT(widest[k], 0.1) << "component " << k;  // and spread along it
    }
  }
}

// Known points fill the first population's next places, after the start.
TEST(InitialPoints, AreEvaluatedFirstAfterTheStart) {
  Options options;
  options.seed = 4;
  options.randomScoutCount = 2;
  const auto plain = batchesOf(options, 1);
  options.start = start;
  // The points lie end to end, three values each, so these six values are two points.
  options.initialPoints = {10, 0, 0.5, 20, 1, 0.25};
  const auto known = batchesOf(options, 1);
  // The first population is 10 scouts and the 2 random ones set above.
  ASSERT_EQ(known[0].size(), 12u);
  EXPECT_EQ(known[0][0], start);
  EXPECT_EQ(known[0][1], (std::vector<double>{10, 0, 0.5}));
  EXPECT_EQ(known[0][2], (std::vector<double>{20, 1, 0.25}));
  // Places 0 to 2 are taken by the start and the two known points; the others keep the scouts they
  // have without them.
  for (std::size_t i = 3; i < 12; ++i) EXPECT_EQ(known[0][i], plain[0][i]);
  // As many as the first population holds, the random scouts' places included.
  options.initialPoints.assign(11 * 3, 0.5);
  // Of the 12 places the start takes one and the 11 points the others, so index 11 is the last.
  // The value 0.5 lies within all three bounds.
  EXPECT_EQ(batchesOf(options, 1)[0][11], (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST(StartPoint, IsPartOfTheRunsIdentity) {
  Options options;
  options.start = start;
  options.initialStep = {0.01};
  Search search(box, options);
  std::stringstream saved;
  search.save(saved);
  const Search loaded = Search::load(saved);
  EXPECT_EQ(loaded.options().start, start);
  EXPECT_EQ(loaded.options().initialStep, options.initialStep);
  // The new value is still inside [-5, 5], so the second search can be built, and the start is the
  // only option that differs.
  options.start[1] = -3;
  // The loaded run's value comes first in the text, then that of the search it is compared with.
  EXPECT_EQ(loaded.differenceFrom(Search(box, options)),
            "start ([80, -4, 0.9], not [80, -3, 0.9])");
}

struct BadStart {
  // It becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  void (*change)(Options&);
  // The whole text of the error is compared, prefix included, so a change of wording in the
  // library must be made here too.
  const char* message;
};

class BadStarts : public ::testing::TestWithParam<BadStart> {};

TEST_P(BadStarts, AreRefusedNamingTheComponent) {
  Options options;
  GetParam().change(options);
  try {
    // Options are checked in the constructor, so a bad one is refused before any batch is asked.
    Search search(box, options);
    FAIL() << "accepted";
  } catch (const OptionError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadStarts,
    ::testing::Values(
        BadStart{"startTooShort",
                 [](Options& o) {
                   o.start = {1, 2};
                 },
                 "orvanta: options.start must have one value per component of the box (3), got "
                 "[1, 2]"},
        BadStart{"startOutsideTheBox",
                 [](Options& o) {
                   o.start = {50, 5.5, 0.5};
                 },
                 "orvanta: options.start component 1 must lie within its bounds [-5, 5], got 5.5"},
        BadStart{"startNotANumber",
                 [](Options& o) {
                   // NaN compares false with both bounds, so the message expected is the one about
                   // finite values, not the one about bounds.
                   o.start = {50, NAN, 0.5};
                 },
                 "orvanta: options.start must hold finite values, got [50, nan, 0.5]"},
        BadStart{"initialPointsNotWhole",
                 [](Options& o) {
                   // Four values are one whole point of three and one left over.
                   o.initialPoints = {1, 2, 0.5, 4};
                 },
                 "orvanta: options.initialPoints must hold whole points of 3 components, got 4 "
                 "values"},
        BadStart{"moreInitialPointsThanTheFirstPopulationHolds",
                 [](Options& o) {
                   // The start takes one of the default population's 10 places, which leaves 9.
                   // Without it these 10 points would just fit.
                   o.start = {1, 1, 0.5};
                   o.initialPoints.assign(10 * 3, 0.5);
                 },
                 "orvanta: options.initialPoints must hold at most the first population's 9 points "
                 "(scoutCount + randomScoutCount, less the start, within the budget), got 10"},
        BadStart{"initialPointOutsideTheBox",
                 [](Options& o) { o.initialPoints = {1, 1, 0.5, 1, 1, 2}; },
                 "orvanta: options.initialPoints point 1, component 2 must lie within its bounds "
                 "[0.001, 1], got 2"},
        BadStart{"stepsOfAnotherLength",
                 [](Options& o) {
                   // Two values are neither the single fraction nor one step for each of the 3
                   // components.
                   o.initialStep = {0.1, 0.1};
                 },
                 "orvanta: options.initialStep must be one fraction of each width or one step "
                 "per component of the box (3), got [0.1, 0.1]"},
        BadStart{"zeroStep",
                 [](Options& o) {
                   o.initialStep = {1, 0, 0.1};
                 },
                 "orvanta: options.initialStep must hold positive, finite values, got [1, 0, 0.1]"},
        BadStart{"stepWiderThanASiteReaches",
                 [](Options& o) {
                   // Component 1 is 10 wide, so 1e5 is 10000 times its width.
                   o.initialStep = {1, 1e5, 0.1};
                 },
                 "orvanta: options.initialStep component 1 must be at most 1000 times its width, "
                 "got 1e+05"},
        BadStart{"stepsTooUnlike",
                 [](Options& o) {
                   // As fractions of the widths 100, 10 and 0.999 these are 0.5, 1e-171 and about
                   // 0.5005. The middle one is positive, so it is refused only for its ratio to
                   // the largest.
                   o.initialStep = {50, 1e-170, 0.5};
                 },
                 "orvanta: options.initialStep component 1 must be at least 1e-10 of the largest "
                 "step, each a fraction of its width, got 1e-170"},
        BadStart{"fractionWiderThanASiteReaches", [](Options& o) { o.initialStep = {2000}; },
                 "orvanta: options.initialStep must be at most 1000 (box widths), got 2000"},
        BadStart{"stepsTheStrategyDoesNotRead",
                 [](Options& o) {
                   // The step itself is a valid fraction; the choice of strategy alone makes it
                   // refused.
                   o.strategy = Strategy::adaptive;
                   o.initialStep = {0.1};
                 },
                 "orvanta: options.initialStep is not read by the adaptive strategy, which reads "
                 "options.scoutCount, options.foragerCount, options.randomScoutCount, "
                 "options.initialPatchSize and options.abandonAfter, got [0.1]"}),
    [](const auto& info) { return info.param.name; });

// ---- known evaluations, injected ----

// Points with their values, told between generations: they count towards
// the result and join the table, but are no calls of the run.
TEST(Inject, CountsTowardsTheResultAndTheTableButNotTheBudget) {
  Options options;
  options.seed = 4;
  options.evaluationBudget = 3000;
  Search search(box, options);
  std::vector<double> values;
  const auto step = [&] {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) values[i] = valley(batch.point(i));
    search.tell(values);
  };
  // One population must be told first, because inject throws before that.
  step();
  const std::int64_t before = search.result().evaluations;
  // The first point is the valley's minimum, with value 0. The second has a = 0.01 and b = -0.04,
  // so its value is 0.9 + 0.0025 = 0.9025, and the first must become the best.
  const std::vector<double> known = {30, -1, 0.25, 31, -1.2, 0.25};
  search.inject(known,
                std::vector<double>{valley({known.data(), 3}), valley({known.data() + 3, 3})});
  EXPECT_EQ(search.result().evaluations, before);
  EXPECT_EQ(search.result().point, std::vector<double>(known.begin(), known.begin() + 3));
  // The next site's line scouts start from the table's best, the point
  // injected: one of them is it with one component changed.
  bool lineScoutOfIt = false;
  // The loop ends at the first line scout found, or after 400 batches, so the check below cannot
  // wait forever.
  for (int b = 0; b < 400 && !search.done() && !lineScoutOfIt; ++b) {
    const Batch& batch = search.ask();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      int same = 0;
      // Components are compared exactly. A count of 2 means one component was changed; 3 would be
      // the injected point itself.
      for (int k = 0; k < 3; ++k) same += batch.point(i)[k] == known[k];
      lineScoutOfIt = lineScoutOfIt || same == 2;
    }
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) values[i] = valley(batch.point(i));
    search.tell(values);
  }
  EXPECT_TRUE(lineScoutOfIt);
  // A saved run with injected points goes on as the original.
  std::stringstream bytes;
  search.save(bytes);
  Search copy = Search::load(bytes);
  // The saved bytes hold the run's state, so comparing them covers more than the best point would.
  EXPECT_EQ(copy.saved(), search.saved());
}

TEST(Inject, IsRefusedBeforeTheFirstPopulationWithABatchAskedOrWithBadPoints) {
  Options options;
  // These are component indices, counted from 0.
  options.integers = {2, 3};
  // Component 3 holds one whole number, 1: it is fixed there.
  const std::vector<std::pair<double, double>> mixed = {{0, 100}, {-5, -5}, {0, 4}, {0.2, 1.7}};
  Search search(mixed, options);
  // The point is a valid one on purpose of the check: std::invalid_argument is a std::logic_error
  // too, so a bad point could pass this test for the wrong reason.
  EXPECT_THROW(search.inject(std::vector<double>{1, -5, 2, 1}, std::vector<double>{1}),
               std::logic_error);
  const Batch& batch = search.ask();
  EXPECT_THROW(search.inject(std::vector<double>{1, -5, 2, 1}, std::vector<double>{1}),
               std::logic_error);
  // Telling the batch ends the state in which inject is refused. Every value is 1, so the best is
  // 1 until the last injection.
  search.tell(std::vector<double>(batch.size(), 1.0));
  const auto refusal = [&](std::vector<double> points, std::vector<double> values) {
    try {
      search.inject(points, values);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refusal({1, -5, 2, 1, 3}, {1}),
            "orvanta: inject takes 4 components and 0 constraint values per value, got 5 "
            "components and 0 constraint values for 1 values");
  EXPECT_EQ(refusal({1, -5, 2, 1, 101, -5, 2, 1}, {1, 2}),
            "orvanta: inject's point 1: component 0 must lie within its bounds [0, 100], got 101");
  EXPECT_EQ(refusal({1, -4, 2, 1}, {1}),
            "orvanta: inject's point 0: component 1 must lie within its bounds [-5, -5], got -4");
  // 0.5 lies within [0.2, 1.7], but the component can only be 1.
  EXPECT_EQ(refusal({1, -5, 2, 0.5}, {1}),
            "orvanta: inject's point 0: component 3 is fixed at 1, got 0.5");
  EXPECT_EQ(refusal({1, -5, 2.5, 1}, {1}),
            "orvanta: inject's point 0: component 2 takes whole values, got 2.5");
  const std::string unchanged = search.saved();
  // The first point is good and its value 0 would beat the best of 1, so booking it before the
  // second is checked would change the saved state. The 24 characters stop just before the point's
  // number.
  EXPECT_EQ(refusal({1, -5, 2, 1, 1, -5, 2.5, 1}, {0, 0}).substr(0, 24),
            "orvanta: inject's point ");
  EXPECT_EQ(search.saved(), unchanged);  // a refused call changes nothing
  // The same search still takes a good point after the refusals, and -1 becomes its best value.
  EXPECT_EQ(refusal({1, -5, 2, 1}, {-1}), "accepted");
  EXPECT_EQ(search.result().value, -1);
}
}  // namespace
}  // namespace orvanta
