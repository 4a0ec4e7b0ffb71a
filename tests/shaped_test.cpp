// The shaped strategy: the rules a site learns its patch by, each checked on
// hand-made foragers; abandonment and the restart schedule seen in the sizes
// of the batches; and behaviour that does not change under a rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <box_clipping.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <normal_numbers.hpp>
#include <numeric>
#include <orvanta/colony/run.hpp>
#include <orvanta/orvanta.hpp>
#include <ranking.hpp>
#include <runtime_configuration.hpp>
#include <shaped_rules.hpp>
#include <site_distribution.hpp>
#include <sstream>
#include <string>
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
    site.sample(z.data(), 1, point.data());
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
  std::vector<double> c;
  site.covarianceInto(c);
  // Variance along (1, 1) against (1, -1).
  const double along = c[0] + c[3] + 2 * c[1], across = c[0] + c[3] - 2 * c[1];
  EXPECT_GT(along, 10 * across);
}

// Batch sizes of a whole run on a constant objective: every site is flat and
// abandoned, so the restart schedule shows.
std::vector<std::size_t> batchSizesOnAFlatObjective(std::int64_t budget, int populationSize) {
  Options options;
  options.seed = 3;
  options.evaluationBudget = budget;
  options.populationSize = populationSize;
  Search search({{-1, 1}, {-1, 1}}, options);
  std::vector<std::size_t> sizes;
  while (!search.done()) {
    const Batch& batch = search.ask();
    sizes.push_back(batch.size());
    search.tell(std::vector<double>(batch.size(), 1.0));
  }
  return sizes;
}

// The first site sends options.populationSize foragers, or 4 + 3 ln n when
// it is 0, and the schedule's sites grow from it: a constant is a plateau,
// so the first large restart is two doublings further than the one after a
// site on a slope.
struct FirstSiteCase {
  int populationSize;
  std::size_t foragers;
};

class FlatSites : public ::testing::TestWithParam<FirstSiteCase> {};

TEST_P(FlatSites, AreAbandonedForScoutsAndTheFirstRestartIsEightTimesLarger) {
  const std::vector<std::size_t> sizes =
      batchSizesOnAFlatObjective(3000, GetParam().populationSize);
  const std::size_t firstPopulation = 10, foragers = GetParam().foragers;
  const std::size_t restartScouts = 40;  // 10 random scouts and 30 line scouts
  ASSERT_GT(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], firstPopulation);
  std::vector<std::size_t> sites;  // the foragers of each site, in order
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (sizes[i] != restartScouts && (i == 1 || sizes[i - 1] == restartScouts))
      sites.push_back(sizes[i]);
  ASSERT_GE(sites.size(), 3u);
  EXPECT_EQ(sites[0], foragers);
  EXPECT_EQ(sites[1], 8 * foragers);  // the large regime first
  EXPECT_LE(sites[2], 4 * foragers);  // then a small one, at most half the last large
  EXPECT_GE(sites[2], foragers);
  // A flat site lasts no longer than the flat test looks back.
  std::size_t firstSiteBatches = 0;
  while (sizes[1 + firstSiteBatches] == foragers) ++firstSiteBatches;
  EXPECT_GE(firstSiteBatches, 10u);
  EXPECT_LE(firstSiteBatches, 10 + (60 + foragers - 1) / foragers);  // 10 + ceil(30 n / lambda)
}

INSTANTIATE_TEST_SUITE_P(PopulationSizes, FlatSites,
                         ::testing::Values(FirstSiteCase{0, 6},  // 4 + 3 ln 2
                                           FirstSiteCase{16, 16}, FirstSiteCase{2, 2}),
                         [](const auto& info) {
                           return "populationSize" + std::to_string(info.param.populationSize);
                         });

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

// The rotated ellipsoid again, in a box whose widths run from 1e-3 to 1e20
// and in the box's own units (each component a fraction of its width): it
// is searched as in a cube, and every state of the run saves and loads.
TEST(ShapedStrategy, SearchesABoxOfUnlikeWidthsAsACube) {
  const int n = 4;
  const std::vector<double> rotation = rotationOf(n);
  const std::vector<std::pair<double, double>> box = {
      {0, 1e-3}, {-1e20, 1e20}, {5, 6}, {-3e9, 1e9}};
  const auto inUnits = [&](std::span<const double> x) {
    std::vector<double> u(n);
    for (int k = 0; k < n; ++k) u[k] = (x[k] - box[k].first) / (box[k].second - box[k].first);
    return ellipsoid(u, rotation);
  };
  Options options;
  options.seed = 5;
  options.evaluationBudget = 8000;
  Search search(box, options);
  while (!search.done()) {
    const Batch& batch = search.ask();
    std::vector<double> values(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) values[i] = inUnits(batch.point(i));
    search.tell(values);
    std::stringstream saved;
    search.save(saved);
    ASSERT_NO_THROW(Search::load(saved)) << "after " << search.progress().evaluations;
  }
  EXPECT_LT(search.result().value, 1e-10);
}

// A slope whose optimum is a corner of the box: the site's mean leaves the
// box in one component after another, and the penalty that draws it back
// must not drown the slope in the others.
TEST(ShapedStrategy, ReachesTheCornerOfTheBoxThatALinearSlopeFalls) {
  for (int n : {20, 40}) {
    SCOPED_TRACE(n);
    const std::vector<std::pair<double, double>> box(n, {-5.0, 5.0});
    Options options;
    options.seed = 3;
    options.evaluationBudget = 500 * n;
    const Result result = minimize(
        [](std::span<const double> x) {
          double sum = 0;
          for (double v : x) sum += 5 - v;
          return sum;
        },
        box, options);
    EXPECT_EQ(result.value, 0);
  }
}

// Covariances with known troubles: repeated and clustered eigenvalues, a
// singular one, an ill-conditioned one (eigenvalues 1 to 1e-14), a graded
// one, and dense ones of the sizes sites have, each Q diag(eigenvalues) Qᵀ
// with Q a fixed rotation.
struct FactorCase {
  const char* name;
  std::vector<double> eigenvalues;
};

std::vector<double> matrixOf(const std::vector<double>& eigenvalues) {
  const int n = static_cast<int>(eigenvalues.size());
  std::vector<double> m(static_cast<std::size_t>(n * n));
  const std::vector<double> q = rotationOf(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      for (int k = 0; k < n; ++k) m[i * n + j] += q[i * n + k] * eigenvalues[k] * q[j * n + k];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) m[j * n + i] = m[i * n + j];
  return m;
}

class SiteFactor : public ::testing::TestWithParam<FactorCase> {};

