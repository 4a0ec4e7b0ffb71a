// Fixed and integer components: a fixed component is never varied and costs
// the search nothing (the run is the run on the other components, bit for
// bit); an integer component holds a whole value within its bounds in every
// point evaluated; the shaped strategy's margin keeps it moving where
// rounding alone stalls; and a saved mixed run goes on bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <orvanta/orvanta.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../engine/src/integer_margin.hpp"

namespace orvanta {
namespace {

using Bounds = std::vector<std::pair<double, double>>;

double sphere(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k < x.size(); ++k) sum += (x[k] - 0.3 * k) * (x[k] - 0.3 * k);
  return sum;
}

// Every point a run asks, evaluated with f.
template <class F>
Result runChecking(Search& search, F&& check) {
  std::vector<double> values;
  while (!search.done()) {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      check(batch.point(i));
      values[i] = sphere(batch.point(i));
    }
    search.tell(values);
  }
  return search.result();
}

class FixedComponents : public ::testing::TestWithParam<Strategy> {};

// The run on a box with components 1 and 3 fixed asks the points of the run
// on the box without them, with the fixed values put back.
TEST_P(FixedComponents, CostNothingTheRunIsTheRunOnTheOthers) {
  Options options;
  options.strategy = GetParam();
  options.seed = 11;
  options.evaluationBudget = 1500;
  options.start = {1, 2.5, -1, 0.75};
  Search mixed(Bounds{{-3, 3}, {2.5, 2.5}, {-2, 4}, {0.75, 0.75}}, options);
  options.start = {1, -1};
  Search reduced(Bounds{{-3, 3}, {-2, 4}}, options);
  std::vector<double> values;
  while (!reduced.done()) {
    ASSERT_FALSE(mixed.done());
    const Batch &a = mixed.ask(), &b = reduced.ask();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.dimension(), 4u);
    values.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto p = a.point(i), q = b.point(i);
      ASSERT_EQ(std::vector<double>({p[0], p[1], p[2], p[3]}),
                std::vector<double>({q[0], 2.5, q[1], 0.75}));
      values[i] = sphere(p);
    }
    mixed.tell(values);
    reduced.tell(values);
  }
  EXPECT_TRUE(mixed.done());
  const Result r = mixed.result();
  EXPECT_EQ(r.point[1], 2.5);
  EXPECT_EQ(r.point[3], 0.75);
  EXPECT_EQ(r.value, reduced.result().value);
  EXPECT_EQ(r.evaluations, reduced.result().evaluations);
}

// Every point holds whole values in the integer components, within bounds
// that need not be whole themselves; the optimum is found.
TEST_P(FixedComponents, AndIntegersHoldWholeValuesWithinTheirBounds) {
  Options options;
  options.strategy = GetParam();
  options.seed = 5;
  options.evaluationBudget = 3000;
  options.integers = {0, 2, 3};
  const Bounds box = {{-4.5, 3.7}, {-2, 2}, {0.2, 1.9}, {-6, 6}};
  Search search(box, options);
  const Result r = runChecking(search, [&](std::span<const double> x) {
    for (const int k : options.integers) {
      ASSERT_EQ(x[k], std::nearbyint(x[k])) << "component " << k;
      ASSERT_GE(x[k], box[k].first);
      ASSERT_LE(x[k], box[k].second);
    }
  });
  // Whole values nearest 0, 0.6 and 0.9: 0, 1 and 1.
  EXPECT_EQ(r.point[0], 0);
  EXPECT_EQ(r.point[2], 1);
  EXPECT_EQ(r.point[3], 1);
}

INSTANTIATE_TEST_SUITE_P(EveryStrategy, FixedComponents, ::testing::ValuesIn(strategies()),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// An integer component fixed by its bounds ([0.2, 1.7] holds 1 alone) is
// fixed at that value.
TEST(IntegerComponents, WithOneWholeValueAreFixedThere) {
  Options options;
  options.integers = {1};
  options.evaluationBudget = 200;
  Search search(Bounds{{-1, 1}, {0.2, 1.7}}, options);
  runChecking(search, [](std::span<const double> x) { ASSERT_EQ(x[1], 1); });
}

// A mixed-integer ellipsoid whose integer components weigh little: the
// continuous ones shrink the step size long before the integers are right,
// and without the margin every forager rounds to the same wrong values.
double weightedInteger(std::span<const double> x) {
  double sum = 0;
  const auto n = static_cast<double>(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double weight = k % 2 ? 1e-2 : std::pow(1e4, k / (n - 1));
    sum += weight * (x[k] - 2) * (x[k] - 2);
  }
  return sum;
}

TEST(IntegerMargin, KeepsTheShapedSiteMovingToTheIntegerOptimum) {
  int solved = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    Options options;
    options.seed = seed;
    options.evaluationBudget = 3000;  // without the margin, 3 of 20 seeds get there
    options.integers = {1, 3, 5, 7};
    options.start = std::vector<double>(8, -8);
    const Result r = minimize(weightedInteger, Bounds(8, {-10, 10}), options);
    solved += r.value < 1e-8;
  }
  EXPECT_GE(solved, 9);
}

