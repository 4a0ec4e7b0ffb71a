// The shaped strategy: the rules a site learns its patch by, each checked on
// hand-made foragers; abandonment and the restart schedule seen in the sizes
// of the batches; and behaviour that does not change under a rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <orvanta/orvanta.hpp>
#include <orvanta/runtime_configuration.hpp>
#include <orvanta/shaped_generation.hpp>
#include <orvanta/site_distribution.hpp>
#include <vector>

#include "scripted_draws.hpp"

namespace orvanta {
namespace {

using detail::SiteDistribution;

SiteDistribution freshSite(int n, int lambda, double sigma = 0.5) {
  SiteDistribution site;
  site.configure(n, lambda);
  const std::vector<double> origin(n, 0.0), widths(n, 1.0);
  site.start(origin.data(), widths.data(), sigma);
  return site;
}

// Foragers at the given points, already ranked best first.
std::vector<const double*> rankedOf(const std::vector<std::vector<double>>& points) {
  std::vector<const double*> ranked;
  for (const auto& point : points) ranked.push_back(point.data());
  return ranked;
}

TEST(SiteDistribution, WeightsAreTheTutorialsForTenForagers) {
  const SiteDistribution site = freshSite(10, 10);
  ASSERT_EQ(site.mu, 5);
  EXPECT_NEAR(std::accumulate(site.weights.begin(), site.weights.begin() + 5, 0.0), 1, 1e-15);
  EXPECT_NEAR(site.muEff, 3.1672, 1e-4);
  for (int i = 1; i < 10; ++i) EXPECT_LT(site.weights[i], site.weights[i - 1]);
  EXPECT_LT(site.weights[9], 0);  // the worst forager is unlearned
  EXPECT_NEAR(site.cSigma, (site.muEff + 2) / (10 + site.muEff + 5), 1e-15);
}

TEST(SiteDistribution, MeanMovesToTheWeightedBetterHalf) {
  SiteDistribution site = freshSite(2, 4);
  const std::vector<std::vector<double>> foragers = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  site.learn(rankedOf(foragers));
  const double w0 = site.weights[0], w1 = site.weights[1];
  EXPECT_DOUBLE_EQ(site.mean[0], w0);
  EXPECT_DOUBLE_EQ(site.mean[1], w1);
}

// Lambda foragers the site itself draws, with fixed normal-looking numbers.
std::vector<std::vector<double>> drawnBy(SiteDistribution& site, int generation) {
  std::vector<std::vector<double>> foragers;
  for (int i = 0; i < site.lambda; ++i) {
    std::vector<double> z(site.n), point(site.n);
    for (int k = 0; k < site.n; ++k) z[k] = 1.7 * std::sin(1.3 * i + 2.1 * k + 0.7 * generation);
    site.sample(z.data(), point.data());
    foragers.push_back(point);
  }
  return foragers;
}

TEST(SiteDistribution, StepSizeGrowsAlongASlopeAndShrinksWhenRanksAreChance) {
  SiteDistribution slope = freshSite(4, 8), chance = freshSite(4, 8);
  for (int generation = 0; generation < 20; ++generation) {
    auto forward = drawnBy(slope, generation);
    // Larger x0 is better: the best steps always point the same way.
    std::sort(forward.begin(), forward.end(),
              [](const auto& a, const auto& b) { return a[0] > b[0]; });
    slope.learn(rankedOf(forward));
    // Ranked by a rule that has nothing to do with the points.
    auto shuffled = drawnBy(chance, generation);
    std::rotate(shuffled.begin(), shuffled.begin() + generation % 8, shuffled.end());
    chance.learn(rankedOf(shuffled));
  }
  EXPECT_GT(slope.sigma, 0.5 * 10);
  EXPECT_LT(chance.sigma, 0.5);
}

TEST(SiteDistribution, CovarianceStretchesAlongTheDirectionOfSuccess) {
  // Better foragers lie along (1, 1), worse ones along (1, -1).
  SiteDistribution site = freshSite(2, 6, 1.0);
  for (int generation = 0; generation < 40; ++generation) {
    std::vector<std::vector<double>> foragers;
    const double m0 = site.mean[0], m1 = site.mean[1], s = site.sigma;
    for (double t : {0.9, -0.8, 0.7}) foragers.push_back({m0 + s * t, m1 + s * t});
    for (double t : {0.9, -0.8, 0.7}) foragers.push_back({m0 + s * t, m1 - s * t});
    site.learn(rankedOf(foragers));
  }
  site.decompose();
  const auto& c = site.covariance;
  // Variance along (1, 1) against (1, -1).
  const double along = c[0] + c[3] + 2 * c[1], across = c[0] + c[3] - 2 * c[1];
  EXPECT_GT(along, 10 * across);
}

// Batch sizes of a whole run on a constant objective: every site is flat and
// abandoned, so the restart schedule shows.
std::vector<std::size_t> batchSizesOnAFlatObjective(std::int64_t budget) {
  Options options;
  options.seed = 3;
  options.evaluationBudget = budget;
  Search search({{-1, 1}, {-1, 1}}, options);
  std::vector<std::size_t> sizes;
  while (!search.done()) {
    const Batch& batch = search.ask();
    sizes.push_back(batch.size());
    search.tell(std::vector<double>(batch.size(), 1.0));
  }
  return sizes;
}

TEST(ShapedStrategy, FlatSitesAreAbandonedForScoutsAndTheFirstRestartDoublesTheForagers) {
  const std::vector<std::size_t> sizes = batchSizesOnAFlatObjective(3000);
  const std::size_t scouts = 10, foragers = 6;  // 4 + 3 ln 2
  ASSERT_GT(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], scouts);     // the first population
  std::vector<std::size_t> sites;  // the foragers of each site, in order
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    if (sizes[i] == scouts && sizes[i - 1] != scouts) continue;
    if (sizes[i - 1] == scouts) sites.push_back(sizes[i]);
  }
  ASSERT_GE(sites.size(), 3u);
  EXPECT_EQ(sites[0], foragers);
  EXPECT_EQ(sites[1], 2 * foragers);      // the large regime first
  EXPECT_LE(sites[2], 2 * foragers / 1);  // then a small one, no larger than the last large
  // A flat site lasts as long as the flat test looks back, not much longer.
  std::size_t firstSiteBatches = 0;
  while (sizes[1 + firstSiteBatches] == foragers) ++firstSiteBatches;
  EXPECT_GE(firstSiteBatches, 10u);
  EXPECT_LE(firstSiteBatches, 30u);
}