// C = L Lᵀ with L lower triangular; and whitening undoes sampling: what
// sample makes of z from the mean, whiten turns back into z.
TEST_P(SiteFactor, FactorReproducesTheCovarianceAndWhiteningUndoesSampling) {
  const std::vector<double>& eigenvalues = GetParam().eigenvalues;
  const int n = static_cast<int>(eigenvalues.size());
  SiteDistribution site = freshSite(n, 4, 1.0);
  const std::vector<double> c = matrixOf(eigenvalues);
  site.setCovariance(c.data());
  // L column by column: element (i, j) at j n + i.
  const std::vector<double>& l = site.factor;
  const double largest = *std::max_element(eigenvalues.begin(), eigenvalues.end());
  for (int i = 0; i < n; ++i) {
    EXPECT_GT(l[i * n + i], 0) << i;
    EXPECT_NEAR(site.variance(i), c[i * n + i], 1e-13 * largest) << i;
    for (int j = 0; j < n; ++j) {
      if (j > i) {
        EXPECT_EQ(l[j * n + i], 0) << i << ", " << j;
      }
      double product = 0;
      for (int k = 0; k < n; ++k) product += l[k * n + i] * l[k * n + j];
      EXPECT_NEAR(product, c[i * n + j], 1e-13 * largest) << i << ", " << j;
    }
  }
  if (*std::min_element(eigenvalues.begin(), eigenvalues.end()) < 1e-6 * largest) return;
  // Two foragers at once, one after the other; from the mean, in units of
  // sigma scale, they whiten back to their numbers.
  std::vector<double> z(static_cast<std::size_t>(2 * n)), points(z.size()), back(z.size());
  for (int k = 0; k < n; ++k) z[k] = std::sin(1.0 + k), z[n + k] = std::cos(2.0 * k);
  site.sample(z.data(), 2, points.data());
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < n; ++k) back[f * n + k] = points[f * n + k] - site.mean[k];
  site.whiten(back.data(), 2);
  for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(back[i], z[i], 1e-9) << i;
}

std::vector<double> assorted(int n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) values[k] = 1 + 2 * std::sin(0.9 * k) * std::sin(0.9 * k);
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Covariances, SiteFactor,
    ::testing::Values(FactorCase{"one", {2.5}}, FactorCase{"repeated", {2, 2, 2, 7, 7}},
                      FactorCase{"clustered", {1, 1 + 1e-12, 1 + 2e-12, 3, 3 + 1e-10, 5}},
                      FactorCase{"singular", {0, 0, 0, 4}},
                      FactorCase{"illConditioned",
                                 {1, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-14}},
                      FactorCase{"graded", {1e6, 1e5, 1e4, 1e3, 100, 10, 1, 0.1, 0.01, 1e-3}},
                      FactorCase{"dense10", assorted(10)}, FactorCase{"dense40", assorted(40)}),
    [](const auto& info) { return std::string(info.param.name); });

// The standard normal numbers the shaped strategy draws: their distribution
// function at points from the body out to the far tail, against the normal
// one, within five standard errors of two million draws.
// Drawn as a site draws them, two from each 64 bits of the generator.
TEST(StandardNormal, DistributionMatchesTheNormalOneIntoTheTail) {
  Generator generator(2026);
  const std::vector<double> points = {-4.2, -3.6, -3.0, -2.0, -1.0, -0.3, 0.0,
                                      0.3,  1.0,  2.0,  3.0,  3.44, 3.6,  4.2};
  std::vector<long> below(points.size(), 0);
  const long draws = 2000000;
  std::vector<double> normals(static_cast<std::size_t>(draws));
  detail::Ziggurat::table().fill(normals.data(), normals.size(), generator);
  double sum = 0, squares = 0;
  for (const double x : normals) {
    sum += x;
    squares += x * x;
    for (std::size_t p = 0; p < points.size(); ++p) below[p] += x < points[p] ? 1 : 0;
  }
  for (std::size_t p = 0; p < points.size(); ++p) {
    const double expected = 0.5 * std::erfc(-points[p] / std::sqrt(2.0));
    const double error = std::sqrt(expected * (1 - expected) / draws);
    EXPECT_NEAR(static_cast<double>(below[p]) / draws, expected, 5 * error + 1e-7)
        << "at " << points[p];
  }
  EXPECT_NEAR(sum / draws, 0, 5 / std::sqrt(static_cast<double>(draws)));
  EXPECT_NEAR(squares / draws, 1, 5 * std::sqrt(2.0 / draws));
}

// fill's normals, however it takes them (drawn ahead a buffer at a time,
// four at once with wide vectors), are those of a pair at a time from each
// 64 bits of the generator, low half first, a rejection drawing its
// uniforms in between; and the generator is left where that leaves it. At
// counts around the buffer's and the vectors' widths, odd ones too.
TEST(StandardNormal, FillGivesThePairsOfTheGeneratorsWordsInTurn) {
  const detail::Ziggurat& ziggurat = detail::Ziggurat::table();
  for (const std::size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 127, 128, 129, 130, 1001, 51200}) {
    Generator filled(count), expected(count);
    std::vector<double> normals(count);
    ziggurat.fill(normals.data(), count, filled);
    for (std::size_t i = 0; i < count; i += 2) {
      SCOPED_TRACE(::testing::Message() << count << " normals, at " << i);
      if (i + 1 == count) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(normals[i]),
                  std::bit_cast<std::uint64_t>(ziggurat(expected)));
        break;
      }
      const std::uint64_t bits = expected.nextBits();
      const double low = ziggurat(static_cast<std::uint32_t>(bits), expected);
      const double high = ziggurat(static_cast<std::uint32_t>(bits >> 32), expected);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(normals[i]), std::bit_cast<std::uint64_t>(low));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(normals[i + 1]), std::bit_cast<std::uint64_t>(high));
    }
    EXPECT_EQ(filled.saved(), expected.saved()) << count << " normals";
  }
}

// Foragers clipped to the box, at every width the clipping takes (whole
// runs of four foragers, the rest, dimensions past what it lays out):
// each component its bound when beyond it, else itself, NaN and -0 too.
TEST(BoxClipping, EachComponentIsItsBoundWhenBeyondItElseItself) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const int n : {1, 2, 3, 4, 5, 10, 64, 65})
    for (const int count : {1, 3, 4, 5, 9, 17}) {
      Generator generator(static_cast<std::uint64_t>(n * 100 + count));
      std::vector<double> lower(static_cast<std::size_t>(n)), upper(lower.size());
      for (int k = 0; k < n; ++k) {
        lower[k] = k % 3 == 0 ? 0.0 : -1 - generator();
        upper[k] = k % 5 == 4 ? inf : 1 + generator();
      }
      std::vector<double> drawn(static_cast<std::size_t>(n * count)), points(drawn.size(), 7.0);
      const double special[] = {nan, -0.0, 0.0, -inf, inf};
      for (std::size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = i % 7 == 6 ? special[i / 7 % 5] : 6 * generator() - 3;
      detail::clipToBox(drawn.data(), points.data(), lower.data(), upper.data(), n, count);
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::size_t k = i % static_cast<std::size_t>(n);
        const double expected = std::min(std::max(drawn[i], lower[k]), upper[k]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(points[i]), std::bit_cast<std::uint64_t>(expected))
            << n << " components, " << count << " foragers, at " << i << ": " << drawn[i];
      }
    }
}

