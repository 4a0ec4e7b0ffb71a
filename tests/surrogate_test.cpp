// The shaped strategy's surrogate, seen in the sizes of the batches it asks:
// a generation is evaluated in rounds that double from a tenth of its
// foragers, and ends early only where a model fitted without the newest
// points orders them as their values do; and its limit on the dimension.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <orvanta/orvanta.hpp>
#include <span>
#include <vector>

namespace orvanta {
namespace {

constexpr int n = 4;
constexpr std::size_t lambda = 8;  // 4 + 3 ln 4

// A rotated ellipsoid, conditioned 1e3: a model of it is exact.
double quadratic(std::span<const double> x) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double z = 0;
    for (int k = 0; k < n; ++k) z += std::cos(1.0 + i + 2.0 * k) * (x[k] - 0.2);
    sum += std::pow(1e3, i / 3.0) * z * z;
  }
  return sum;
}

// Values no model orders.
double noise(std::span<const double> x) {
  return std::sin(1e4 * x[0] + 3e4 * x[1] + 7e4 * x[2] + 5e4 * x[3]);
}

// The first site's batches after the first population, up to its first
// restart's scouts.
std::vector<std::size_t> firstSiteBatches(double (*f)(std::span<const double>)) {
  Options options;
  options.seed = 3;
  options.evaluationBudget = 3000;
  options.surrogate = true;
  Search search(std::vector<std::pair<double, double>>(n, {-1.0, 1.0}), options);
  std::vector<std::size_t> sizes;
  bool first = true;
  while (!search.done()) {
    const Batch& batch = search.ask();
    std::vector<double> values;
    for (std::size_t i = 0; i < batch.size(); ++i) values.push_back(f(batch.point(i)));
    if (!first && batch.size() > lambda) break;  // scouts
    if (!first) sizes.push_back(batch.size());
    first = false;
    search.tell(values);
  }
  return sizes;
}

struct Generations {
  int whole = 0;    // every forager evaluated
  int trusted = 0;  // ended by a trusted model
  bool wellFormed = true;
};

// Reads the batches as generations of rounds 1, 2, 4, ... (the rest at
// last, or at once where no model can be fitted); a round of 1 where
// another was due starts a generation after one the model ranked.
Generations generationsOf(const std::vector<std::size_t>& sizes) {
  Generations seen;
  std::size_t evaluated = 0, due = 1;
  for (const std::size_t size : sizes) {
    const std::size_t rest = lambda - evaluated;
    if (evaluated > 0 && size != due && size != rest) {
      seen.wellFormed = seen.wellFormed && size == 1;
      ++seen.trusted;
      evaluated = 0;
    }
    if (evaluated == 0 && size == lambda) {  // no model yet: one batch
      ++seen.whole;
      continue;
    }
    seen.wellFormed = seen.wellFormed && (evaluated == 0 ? size == 1 : size == due || size == rest);
    evaluated += size;
    due = std::min(2 * size, lambda - evaluated);
    if (evaluated == lambda) {
      ++seen.whole;
      evaluated = 0;
    }
  }
  return seen;
}

TEST(SurrogateRounds, OnNoiseForagersAreEvaluatedInDoublingRoundsAndRarelyRankedByTheModel) {
  const std::vector<std::size_t> sizes = firstSiteBatches(noise);
  ASSERT_GT(sizes.size(), 40u);
  // The first population's ten points make a linear model from the start;
  // no model of noise passes the test in the first ten generations.
  for (std::size_t i = 0; i + 4 <= 40; i += 4)
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin() + i, sizes.begin() + i + 4),
              (std::vector<std::size_t>{1, 2, 4, 1}))
        << "generation at batch " << i;
  // Held-out points of noise order by chance alone: a tau of 0.5 among 15
  // of them is 2.6 of its standard deviations, about one test in 200, some
  // three tests a generation. (A generation trusted after its third round reads as
  // a whole one here, so the count is a floor.)
  const Generations seen = generationsOf(sizes);
  EXPECT_GT(seen.whole, 100);
  EXPECT_LE(seen.trusted, seen.whole / 25);
}

TEST(SurrogateRounds, OnAQuadraticMostGenerationsEndOnceTheModelIsTrusted) {
  const Generations seen = generationsOf(firstSiteBatches(quadratic));
  EXPECT_TRUE(seen.wellFormed);
  EXPECT_GT(seen.trusted, 3 * seen.whole) << seen.whole << " whole generations";
}

// A generation counts once however many rounds it takes: on noise, whose
// first generations are evaluated whole, a cap on generations ends a run
// with the surrogate after as many evaluations as one without it.
TEST(SurrogateRounds, MakeOneGenerationBetweenThem) {
  const auto evaluations = [](bool surrogate) {
    Options options;
    options.seed = 3;
    options.generationCount = 6;
    options.surrogate = surrogate;
    return minimize(noise, std::vector<std::pair<double, double>>(n, {-1.0, 1.0}), options)
        .evaluations;
  };
  EXPECT_EQ(evaluations(true), evaluations(false));
  EXPECT_GT(evaluations(true), 10 + 4 * static_cast<std::int64_t>(lambda));
}

TEST(SurrogateRounds, TakeAtMostTheirLimitOfComponents) {
  Options options;
  options.surrogate = true;
  const auto box = [](int d) { return std::vector<std::pair<double, double>>(d, {0.0, 1.0}); };
  EXPECT_NO_THROW(Search(box(surrogateUpTo), options));
  try {
    Search(box(surrogateUpTo + 1), options);
    ADD_FAILURE() << "accepted";
  } catch (const OptionError& error) {
    EXPECT_EQ(error.option(), "surrogate");
    EXPECT_STREQ(error.what(),
                 "orvanta: options.surrogate takes at most 200 components, not 201, got true");
  }
}

}  // namespace
}  // namespace orvanta