// A narrow ellipsoid, conditioned 1e6, its axes as given.
double ellipsoid(std::span<const double> x, const std::vector<double>& rotation) {
  const std::size_t n = x.size();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double z = 0;
    for (std::size_t k = 0; k < n; ++k) z += rotation[i * n + k] * (x[k] - 0.3);
    sum += std::pow(1e6, static_cast<double>(i) / static_cast<double>(n - 1)) * z * z;
  }
  return sum;
}

// A fixed rotation: a product of plane rotations by assorted angles.
std::vector<double> rotationOf(int n) {
  std::vector<double> r(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) r[i * n + i] = 1;
  for (int p = 0; p < n; ++p)
    for (int q = p + 1; q < n; ++q) {
      const double angle = 0.7 + 0.37 * p + 0.11 * q, c = std::cos(angle), s = std::sin(angle);
      for (int k = 0; k < n; ++k) {
        const double a = r[p * n + k], b = r[q * n + k];
        r[p * n + k] = c * a - s * b;
        r[q * n + k] = s * a + c * b;
      }
    }
  return r;
}

TEST(ShapedStrategy, ReachesTheSamePrecisionOnARotatedEllipsoidAsOnTheAxisAlignedOne) {
  const int n = 8;
  std::vector<double> identity(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) identity[i * n + i] = 1;
  const std::vector<double> rotation = rotationOf(n);
  const std::vector<std::pair<double, double>> box(n, {-5.0, 5.0});
  Options options;
  options.seed = 12;
  options.evaluationBudget = 30000;
  const double aligned =
      minimize([&](std::span<const double> x) { return ellipsoid(x, identity); }, box, options)
          .value;
  const double rotated =
      minimize([&](std::span<const double> x) { return ellipsoid(x, rotation); }, box, options)
          .value;
  EXPECT_LT(aligned, 1e-10);
  EXPECT_LT(rotated, 1e-10);
  // About the same: within three orders of magnitude of each other.
  EXPECT_LT(std::fabs(std::log10(rotated) - std::log10(aligned)), 3);
}

}  // namespace
}  // namespace orvanta