// A site's foragers drawn and clipped in one call are the foragers sample
// draws, clipped as clipToBox clips them, bit for bit: for a full C, and for
// a diagonal one, whose draw and clip are one pass.
TEST(BoxClipping, ASitesClippedForagersAreItsDrawnOnesClipped) {
  for (const bool diagonal : {false, true})
    for (const int n : {3, 24, 70}) {
      SCOPED_TRACE(::testing::Message() << (diagonal ? "diagonal, " : "full, ") << n);
      SiteDistribution site;
      site.configure(n, 6, diagonal);
      std::vector<double> origin(static_cast<std::size_t>(n)), widths(origin.size()),
          deviations(origin.size()), lower(origin.size()), upper(origin.size());
      for (int k = 0; k < n; ++k) {
        origin[k] = std::sin(1.0 + k), widths[k] = 1 + k % 3;
        deviations[k] = 0.5 + std::cos(0.3 * k) * std::cos(0.3 * k);
        lower[k] = -1 - 0.1 * (k % 4), upper[k] = 0.5 + 0.2 * (k % 5);
      }
      site.start(origin.data(), widths.data(), 0.7, deviations.data());
      const int count = 5;
      std::vector<double> z(static_cast<std::size_t>(count * n));
      for (std::size_t i = 0; i < z.size(); ++i)
        z[i] = 2.5 * std::sin(0.7 * static_cast<double>(i));
      std::vector<double> drawn(z.size()), clipped(z.size()), expectedDrawn(z.size()),
          expectedClipped(z.size());
      site.sampleClipped(z.data(), count, drawn.data(), clipped.data(), lower.data(), upper.data());
      site.sample(z.data(), count, expectedDrawn.data());
      detail::clipToBox(expectedDrawn.data(), expectedClipped.data(), lower.data(), upper.data(), n,
                        count);
      int clips = 0;
      for (std::size_t i = 0; i < z.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(drawn[i]),
                  std::bit_cast<std::uint64_t>(expectedDrawn[i]))
            << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(clipped[i]),
                  std::bit_cast<std::uint64_t>(expectedClipped[i]))
            << i;
        clips += clipped[i] != drawn[i];
      }
      EXPECT_GT(clips, 0);  // the box cuts some of them
    }
}

// The generation's ranking: keys order as values do, 0 and -0 alike.
TEST(Ranking, KeysOrderAsTheValuesDo) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {-inf, -1e300, -1, -1e-310, -0.0, 0.0, 1e-310, 1, 1e300, inf};
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] == values[i + 1]) {
      EXPECT_EQ(detail::ascendingKey(values[i]), detail::ascendingKey(values[i + 1]));
    } else {
      EXPECT_LT(detail::ascendingKey(values[i]), detail::ascendingKey(values[i + 1])) << values[i];
      EXPECT_GT(detail::descendingKey(values[i]), detail::descendingKey(values[i + 1]));
    }
  }
}

// Stable at every size, on either side of where the sort turns from
// insertion to buckets and where a bucket turns to merges or radix passes:
// values of one magnitude with many ties, all alike, spread over several
// magnitudes and both signs, a few far outliers among close values (which
// leave most entries in one bucket), and the extreme keys.
TEST(Ranking, SortIsStableAtEverySize) {
  enum class Values { ties, alike, magnitudes, outliers, extremes };
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::size_t size : {1, 2, 15, 16, 17, 33, 100, 255, 256, 257, 3000, 5120, 70000}) {
    for (const Values kind :
         {Values::ties, Values::alike, Values::magnitudes, Values::outliers, Values::extremes}) {
      Generator generator(size);
      std::vector<detail::KeyedEntry> entries;
      for (std::size_t i = 0; i < size; ++i) {
        const double u = generator();
        double value = 2.5;
        if (kind == Values::ties) value = 1 + std::floor(u * static_cast<double>(size) / 3) * 1e-9;
        if (kind == Values::magnitudes)
          value = (u < 0.3 ? -1 : 1) * std::exp(40 * generator() - 20);
        if (kind == Values::outliers) value = i % 997 == 3 ? 1e300 * u : 1 + u * 1e-6;
        if (kind == Values::extremes)
          value = u < 0.1 ? -inf : u < 0.2 ? inf : u < 0.3 ? 0.0 : u - 0.5;
        entries.push_back({detail::descendingKey(value), static_cast<int>(i)});
      }
      std::vector<detail::KeyedEntry> expected = entries, buffer;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.key < b.key; });
      detail::sortStably(entries.data(), entries.size(), buffer);
      for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(entries[i].index, expected[i].index)
            << size << " entries of kind " << static_cast<int>(kind) << ", at " << i;
    }
  }
}

}  // namespace
}  // namespace orvanta

namespace orvanta {
namespace {

// A colony in the unit square with scripted draws and the shaped strategy's
// first site started at its best bee: by default two sites, at the given
// points with fitness 1 and 5.
struct ScriptedColony {
  using Colony = BeeBestGroup<RuntimeConfiguration, testing::ScriptedDraws>;
  using Rules = detail::ShapedRules<Colony, testing::ScriptedDraws>;

  ScriptedColony(std::vector<double> worse, std::vector<double> better,
                 const Options& options = optionsWithTwoScouts())
      : ScriptedColony(twoBees(std::move(worse), std::move(better)), options) {}
  // As many bees as options.scoutCount says.
  ScriptedColony(std::vector<Colony::BeeType> bees, const Options& options)
      : config(std::vector<std::pair<double, double>>{{0.0, 1.0}, {0.0, 1.0}}, options,
               Sense::maximize) {
    colony = std::make_unique<Colony>(config, draws, std::move(bees));
    rules().startFirstSite();
    batch.dimension = 2;
  }
  static std::vector<Colony::BeeType> twoBees(std::vector<double> worse,
                                              std::vector<double> better) {
    std::vector<Colony::BeeType> bees;
    bees.emplace_back(std::move(worse), 1.0);
    bees.emplace_back(std::move(better), 5.0);
    return bees;
  }
  static Options optionsWithTwoScouts() {
    Options options;
    options.scoutCount = 2;
    options.initialPatchSize = 0.1;
    return options;
  }
  Rules rules() { return Rules(*colony, config, draws, state); }