// After the margin, each neighbouring value is drawn with at least half of
// alpha (or alpha, beyond the one edge of an end value); a distribution that
// already draws them is left as it is.
TEST(IntegerMargin, BoundsTheChanceOfDrawingAnotherValue) {
  struct Case {
    double mean, spread, least, most;
  };
  const double alpha = 0.01;
  for (const Case c :
       {Case{3.2, 0.05, 0, 10}, Case{3.49, 0.01, 0, 10}, Case{3, 1e-9, 0, 10},
        Case{0.1, 0.02, 0, 1}, Case{1.3, 0.02, 0, 1}, Case{-7, 0.5, 0, 1}, Case{3.1, 2, 0, 10}}) {
    detail::SiteDistribution site;
    site.configure(1, 4);
    const double width = c.most - c.least + 1;
    site.start(&c.mean, &width, c.spread / width);
    detail::applyIntegerMargin(site, 0, c.least, c.most, alpha);
    const double m = site.mean[0], s = site.spread(0);
    const double value = std::clamp(std::nearbyint(m), c.least, c.most);
    const double below = value > c.least ? detail::normalCdf((value - 0.5 - m) / s) : 1;
    const double beyond = value < c.most ? detail::normalCdf((m - value - 0.5) / s) : 1;
    const bool interior = value > c.least && value < c.most;
    SCOPED_TRACE(c.mean);
    EXPECT_GE(below, (interior ? alpha / 2 : alpha) * (1 - 1e-9));
    EXPECT_GE(beyond, (interior ? alpha / 2 : alpha) * (1 - 1e-9));
    if (c.spread == 2) {
      EXPECT_EQ(m, c.mean);  // wide already
      EXPECT_EQ(s, c.spread);
    }
  }
  for (const double p : {1e-12, 0.003, 0.02425, 0.3, 0.5, 0.9, 1 - 1e-9})
    EXPECT_NEAR(detail::normalCdf(detail::normalQuantile(p)), p, 1e-14 * std::max(p, 1e-3));
}

// A mixed run saved at any instant loads to go on bit for bit.
TEST(MixedRun, SavedAndLoadedGoesOnBitForBit) {
  Options options;
  options.seed = 8;
  options.evaluationBudget = 2500;
  options.integers = {0, 3};
  const Bounds box = {{-5, 5}, {1, 1}, {-2, 2}, {0, 1}, {-3, 3}};
  for (const int steps : {0, 1, 40, 200}) {
    Search original(box, options);
    std::vector<double> values;
    for (int i = 0; i < steps && !original.done(); ++i) {
      const Batch& batch = original.ask();
      values.resize(batch.size());
      for (std::size_t j = 0; j < batch.size(); ++j) values[j] = sphere(batch.point(j));
      original.tell(values);
    }
    if (!original.done()) original.ask();
    std::stringstream bytes;
    original.save(bytes);
    Search copy = Search::load(bytes);
    EXPECT_EQ(copy.saved(), original.saved());
    EXPECT_EQ(copy.options().integers, options.integers);
    const auto nothing = [](std::span<const double>) {};
    const Result a = runChecking(copy, nothing), b = runChecking(original, nothing);
    EXPECT_EQ(a.point, b.point);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.evaluations, b.evaluations);
  }
}

// The integer components and the box are the run's identity.
TEST(MixedRun, DiffersFromOneWithOtherIntegers) {
  Options options;
  options.integers = {0};
  Search a(Bounds{{0, 4}, {0, 4}}, options);
  options.integers = {1};
  Search b(Bounds{{0, 4}, {0, 4}}, options);
  EXPECT_EQ(a.differenceFrom(b), "integers ([0], not [1])");
}

// An unbounded component is searched from the start with the step given:
// the shaped site goes far beyond the region its scouts are drawn from
// (the start plus or minus ten steps), and the books and a saved state take
// points out there.
TEST(UnboundedComponents, AreSearchedFromTheStartWithTheStepGiven) {
  Options options;
  options.seed = 2;
  options.evaluationBudget = 6000;
  options.start = {0, 0.5};
  options.initialStep = {1, 0.1};
  const double inf = std::numeric_limits<double>::infinity();
  const Bounds box = {{-inf, inf}, {0, inf}};
  const auto far = [](std::span<const double> x) {
    return (x[0] - 300) * (x[0] - 300) + (x[1] - 40) * (x[1] - 40);
  };
  const Result r = minimize(far, box, options);
  EXPECT_NEAR(r.point[0], 300, 1e-6);
  EXPECT_NEAR(r.point[1], 40, 1e-6);
  Search search(box, options);
  std::vector<double> values;
  while (search.progress().bestPoint.empty() || search.progress().bestPoint[0] < 100) {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      ASSERT_GE(batch.point(i)[1], 0);  // the finite side holds
      values[i] = far(batch.point(i));
    }
    search.tell(values);
  }
  std::stringstream bytes;
  search.save(bytes);
  EXPECT_EQ(Search::load(bytes).saved(), search.saved());
}

TEST(UnboundedComponents, NeedAStartAndAStepPerComponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto refusal = [](const Bounds& box, const Options& options) {
    try {
      Search search(box, options);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  Options options;
  EXPECT_EQ(refusal({{0, 1}, {-inf, 0}}, options),
            "orvanta: box component 1 must have finite bounds, or options.start and a step per "
            "component in options.initialStep (shaped) to give it a scale, got -inf, 0");
  options.start = {0.5, -1};
  options.initialStep = {0.1, 2};
  EXPECT_EQ(refusal({{0, 1}, {-inf, 0}}, options), "accepted");
  options.integers = {1};
  EXPECT_EQ(refusal({{0, 1}, {-inf, 0}}, options),
            "orvanta: box component 1 is an integer and must have finite bounds, got -inf, 0");
  EXPECT_EQ(refusal({{0, 1}, {inf, inf}}, Options{}),
            "orvanta: box component 1 must have finite bounds, got inf, inf");
}

}  // namespace
}  // namespace orvanta