namespace orvanta {
namespace {

// The restart schedule on a two-site colony in the unit square, with
// scripted draws: a site has just been abandoned and scouts go out.
struct AfterAbandonment {
  using Colony = BeeBestGroup<RuntimeConfiguration, testing::ScriptedDraws>;
  using Rules = detail::ShapedGeneration<Colony, testing::ScriptedDraws>;

  AfterAbandonment(std::int64_t largeRestarts, std::int64_t largeBudget, std::int64_t smallBudget)
      : config(std::vector<std::pair<double, double>>{{0.0, 1.0}, {0.0, 1.0}},
               optionsWithTwoScouts(), Sense::maximise) {
    std::vector<Colony::BeeType> bees;
    bees.emplace_back(std::vector<double>{0.2, 0.2}, 1.0);
    bees.emplace_back(std::vector<double>{0.8, 0.8}, 5.0);
    colony = std::make_unique<Colony>(config, draws, std::move(bees));
    Rules(*colony, config, draws, state).startFirstSite();
    state.phase = detail::ShapedState::Phase::scouting;
    state.largeRestarts = largeRestarts;
    state.largeBudget = largeBudget;
    state.smallBudget = smallBudget;
    batch.dimension = 2;
  }
  static Options optionsWithTwoScouts() {
    Options options;
    options.scoutCount = 2;
    options.initialPatchSize = 0.1;
    return options;
  }
  // Two scouts, at (0.1, 0.9) and (0.7, 0.3); the second is the better.
  void scout(std::vector<double> scheduleDraws) {
    draws = testing::ScriptedDraws({0.1, 0.9, 0.7, 0.3});
    Rules(*colony, config, draws, state).plan(batch);
    ASSERT_EQ(batch.size(), 2u);
    draws = testing::ScriptedDraws(std::move(scheduleDraws));
    const std::vector<double> fitnesses = {2.0, 3.0};
    Rules(*colony, config, draws, state).accept(batch, fitnesses);
    EXPECT_EQ(draws.left(), 0u);
  }

  RuntimeConfiguration config;
  testing::ScriptedDraws draws{};
  std::unique_ptr<Colony> colony;
  detail::ShapedState state;
  detail::Candidates batch;
};

TEST(RestartSchedule, TheRegimeThatSpentLessGoesNextAtTheBestScout) {
  const int byDefault = 6;  // 4 + 3 ln 2
  // The large regime has spent less: twice the foragers of the last large
  // site, the configured patch, no draw.
  AfterAbandonment large(2, 100, 300);
  large.scout({});
  EXPECT_EQ(large.state.site.lambda, byDefault << 3);
  EXPECT_EQ(large.state.site.sigma, 0.1);
  EXPECT_TRUE(large.state.siteIsLarge);
  EXPECT_EQ(large.state.site.mean, (std::vector<double>{0.7, 0.3}));

  // The small one has: lambda = 6 (4 / 2)^(u^2) foragers (u = 0.5: 6 * 4^0.25),
  // a patch of 0.1 * 10^(-2 v) (v = 0.25).
  AfterAbandonment small(3, 300, 100);
  small.scout({0.5, 0.25});
  EXPECT_EQ(small.state.site.lambda, 8);
  EXPECT_DOUBLE_EQ(small.state.site.sigma, 0.1 * std::pow(10.0, -0.5));
  EXPECT_FALSE(small.state.siteIsLarge);
  EXPECT_EQ(small.state.site.mean, (std::vector<double>{0.7, 0.3}));
}

}  // namespace
}  // namespace orvanta