  RuntimeConfiguration config;
  testing::ScriptedDraws draws{};
  std::unique_ptr<Colony> colony;
  detail::ShapedState state;
  detail::Candidates batch;
};

// The points of a batch of the unit square, in the order planned.
std::vector<std::vector<double>> pointsOf(const detail::Candidates& batch) {
  std::vector<std::vector<double>> points;
  for (std::size_t i = 0; i < batch.size(); ++i)
    points.emplace_back(batch.point(i), batch.point(i) + 2);
  return points;
}

// The restart schedule: a site has just been abandoned and scouts go out.
struct AfterAbandonment : ScriptedColony {
  AfterAbandonment(std::int64_t largeRestarts, std::int64_t largeBudget, std::int64_t smallBudget,
                   const Options& options = optionsWithTwoScouts())
      : ScriptedColony({0.2, 0.2}, {0.8, 0.8}, options) {
    state.phase = detail::ShapedState::Phase::scouting;
    state.largeRestarts = largeRestarts;
    state.largeBudget = largeBudget;
    state.smallBudget = smallBudget;
  }
  // Two random scouts, at (0.1, 0.9) and (0.7, 0.3), then six line scouts
  // through the table's best, (0.8, 0.8), each a component (the draw times
  // two) and then its value, (0.5, 0.8), (0.8, 0.1), (0.8, 0.6) and
  // (0.3, 0.8), or the other site to take it from, the only one, (0.2, 0.2):
  // (0.8, 0.2) and (0.2, 0.8).
  static constexpr double lineScoutDraws[] = {0.2, 0.5, 0.9, 0.1, 0.6, 0.6,
                                              0.4, 0.3, 0.6, 0.5, 0.4, 0.5};
  void plan() {
    std::vector<double> scouting = {0.1, 0.9, 0.7, 0.3};
    scouting.insert(scouting.end(), std::begin(lineScoutDraws), std::end(lineScoutDraws));
    draws = testing::ScriptedDraws(std::move(scouting));
    rules().plan(batch);
    ASSERT_EQ(draws.left(), 0u);
    ASSERT_EQ(batch.size(), 8u);
  }
  // Scouts told these values; then the draws of the schedule.
  void tell(std::vector<double> fitnesses, std::vector<double> scheduleDraws) {
    draws = testing::ScriptedDraws(std::move(scheduleDraws));
    rules().accept(batch, fitnesses);
    EXPECT_EQ(draws.left(), 0u);
  }
  // The second random scout is the best, and no line scout beats the table.
  void scout(std::vector<double> scheduleDraws) {
    plan();
    tell({2.0, 3.0, 1.0, 4.0, 5.0, 0.5, 0.0, 1.0}, std::move(scheduleDraws));
  }
};

TEST(RestartSchedule, LineScoutsRedrawOrCrossOneComponentOfTheTablesBest) {
  AfterAbandonment c(1, 0, 0);
  c.plan();
  const std::vector<std::vector<double>> expected = {{0.1, 0.9}, {0.7, 0.3}, {0.5, 0.8},
                                                     {0.8, 0.1}, {0.8, 0.6}, {0.3, 0.8},
                                                     {0.8, 0.2}, {0.2, 0.8}};
  EXPECT_EQ(pointsOf(c.batch), expected);
}

// A table of one site has no other to cross with: all its line scouts draw.
TEST(RestartSchedule, ATableOfOneSiteDrawsAllItsLineScouts) {
  Options options = ScriptedColony::optionsWithTwoScouts();
  options.scoutCount = 1;
  std::vector<ScriptedColony::Colony::BeeType> bees;
  bees.emplace_back(std::vector<double>{0.8, 0.8}, 5.0);
  ScriptedColony c(std::move(bees), options);
  c.state.phase = detail::ShapedState::Phase::scouting;
  c.draws = testing::ScriptedDraws({0.1, 0.9, 0.2, 0.5, 0.9, 0.1, 0.6, 0.6});
  c.rules().plan(c.batch);
  EXPECT_EQ(c.draws.left(), 0u);
  const std::vector<std::vector<double>> expected = {
      {0.1, 0.9}, {0.5, 0.8}, {0.8, 0.1}, {0.8, 0.6}};
  EXPECT_EQ(pointsOf(c.batch), expected);
}

// The next site starts at the best scout if it beats the table's best (5),
// otherwise at the best random scout, whatever the line scouts hold.
struct StartCase {
  const char* name;
  std::vector<double> fitnesses;
  std::vector<double> start;
};

class ScoutStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ScoutStart, IsTheBestScoutOnlyIfItBeatsTheTable) {
  AfterAbandonment c(2, 100, 300);  // the large regime next: no draws
  c.plan();
  c.tell(GetParam().fitnesses, {});
  EXPECT_EQ(c.state.site.mean, GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(
    Scouts, ScoutStart,
    ::testing::Values(StartCase{"lineScoutBeatsTheTable", {2, 3, 1, 6, 5.5, 0, 0, 0}, {0.8, 0.1}},
                      StartCase{"crossingBeatsTheTable", {2, 3, 1, 0, 0, 0, 6, 5.5}, {0.8, 0.2}},
                      StartCase{"lineScoutTiesTheTable", {2, 3, 1, 5, 0, 0, 0, 0}, {0.7, 0.3}},
                      StartCase{"randomScoutBeatsTheTable", {7, 3, 1, 6, 0, 0, 0, 6.5}, {0.1, 0.9}},
                      StartCase{"noScoutBeatsTheTable", {2, 3, 4.5, 4, 0, 0, 0, 4.5}, {0.7, 0.3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Six foragers of equal value from a site near the box's right side, its
// mean inside: the ones clipped less rank first, and among the unclipped
// the order drawn stands.
TEST(ShapedStrategy, OfForagersOfEqualValueTheOneClippedLessRanksFirst) {
  ScriptedColony c({0.2, 0.2}, {0.97, 0.5});
  ASSERT_EQ(c.state.site.lambda, 6);
  // Uniforms whose normals take the ziggurat's first test: (layer + 0.1) / 256
  // is a positive normal, larger for a lower layer; layers from 128 on are
  // negative. Each forager's two components one after the other; the first,
  // which decides the clipping, positive for foragers 0, 2 and 4.
  const auto normal = [](int layer) { return (layer + 0.1) / 256; };
  c.draws = testing::ScriptedDraws({normal(3), normal(40), normal(140), normal(90), normal(1),
                                    normal(60), normal(200), normal(20), normal(2), normal(150),
                                    normal(130), normal(100)});
  c.rules().plan(c.batch);
  ASSERT_EQ(c.batch.size(), 6u);
  std::vector<double> clipping(6);
  for (std::size_t f = 0; f < 6; ++f) clipping[f] = c.state.drawn[2 * f] - c.batch.point(f)[0];
  // Foragers 0, 4 and 2 are clipped, each more than the last; 1, 3 and 5 not.
  EXPECT_GT(clipping[2], clipping[4]);
  EXPECT_GT(clipping[4], clipping[0]);
  EXPECT_GT(clipping[0], 0);
  EXPECT_EQ(clipping[1] + clipping[3] + clipping[5], 0);
  c.rules().accept(c.batch, std::vector<double>(6, 2.0));
  EXPECT_EQ(c.state.scratch.order, (std::vector<int>{1, 3, 5, 0, 4, 2}));
}

// Generations of a site whose foragers' values lie within spread of each
// other, the table's best being 5. A site behind it is abandoned as flat
// once the flat test's window is full (ten generations for a small site,
// twenty for a large one, with six foragers in two dimensions) if the spread
// is under a tenth of how far behind it is; a large site with budget left,
// only if under how far behind it is shared over the windows that budget
// allows. A site ahead of it goes on refining until its values agree to a
// relative 1e-12, over the full window.
struct FlatCase {
  const char* name;
  double siteValue;
  double spread;
  bool largeSite;
  std::int64_t budget;
  int abandonedAfter;  // generations, or 0: not abandoned
};

class FlatSite : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatSite, IsAbandonedSoonerWhenBehindTheTablesBest) {
  Options options = ScriptedColony::optionsWithTwoScouts();
  options.evaluationBudget = GetParam().budget;
  ScriptedColony c({0.5, 0.5}, {0.9, 0.9}, options);
  c.state.siteIsLarge = GetParam().largeSite;
  const int lambda = c.state.site.lambda;
  int generation = 0;
  for (; generation < 25 && c.state.phase == detail::ShapedState::Phase::foraging; ++generation) {
    // Normals from the ziggurat's first test, layers that vary, none a top one.
    std::vector<double> uniforms;
    for (int i = 0; i < 2 * lambda; ++i)
      uniforms.push_back(((37 * (generation * 2 * lambda + i)) % 120 + 1 + (i % 2) * 128 + 0.1) /
                         256);
    c.draws = testing::ScriptedDraws(uniforms);
    c.rules().plan(c.batch);
    std::vector<double> values;
    for (int f = 0; f < lambda; ++f)
      values.push_back(GetParam().siteValue +
                       GetParam().spread / (lambda - 1) * ((7 * f + 3 * generation) % lambda));
    c.rules().accept(c.batch, values);
  }
  if (GetParam().abandonedAfter > 0) {
    EXPECT_EQ(c.state.phase, detail::ShapedState::Phase::scouting);
    EXPECT_EQ(generation, GetParam().abandonedAfter);
  } else {
    EXPECT_EQ(c.state.phase, detail::ShapedState::Phase::foraging);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, FlatSite,
    ::testing::Values(FlatCase{"behindTheBest", 1.0, 5e-6, true, 100000, 20},
                      FlatCase{"aheadOfTheBest", 6.0, 5e-6, true, 100000, 0},
                      FlatCase{"smallAheadAndFlat", 6.0, 1e-12, false, 100000, 20},
                      FlatCase{"smallGainingSlowly", 1.0, 0.3, false, 100000, 10},
                      FlatCase{"smallGainingFaster", 1.0, 0.4, false, 100000, 0},
                      FlatCase{"largeGainingSlowly", 1.0, 0.3, true, 100000, 0},
                      FlatCase{"largeNearTheBudgetsEnd", 1.0, 0.3, true, 1000, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// Each criterion that ends a site, on the started site of a scripted colony
// (mean (0.9, 0.9) in the unit square, the table's best 5), just past its
// threshold and just short of it. Half an ulp of 0.9 is 5.55e-17: a step
// below it leaves the mean as it is. The factor's pivots are at least 1e-10
// of its largest, so the first axis, sqrt(1e-20) long, is as short as it gets.
struct StopCase {
  const char* name;
  double sigma;
  double variance0, variance1;  // the covariance's diagonal, in units of sigma²
  std::int64_t history;         // generations of history; -1: the full ring
  double olderBest, newerBest;  // the history's first and second halves
  double generationBest, generationWorst;
  SiteStop expected;
};

class SiteStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(SiteStops, EachCriterionEndsTheSiteJustPastItsThreshold) {
  const StopCase& c = GetParam();
  ScriptedColony colony({0.5, 0.5}, {0.9, 0.9});
  detail::ShapedState& state = colony.state;
  state.site.sigma = c.sigma;
  const std::vector<double> covariance = {c.variance0, 0.0, 0.0, c.variance1};
  state.site.setCovariance(covariance.data());
  state.siteBest = 5;  // the site holds the table's best
  const auto length = static_cast<std::int64_t>(state.bestHistory.size());
  state.historyCount = c.history < 0 ? length : c.history;
  for (std::int64_t g = 0; g < length; ++g) {
    const double value = g < length / 2 ? c.olderBest : c.newerBest;
    state.bestHistory[static_cast<std::size_t>(g)] = value;
    state.medianHistory[static_cast<std::size_t>(g)] = value - 1;
  }
  EXPECT_EQ(nameOf(colony.rules().siteStop(c.generationBest, c.generationWorst)),
            std::string(nameOf(c.expected)));
}

constexpr std::int64_t flatWindow = 10 + 30 * 2 / 6;  // a large 2-D site of 6 foragers

INSTANTIATE_TEST_SUITE_P(
    Criteria, SiteStops,
    ::testing::Values(
        StopCase{"noEffectCoord", 2.5e-16, 1, 1, 0, 5, 5, 5, 4, SiteStop::noEffectCoord},
        StopCase{"coordinatesMove", 3e-16, 1, 1, 0, 5, 5, 5, 4, SiteStop::tolX},
        StopCase{"tolX", 0.9e-15, 1, 1, 0, 5, 5, 5, 4, SiteStop::tolX},
        StopCase{"spreadBeyondTolX", 1.1e-15, 1, 1, 0, 5, 5, 5, 4, SiteStop::none},
        StopCase{"noEffectAxis", 5e-6, 1e-20, 1, 0, 5, 5, 5, 4, SiteStop::noEffectAxis},
        StopCase{"axisMoves", 6e-6, 1e-20, 1, 0, 5, 5, 5, 4, SiteStop::conditionCov},
        StopCase{"conditionCov", 0.1, 1, 1 / 1.01e14, 0, 5, 5, 5, 4, SiteStop::conditionCov},
        StopCase{"conditionBelowTheBound", 0.1, 1, 1 / 0.99e14, 0, 5, 5, 5, 4, SiteStop::none},
        StopCase{"tolUpSigma", 1001, 1, 1, 0, 5, 5, 5, 4, SiteStop::tolUpSigma},
        StopCase{"spreadBelowTolUpSigma", 999, 1, 1, 0, 5, 5, 5, 4, SiteStop::none},
        StopCase{"tolFlatFitness", 0.1, 1, 1, flatWindow, 5, 5, 5, 5 - 0.9 * 5e-12,
                 SiteStop::tolFlatFitness},
        StopCase{"generationNotFlat", 0.1, 1, 1, flatWindow, 5, 5, 5, 5 - 1.1 * 5e-12,
                 SiteStop::none},
        StopCase{"historyNotFlatForLong", 0.1, 1, 1, flatWindow - 1, 5, 5, 5, 5, SiteStop::none},
        StopCase{"tolStagnation", 0.1, 1, 1, -1, 6, 4, 4.5, 4, SiteStop::tolStagnation},
        StopCase{"newerHistoryNoBetter", 0.1, 1, 1, -1, 5, 5, 4.5, 4, SiteStop::tolStagnation},
        StopCase{"newerHistoryBetter", 0.1, 1, 1, -1, 4, 6, 5.5, 5, SiteStop::none}),
    [](const auto& info) { return std::string(info.param.name); });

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
  // Large sites double up to 2^9 times the default's foragers, and no further.
  AfterAbandonment largest(9, 100, 300);
  largest.scout({});
  EXPECT_EQ(largest.state.site.lambda, byDefault << 9);
  EXPECT_EQ(largest.state.largeRestarts, 9);

  // The small one has: lambda = 6 (4 / 2)^(u^2) foragers (u = 0.5: 6 * 4^0.25),
  // a patch of 0.1 * 10^(-2 v) (v = 0.25).
  AfterAbandonment small(3, 300, 100);
  small.scout({0.5, 0.25});
  EXPECT_EQ(small.state.site.lambda, 8);
  EXPECT_DOUBLE_EQ(small.state.site.sigma, 0.1 * std::pow(10.0, -0.5));
  EXPECT_FALSE(small.state.siteIsLarge);
  EXPECT_EQ(small.state.site.mean, (std::vector<double>{0.7, 0.3}));
}

// The next large site after one that ended on a plateau: the one that ended
// has a history of best values (six foragers in two dimensions: a flat
// window of 20 generations), and the large regime goes next, its third
// site. If at least half the window's generations repeat the best of the
// one before, it skips two doublings (2^5 times the default's foragers);
// else, or where a component is an integer, it doubles (2^3).
struct PlateauCase {
  const char* name;
  std::vector<double> history;  // the site's generation-best values, oldest first
  int foragers;
  bool integers = false;  // the second component whole, whose ties say nothing
};

class AfterAPlateau : public ::testing::TestWithParam<PlateauCase> {};

TEST_P(AfterAPlateau, TheNextLargeSiteSkipsTwoDoublings) {
  AfterAbandonment c(2, 100, 300);
  if (GetParam().integers) c.config.markIntegral({0, 1});
  const std::vector<double>& history = GetParam().history;
  ASSERT_LE(history.size(), c.state.bestHistory.size());
  std::copy(history.begin(), history.end(), c.state.bestHistory.begin());
  c.state.historyCount = static_cast<std::int64_t>(history.size());
  c.scout({});
  EXPECT_EQ(c.state.site.lambda, GetParam().foragers);
}

// Values 1, 2, ... with the given generations (from 1) a repeat of the one
// before, over count generations.
std::vector<double> historyRepeating(int count, std::initializer_list<int> repeats) {
  std::vector<double> history;
  for (int g = 0; g < count; ++g)
    history.push_back(std::find(repeats.begin(), repeats.end(), g) != repeats.end() ? history.back()
                                                                                    : g + 1.0);
  return history;
}

INSTANTIATE_TEST_SUITE_P(
    Histories, AfterAPlateau,
    ::testing::Values(
        PlateauCase{"allRepeat", std::vector<double>(20, 3.0), 6 << 5},
        PlateauCase{"none", historyRepeating(20, {}), 6 << 3},
        // 10 of the window's 19 steps repeat, 2 * 10 >= 20; 9 do not suffice.
        PlateauCase{"halfRepeat", historyRepeating(20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}),
                    6 << 5},
        PlateauCase{"underHalf", historyRepeating(20, {1, 3, 5, 7, 9, 11, 13, 15, 17}), 6 << 3},
        // Only the last window counts: older repeats do not.
        PlateauCase{"repeatsBeforeTheWindow",
                    historyRepeating(40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                    6 << 3},
        PlateauCase{"windowUnderTen", std::vector<double>(9, 3.0), 6 << 3},
        PlateauCase{"allRepeatWithIntegers", std::vector<double>(20, 3.0), 6 << 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sizes a site is made with: 4 + floor(3 ln n) foragers by default
// (3 ln n is 0, 2.08, 3.30, 4.83, 6.91, 8.99, 11.07 and 13.82 for these n);
// a history of 120 + ceil(30 n / lambda) generations for the stagnation
// test; and a flat window of 10 generations, plus ceil(30 n / lambda) but
// for a probe.
TEST(SiteSizes, FollowTheirFormulas) {
  using Rules = ScriptedColony::Rules;
  const std::vector<std::pair<int, int>> foragers = {{1, 4},   {2, 6},   {3, 7},   {5, 8},
                                                     {10, 10}, {20, 12}, {40, 15}, {100, 17}};
  for (const auto& [n, lambda] : foragers) EXPECT_EQ(Rules::defaultForagers(n), lambda) << n;
  // Pairs where 30 n / lambda is whole and where it is not.
  const std::vector<std::pair<int, int>> pairs = {{2, 6},  {2, 7},   {1, 4},   {10, 10},
                                                  {3, 64}, {40, 15}, {5, 1000}};
  for (const auto& [n, lambda] : pairs) {
    const auto learning = static_cast<int>(std::ceil(30.0 * n / lambda));
    EXPECT_EQ(Rules::historyLength(n, lambda), 120 + learning) << n << ", " << lambda;
    EXPECT_EQ(Rules::flatLength(n, lambda, false), 10 + learning) << n << ", " << lambda;
    EXPECT_EQ(Rules::flatLength(n, lambda, true), 10) << n << ", " << lambda;
  }
  // A started site's rings are that long: 120 + 60 / 6 generations.
  ScriptedColony c({0.5, 0.5}, {0.9, 0.9});
  EXPECT_EQ(c.state.bestHistory.size(), 130u);
  EXPECT_EQ(c.state.medianHistory.size(), 130u);
}

// Uniforms whose normals take the ziggurat's first test, layers that vary,
// none a top one: count foragers' worth for two dimensions, one forager
// after the other; the sign of component k of forager f is that of
// k count + f's parity.
std::vector<double> foragerUniforms(int count) {
  std::vector<double> uniforms;
  for (int f = 0; f < count; ++f)
    for (int k = 0; k < 2; ++k) {
      const int i = k * count + f;
      uniforms.push_back(((37 * i) % 120 + 1 + (i % 2) * 128 + 0.1) / 256);
    }
  return uniforms;
}

// A generation in which the best value is also that of the forager ranked
// ceil(0.7 lambda) (counting from 0) is flat: after learning, the step size
// grows by exp(0.2 + cSigma / dSigma) to see past the plateau. Otherwise
// the learnt step size stands.
struct FlatGenerationCase {
  const char* name;
  int lambda;
  std::vector<double> values;
  bool widened;
};

class FlatGeneration : public ::testing::TestWithParam<FlatGenerationCase> {};

TEST_P(FlatGeneration, WidensThePatchWhenMostForagersTieWithTheBest) {
  const FlatGenerationCase& g = GetParam();
  ScriptedColony c({0.5, 0.5}, {0.9, 0.9});
  if (g.lambda != c.state.site.lambda) {
    const std::vector<double> widths = {1, 1};
    c.state.site.configure(2, g.lambda);
    c.state.site.start(c.state.siteBestPoint.data(), widths.data(), 0.1);
  }
  c.draws = testing::ScriptedDraws(foragerUniforms(g.lambda));
  c.rules().plan(c.batch);
  SiteDistribution learnt = c.state.site;
  c.rules().accept(c.batch, g.values);
  ASSERT_EQ(c.state.phase, detail::ShapedState::Phase::foraging);
  // The same generation learnt alone, from the foragers in the order ranked.
  std::vector<const double*> ranked;
  for (const int f : c.state.scratch.order) ranked.push_back(c.state.drawn.data() + 2 * f);
  learnt.learn(ranked);
  const double widening = g.widened ? std::exp(0.2 + learnt.cSigma / learnt.dSigma) : 1;
  EXPECT_DOUBLE_EQ(c.state.site.sigma, learnt.sigma * widening);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, FlatGeneration,
    ::testing::Values(
        // Six foragers: ceil(4.2) = 5, all six must tie.
        FlatGenerationCase{"allSixTie", 6, {2, 2, 2, 2, 2, 2}, true},
        FlatGenerationCase{"allButTheWorstTie", 6, {2, 2, 2, 2, 2, 1}, false},
        FlatGenerationCase{"allButTheBestTie", 6, {2, 2, 3, 2, 2, 2}, false},
        // Ten: ceil(7) = 7, the best eight must tie.
        FlatGenerationCase{"eightOfTenTie", 10, {2, 1, 2, 2, 2, 2, 0, 2, 2, 2}, true},
        FlatGenerationCase{"sevenOfTenTie", 10, {2, 1, 2, 2, 2, 1, 0, 2, 2, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A generation's record: its best value, and the value of the forager ranked
// lambda / 2 as its median.
TEST(ShapedStrategy, AGenerationRecordsItsBestAndItsMedianValue) {
  ScriptedColony c({0.5, 0.5}, {0.9, 0.9});
  c.draws = testing::ScriptedDraws(foragerUniforms(6));
  c.rules().plan(c.batch);
  // Ranked 9, 8, 6, 4, 3, 2: the fourth, 4, is the median.
  c.rules().accept(c.batch, std::vector<double>{2, 9, 4, 6, 3, 8});
  EXPECT_EQ(c.state.historyCount, 1);
  EXPECT_EQ(c.state.bestHistory[0], 9);
  EXPECT_EQ(c.state.medianHistory[0], 4);
  EXPECT_EQ(c.state.siteBest, 9);
}

// The stagnation test over a full ring of 130 generations (a 2-D site of
// six foragers): the median of the newest fifth (26 generations) against
// that of the oldest, for the best values and for the medians alike. The
// oldest fifth's best values are 0, 1, ..., 25, median 13 (the medians one
// less); the generations after it are -1000 for 39 generations, then 1000
// for 39, so that a fifth of any other length gives the oldest a lower
// median or the newest a higher one than the true fifths have.
struct StagnationCase {
  const char* name;
  std::int64_t turned;  // generations past the first full ring; -1: one short of full
  double newestBest, newestMedian;
  bool stagnates;
};

class Stagnation : public ::testing::TestWithParam<StagnationCase> {};

TEST_P(Stagnation, ComparesTheNewestFifthWithTheOldest) {
  const StagnationCase& c = GetParam();
  ScriptedColony colony({0.5, 0.5}, {0.9, 0.9});
  detail::ShapedState& state = colony.state;
  const auto length = static_cast<std::int64_t>(state.bestHistory.size());
  ASSERT_EQ(length, 130);
  const std::int64_t fifth = 26;
  state.historyCount = length + c.turned;
  const std::int64_t oldest = std::max<std::int64_t>(0, state.historyCount - length);
  for (std::int64_t age = 0; age < length; ++age) {
    double best = age < fifth ? static_cast<double>(age) : age < 65 ? -1000 : 1000;
    double median = best - 1;
    if (age >= length - fifth) best = c.newestBest, median = c.newestMedian;
    const auto slot = static_cast<std::size_t>((oldest + age) % length);
    state.bestHistory[slot] = best;
    state.medianHistory[slot] = median;
  }
  EXPECT_EQ(colony.rules().tolStagnation(), c.stagnates);
}

INSTANTIATE_TEST_SUITE_P(Rings, Stagnation,
                         ::testing::Values(StagnationCase{"newestNoBetter", 0, 12.5, 11.5, true},
                                           StagnationCase{"newestLevel", 0, 13, 12, true},
                                           StagnationCase{"ringTurned", 7, 12.5, 11.5, true},
                                           StagnationCase{"newestBestBetter", 0, 13.5, 11.5, false},
                                           StagnationCase{"newestMedianBetter", 0, 12.5, 12.5,
                                                          false},
                                           StagnationCase{"ringNotFull", -1, 12.5, 11.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The axis noEffectAxis looks along turns with the generations: a second
// axis 1e-10 long, at sigma 5e-6, moves the mean by 5e-17, under half an ulp
// of 0.9, so it ends the site on the generations whose turn it is.
TEST(SiteStops, NoEffectAxisLooksAlongTheAxisWhoseTurnItIs) {
  for (const long generations : {0, 1, 2, 3}) {
    ScriptedColony colony({0.5, 0.5}, {0.9, 0.9});
    detail::SiteDistribution& site = colony.state.site;
    site.sigma = 5e-6;
    const std::vector<double> covariance = {1, 0, 0, 1e-20};
    site.setCovariance(covariance.data());
    site.generations = generations;
    EXPECT_EQ(colony.rules().noEffectAxis(), generations % 2 == 1) << generations;
  }
}

// Ties of the regimes' budgets, and the first restart whatever the budgets,
// go to the large regime. The eight scouts are charged to the large site
// just abandoned before the budgets are compared: 192 + 8 ties 200.
// options.populationSize is the schedule's base in place of 4 + 3 ln n:
// large sites double it, small ones draw between it and half the last large.
TEST(RestartSchedule, GrowsFromTheGivenPopulationSize) {
  Options options = ScriptedColony::optionsWithTwoScouts();
  options.populationSize = 5;
  AfterAbandonment large(2, 100, 300, options);
  large.scout({});
  EXPECT_EQ(large.state.site.lambda, 5 << 3);
  AfterAbandonment small(3, 300, 100, options);
  small.scout({0.5, 0.25});
  EXPECT_EQ(small.state.site.lambda, 7);  // 5 (8 / 2)^(0.5²) = 7.07
}

TEST(RestartSchedule, TiesAndTheFirstRestartGoToTheLargeRegime) {
  AfterAbandonment tie(2, 192, 200);
  tie.scout({});
  EXPECT_TRUE(tie.state.siteIsLarge);
  EXPECT_EQ(tie.state.site.lambda, 6 << 3);
  AfterAbandonment first(0, 300, 100);
  first.scout({});
  EXPECT_TRUE(first.state.siteIsLarge);
  EXPECT_EQ(first.state.largeRestarts, 1);
  EXPECT_EQ(first.state.site.lambda, 6 << 1);
}

// Evaluations are charged to the regime of the site they were spent for:
// foragers to their site's, scouts to the site just abandoned.
TEST(RestartSchedule, EvaluationsAreChargedToTheRegimeOfTheirSite) {
  ScriptedColony foraging({0.5, 0.5}, {0.9, 0.9});
  foraging.draws = testing::ScriptedDraws(foragerUniforms(6));
  foraging.rules().plan(foraging.batch);
  foraging.rules().accept(foraging.batch, std::vector<double>{2, 9, 4, 6, 3, 8});
  EXPECT_EQ(foraging.state.largeBudget, 6);
  EXPECT_EQ(foraging.state.smallBudget, 0);

  // A large site abandoned, a small one next: 300 + 8 > 100.
  AfterAbandonment fromLarge(3, 300, 100);
  fromLarge.scout({0.5, 0.25});
  EXPECT_FALSE(fromLarge.state.siteIsLarge);
  EXPECT_EQ(fromLarge.state.largeBudget, 308);
  EXPECT_EQ(fromLarge.state.smallBudget, 100);
  // A small one abandoned, a large one next: 100 <= 300 + 8.
  AfterAbandonment fromSmall(2, 100, 300);
  fromSmall.state.siteIsLarge = false;
  fromSmall.scout({});
  EXPECT_TRUE(fromSmall.state.siteIsLarge);
  EXPECT_EQ(fromSmall.state.largeBudget, 100);
  EXPECT_EQ(fromSmall.state.smallBudget, 308);
}

// A small site's foragers are rounded down: 6 (8 / 2)^(0.8²) is 14.57; and
// v = 0 keeps the configured patch.
TEST(RestartSchedule, ASmallSitesForagersAreRoundedDown) {
  AfterAbandonment small(3, 300, 100);
  small.scout({0.8, 0.0});
  EXPECT_EQ(small.state.site.lambda, 14);
  EXPECT_EQ(small.state.site.sigma, 0.1);
}

// Foragers of a site whose mean has left the box rank by their values less
// a penalty for how far each was clipped in the components beyond the box:
// the squared clip in widths times a weight, the spread of the values'
// middle half (of six, the second best less the fifth) over the patch's
// variance in widths² averaged over the components, shared out over the
// components beyond the box. Ties of penalised values go to the forager
// clipped less in all components, then to the better value.
struct PenaltyCase {
  const char* name;
  std::vector<double> mean;
  std::vector<double> values;
};

class PenalisedRanking : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(PenalisedRanking, ChargesTheClipBeyondTheBoxAgainstTheValues) {
  const PenaltyCase& p = GetParam();
  ScriptedColony c({0.5, 0.5}, {0.9, 0.9});
  detail::SiteDistribution& site = c.state.site;
  site.mean = p.mean;
  c.draws = testing::ScriptedDraws(foragerUniforms(6));
  c.rules().plan(c.batch);
  const double sigma = site.sigma, variance0 = site.variance(0), variance1 = site.variance(1);
  c.rules().accept(c.batch, p.values);

  std::vector<double> sorted = p.values;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::vector<bool> beyond(2);
  int farCount = 0;
  for (int k = 0; k < 2; ++k) {
    beyond[k] = p.mean[k] < 0 || p.mean[k] > 1;
    farCount += beyond[k];
  }
  ASSERT_GT(farCount, 0);
  const double weight =
      (sorted[1] - sorted[4]) / (sigma * sigma * (variance0 + variance1) / 2) / farCount;
  struct Entry {
    double penalised, clipped, value;
    int index;
  };
  std::vector<Entry> entries;
  for (int f = 0; f < 6; ++f) {
    double clippedFar = 0, clipped = 0;
    for (int k = 0; k < 2; ++k) {
      const double moved = c.state.drawn[2 * f + k] - c.batch.point(f)[k];  // widths of 1
      clipped += moved * moved;
      if (beyond[k]) clippedFar += moved * moved;
    }
    entries.push_back({p.values[f] - weight * clippedFar, clipped, p.values[f], f});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.penalised != b.penalised) return a.penalised > b.penalised;
    if (a.clipped != b.clipped) return a.clipped < b.clipped;
    if (a.value != b.value) return a.value > b.value;
    return a.index < b.index;
  });
  std::vector<int> expected, byValue(6);
  for (const Entry& e : entries) expected.push_back(e.index);
  std::iota(byValue.begin(), byValue.end(), 0);
  std::stable_sort(byValue.begin(), byValue.end(),
                   [&](int a, int b) { return p.values[a] > p.values[b]; });
  ASSERT_NE(expected, byValue);  // the penalty changes the ranking
  EXPECT_EQ(c.state.scratch.order, expected);
}

INSTANTIATE_TEST_SUITE_P(Sites, PenalisedRanking,
                         ::testing::Values(
                             // Beyond the right side: every forager clipped there.
                             PenaltyCase{"beyondOneSide", {1.1, 0.5}, {1, 2, 3, 4, 5, 6}},
                             // Beyond a corner: the penalty shared out over both components.
                             PenaltyCase{"beyondACorner", {1.05, -0.04}, {4, 1.5, 3, 7.5, 9, 3.5}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
