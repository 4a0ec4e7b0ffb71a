// The random strategy: batches of scoutCount points drawn uniformly over the
// box in the run's draw order, nothing learnt from their values, and the
// best point evaluated as the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <orvanta/draw.hpp>
#include <orvanta/orvanta.hpp>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using namespace orvanta;

const std::vector<std::pair<double, double>> box = {{-1.0, 3.0}, {10.0, 10.5}, {-7.0, -2.0}};

Options randomOptions(std::int64_t budget) {
  Options options;
  options.strategy = Strategy::random;
  options.seed = 17;
  options.scoutCount = 6;
  options.randomScoutCount = 2;
  options.evaluationBudget = budget;
  return options;
}

// Every point, from the first population on, is the next uniform draws of
// the run's generator scaled to the box, whatever the values told; each
// generation is scoutCount points but the last, which the budget cuts.
TEST(RandomStrategy, DrawsEachBatchUniformlyOverTheBoxInTheRunsOrder) {
  Search search(box, randomOptions(6 + 2 + 6 * 3 + 4));
  Generator draw(17);
  std::vector<std::size_t> sizes;
  double told = 1e6;
  while (!search.done()) {
    const Batch& batch = search.ask();
    sizes.push_back(batch.size());
    std::vector<double> values;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      for (std::size_t k = 0; k < box.size(); ++k) {
        const auto [lower, upper] = box[k];
        ASSERT_EQ(batch.point(i)[k], draw() * (upper - lower) + lower);
      }
      values.push_back(told -= 1);  // ever better: a learning strategy would move
    }
    search.tell(values);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 6, 6, 6, 4}));
}

TEST(RandomStrategy, ReturnsTheBestPointEvaluatedAndGoesOnAlikeAfterALoad) {
  const auto f = [](std::span<const double> x) { return (x[0] - 1) * (x[0] - 1) + x[2] * x[1]; };
  const Options options = randomOptions(500);
  Search search(box, options);
  double best = std::numeric_limits<double>::infinity();
  std::string saved;
  while (!search.done()) {
    const Batch& batch = search.ask();
    if (search.progress().generation == 20) saved = search.saved();
    std::vector<double> values;
    for (std::size_t i = 0; i < batch.size(); ++i) values.push_back(f(batch.point(i)));
    best = std::min(best, *std::min_element(values.begin(), values.end()));
    search.tell(values);
  }
  const Result result = search.result();
  EXPECT_EQ(result.value, best);
  EXPECT_EQ(f(result.point), best);
  EXPECT_EQ(result.evaluations, 500);

  std::istringstream in(saved);
  Search loaded = Search::load(in);
  EXPECT_EQ(loaded.options().strategy, Strategy::random);
  while (!loaded.done()) {
    const Batch& batch = loaded.ask();
    std::vector<double> values;
    for (std::size_t i = 0; i < batch.size(); ++i) values.push_back(f(batch.point(i)));
    loaded.tell(values);
  }
  EXPECT_EQ(loaded.result().point, result.point);
  EXPECT_EQ(loaded.result().generations, result.generations);
}

TEST(RandomStrategy, IsNamedRandom) { EXPECT_STREQ(nameOf(Strategy::random), "random"); }

}  // namespace
