// The site distribution's constants and one generation of its update, each
// against a plain transcription of the published formulas written here in
// the test, with vectors and matrices as nested loops: any change to one of
// the constants or to a term of the update shows as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <site_distribution.hpp>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using detail::SiteDistribution;
using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

// The default constants for n dimensions and lambda foragers, as the
// tutorial gives them, arranged here in an equivalent but different form.
struct Constants {
  int mu = 0;
  Vector weights;  // positive ones sum to 1, negative ones to -alpha
  double muEff = 0, muEffNegative = 0, cSigma = 0, dSigma = 0, cC = 0, c1 = 0, cMu = 0, chiN = 0;
  double alphaMu = 0, alphaMuEff = 0, alphaPosDef = 0;  // the bounds on the negative weights
};

// separable: the diagonal model's, whose c1 and cMu are the full model's
// times (n + 2) / 3 (Ros and Hansen 2008), at most 1 and 1 - c1.
Constants constantsFor(int n, int lambda, bool separable = false) {
  Constants k;
  k.mu = lambda / 2;
  const double d = n;
  // w'_i = ln((lambda + 1) / 2) - ln i, as one logarithm.
  Vector raw;
  for (int i = 1; i <= lambda; ++i) raw.push_back(std::log((lambda + 1.0) / (2.0 * i)));
  double positive = 0, negative = 0, positiveSquares = 0, negativeSquares = 0;
  for (int i = 0; i < lambda; ++i) {
    if (i < k.mu) {
      positive += raw[i];
      positiveSquares += raw[i] * raw[i];
    } else {
      negative += std::fabs(raw[i]);
      negativeSquares += raw[i] * raw[i];
    }
  }
  // muEff = 1 / sum of the squared normalised positive weights.
  double normalisedSquares = 0;
  for (int i = 0; i < k.mu; ++i) normalisedSquares += (raw[i] / positive) * (raw[i] / positive);
  k.muEff = 1 / normalisedSquares;
  k.muEffNegative = negative * negative / negativeSquares;
  k.cSigma = (k.muEff + 2) / (d + k.muEff + 5);
  k.dSigma = 1 + k.cSigma + 2 * std::max(0.0, std::sqrt((k.muEff - 1) / (d + 1)) - 1);
  // (4 + muEff / n) / (n + 4 + 2 muEff / n), numerator and denominator times n.
  k.cC = (4 * d + k.muEff) / (d * d + 4 * d + 2 * k.muEff);
  k.c1 = 2 / ((d + 1.3) * (d + 1.3) + k.muEff);
  // alpha_mu (1/4 + muEff + 1/muEff - 2) / ((n + 2)² + alpha_mu muEff / 2), alpha_mu = 2.
  k.cMu = std::min(1 - k.c1, (2 * k.muEff - 3.5 + 2 / k.muEff) / ((d + 2) * (d + 2) + k.muEff));
  if (separable) {
    k.c1 = std::min(1.0, k.c1 * (d + 2) / 3);
    k.cMu = std::min(
        1 - k.c1, (2 * k.muEff - 3.5 + 2 / k.muEff) / ((d + 2) * (d + 2) + k.muEff) * (d + 2) / 3);
  }
  k.alphaMu = 1 + k.c1 / k.cMu;
  k.alphaMuEff = 1 + 2 * k.muEffNegative / (k.muEff + 2);
  k.alphaPosDef = (1 - k.c1 - k.cMu) / (d * k.cMu);
  const double alpha = std::min({k.alphaMu, k.alphaMuEff, k.alphaPosDef});
  for (int i = 0; i < lambda; ++i)
    k.weights.push_back(i < k.mu ? raw[i] / positive : alpha * raw[i] / negative);
  // sqrt(n) (1 - 1/(4n) + 1/(21n²)) over the common denominator 84n².
  k.chiN = (84 * d * d - 21 * d + 4) / (84 * d * std::sqrt(d));
  return k;
}

void expectRelative(double actual, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// Pairs chosen so that each branch of the rules is taken somewhere: which of
// the three bounds limits the negative weights, whether dSigma's max(0, ...)
// term is active, whether cMu is capped at 1 - c1, an odd lambda whose middle
// weight is zero.
enum class Bound { alphaMu, alphaMuEff, alphaPosDef };

struct ConstantsCase {
  const char* name;
  int n, lambda;
  Bound bound;      // the least of the three bounds on the negative weights
  bool dSigmaTerm;  // sqrt((muEff - 1) / (n + 1)) > 1
  bool cMuCapped;   // cMu = 1 - c1
};

class SiteConstants : public ::testing::TestWithParam<ConstantsCase> {};

TEST_P(SiteConstants, AreTheTutorialsDefaults) {
  const int n = GetParam().n, lambda = GetParam().lambda;
  SiteDistribution site;
  site.configure(n, lambda);
  const Constants k = constantsFor(n, lambda);
  // The case takes the branches it is listed for.
  const double least = std::min({k.alphaMu, k.alphaMuEff, k.alphaPosDef});
  ASSERT_EQ(least, GetParam().bound == Bound::alphaMu      ? k.alphaMu
                   : GetParam().bound == Bound::alphaMuEff ? k.alphaMuEff
                                                           : k.alphaPosDef);
  ASSERT_EQ(std::sqrt((k.muEff - 1) / (n + 1.0)) > 1, GetParam().dSigmaTerm);
  ASSERT_EQ(k.cMu == 1 - k.c1, GetParam().cMuCapped);
  EXPECT_EQ(site.mu, k.mu);
  expectRelative(site.muEff, k.muEff, 1e-14, "muEff");
  expectRelative(site.cSigma, k.cSigma, 1e-14, "cSigma");
  expectRelative(site.dSigma, k.dSigma, 1e-14, "dSigma");
  expectRelative(site.cC, k.cC, 1e-14, "cC");
  expectRelative(site.c1, k.c1, 1e-14, "c1");
  expectRelative(site.cMu, k.cMu, 1e-14, "cMu");
  expectRelative(site.chiN, k.chiN, 1e-14, "chiN");
  ASSERT_EQ(site.weights.size(), static_cast<std::size_t>(lambda));
  double sum = 0;
  for (int i = 0; i < lambda; ++i) {
    EXPECT_NEAR(site.weights[i], k.weights[i], 1e-14) << "weight " << i;
    sum += k.weights[i];
  }
  EXPECT_NEAR(site.weightSum, sum, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SiteConstants,
    ::testing::Values(ConstantsCase{"twoOfSix", 2, 6, Bound::alphaMuEff, false, false},
                      // Odd lambda: the middle weight, ln 4 - ln 4, is zero.
                      ConstantsCase{"threeOfSeven", 3, 7, Bound::alphaMuEff, false, false},
                      ConstantsCase{"tenOfTen", 10, 10, Bound::alphaMu, false, false},
                      ConstantsCase{"fortyOfFifteen", 40, 15, Bound::alphaMu, false, false},
                      ConstantsCase{"twoOfForty", 2, 40, Bound::alphaPosDef, true, false},
                      // alpha_posdef^- = 0 here: no negative weight is left.
                      ConstantsCase{"twoOfSixtyFour", 2, 64, Bound::alphaPosDef, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The diagonal model's constants: the full model's but c1 and cMu, and the
// negative weights' bounds, which follow them.
TEST(SiteConstants, OfTheDiagonalModelLearnFaster) {
  for (const auto& [n, lambda] : {std::pair{2, 6}, {10, 10}, {40, 15}, {2, 64}, {1000, 24}}) {
    SiteDistribution site;
    site.configure(n, lambda, true);
    const Constants k = constantsFor(n, lambda, true);
    expectRelative(site.c1, k.c1, 1e-14, "c1");
    expectRelative(site.cMu, k.cMu, 1e-14, "cMu");
    expectRelative(site.cC, k.cC, 1e-14, "cC");
    expectRelative(site.cSigma, k.cSigma, 1e-14, "cSigma");
    for (int i = 0; i < lambda; ++i)
      EXPECT_NEAR(site.weights[i], k.weights[i], 1e-14) << "n " << n << " weight " << i;
  }
}

// One generation, textbook style: y_i = (x_i - m) / sigma; the mean moves by
// the weighted better half; the paths, the stall test, the rank-one and the
// rank-mu terms with the negative weights rescaled, then sigma. Two places
// follow the site rather than the tutorial, on purpose: C^(-1/2) is the
// inverse of C's Cholesky factor L (L^(-1) y is distributed as C^(-1/2) y,
// and |L^(-1) y| = |C^(-1/2) y|, so only the step-size path's direction
// differs); and the step size's exponent is capped at 1, so that one
// generation cannot grow sigma by more than a factor e.
struct State {
  Vector mean, pathSigma, pathC;
  Matrix covariance;
  double sigma = 0;
  long generations = 0;
};

Matrix choleskyOf(const Matrix& c) {
  const std::size_t n = c.size();
  Matrix l(n, Vector(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = c[i][j];
      for (std::size_t k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = i == j ? std::sqrt(sum) : sum / l[j][j];
    }
  return l;
}

Vector solveLower(const Matrix& l, const Vector& b) {
  Vector x(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    double sum = b[i];
    for (std::size_t k = 0; k < i; ++k) sum -= l[i][k] * x[k];
    x[i] = sum / l[i][i];
  }
  return x;
}

double norm(const Vector& v) {
  double sum = 0;
  for (double x : v) sum += x * x;
  return std::sqrt(sum);
}

struct Outcome {
  State state;
  bool stalls = false;
  bool capped = false;
};

// separable: the diagonal model, whose C keeps its diagonal only.
Outcome textbookGeneration(const State& before, const std::vector<Vector>& ranked,
                           bool separable = false) {
  const int n = static_cast<int>(before.mean.size());
  const int lambda = static_cast<int>(ranked.size());
  const Constants k = constantsFor(n, lambda, separable);
  Outcome out;
  State& after = out.state;
  after = before;
  std::vector<Vector> y(lambda, Vector(n));
  for (int i = 0; i < lambda; ++i)
    for (int j = 0; j < n; ++j) y[i][j] = (ranked[i][j] - before.mean[j]) / before.sigma;
  Vector yw(n, 0.0);
  for (int i = 0; i < k.mu; ++i)
    for (int j = 0; j < n; ++j) yw[j] += k.weights[i] * y[i][j];
  for (int j = 0; j < n; ++j) after.mean[j] = before.mean[j] + before.sigma * yw[j];
  const Matrix l = choleskyOf(before.covariance);
  const Vector zw = solveLower(l, yw);
  for (int j = 0; j < n; ++j)
    after.pathSigma[j] = (1 - k.cSigma) * before.pathSigma[j] +
                         std::sqrt(k.cSigma * (2 - k.cSigma) * k.muEff) * zw[j];
  const double g = static_cast<double>(before.generations + 1);
  const double pathNorm = norm(after.pathSigma);
  const double hSigmaRatio = pathNorm / std::sqrt(1 - std::pow(1 - k.cSigma, 2 * g)) / k.chiN;
  out.stalls = !(hSigmaRatio < 1.4 + 2 / (n + 1.0));
  const double hSigma = out.stalls ? 0 : 1;
  for (int j = 0; j < n; ++j)
    after.pathC[j] =
        (1 - k.cC) * before.pathC[j] + hSigma * std::sqrt(k.cC * (2 - k.cC) * k.muEff) * yw[j];
  // w°_i: the negative weights times n / |C^(-1/2) y_i|².
  Vector w(lambda);
  double weightSum = 0;
  for (int i = 0; i < lambda; ++i) {
    weightSum += k.weights[i];
    const double z = norm(solveLower(l, y[i]));
    w[i] = k.weights[i] >= 0 ? k.weights[i] : k.weights[i] * n / (z * z);
  }
  const double deltaH = (1 - hSigma) * k.cC * (2 - k.cC);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      if (separable && a != b) continue;
      double rankMu = 0;
      for (int i = 0; i < lambda; ++i) rankMu += w[i] * y[i][a] * y[i][b];
      after.covariance[a][b] =
          (1 + k.c1 * deltaH - k.c1 - k.cMu * weightSum) * before.covariance[a][b] +
          k.c1 * after.pathC[a] * after.pathC[b] + k.cMu * rankMu;
    }
  const double exponent = (k.cSigma / k.dSigma) * (pathNorm / k.chiN - 1);
  out.capped = exponent > 1;
  after.sigma = before.sigma * std::exp(std::min(1.0, exponent));
  after.generations = before.generations + 1;
  return out;
}

// A case: a state and foragers; pathRatio > 0 sets the step-size path
// before the generation so that after it the stall test's ratio is
// pathRatio times its threshold, along the mean's whitened step.
struct UpdateCase {
  const char* name;
  int lambda;
  Vector mean;
  double sigma;
  Matrix covariance;
  Vector pathC;
  long generations;
  double pathRatio;
  bool stalls, capped;  // what the case is made to show, checked
};

// Foragers about the mean, distinct and in no pattern, ranked as listed.
std::vector<Vector> foragersOf(const UpdateCase& c) {
  const std::size_t n = c.mean.size();
  std::vector<Vector> ranked;
  for (int i = 0; i < c.lambda; ++i) {
    Vector x(n);
    for (std::size_t j = 0; j < n; ++j)
      x[j] = c.mean[j] + c.sigma * (0.4 + 0.15 * i) * std::sin(1.1 * i + 0.7 * j + 0.3);
    ranked.push_back(x);
  }
  return ranked;
}

State stateOf(const UpdateCase& c, const std::vector<Vector>& ranked, bool separable) {
  const std::size_t n = c.mean.size();
  State s{c.mean, Vector(n, 0.0), c.pathC, c.covariance, c.sigma, c.generations};
  if (c.pathRatio <= 0) return s;
  // After the update the path is (1 - cSigma) p + rate L^(-1) y_w: p is what
  // makes that the wanted length along L^(-1) y_w.
  const Constants k = constantsFor(static_cast<int>(n), c.lambda, separable);
  Vector yw(n, 0.0);
  for (int i = 0; i < k.mu; ++i)
    for (std::size_t j = 0; j < n; ++j)
      yw[j] += k.weights[i] * (ranked[i][j] - c.mean[j]) / c.sigma;
  const Vector zw = solveLower(choleskyOf(c.covariance), yw);
  const double g = static_cast<double>(c.generations + 1);
  const double wanted =
      c.pathRatio * (1.4 + 2 / (n + 1.0)) * k.chiN * std::sqrt(1 - std::pow(1 - k.cSigma, 2 * g));
  const double rate = std::sqrt(k.cSigma * (2 - k.cSigma) * k.muEff);
  for (std::size_t j = 0; j < n; ++j)
    s.pathSigma[j] = (wanted * zw[j] / norm(zw) - rate * zw[j]) / (1 - k.cSigma);
  return s;
}

class SiteUpdateStep : public ::testing::TestWithParam<UpdateCase> {};

void expectVector(const Vector& actual, const Vector& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  const double scale = norm(expected);
  for (std::size_t j = 0; j < expected.size(); ++j)
    EXPECT_NEAR(actual[j], expected[j], 1e-12 * scale) << what << " " << j;
}

// The site's generation against the textbook's, for the full model or the
// diagonal one (whose case's C is diagonal).
void expectTextbookGeneration(const UpdateCase& c, bool separable) {
  const int n = static_cast<int>(c.mean.size());
  const std::vector<Vector> foragers = foragersOf(c);
  const State before = stateOf(c, foragers, separable);
  const Outcome expected = textbookGeneration(before, foragers, separable);
  ASSERT_EQ(expected.stalls, c.stalls);
  ASSERT_EQ(expected.capped, c.capped);

  SiteDistribution site;
  site.configure(n, c.lambda, separable);
  site.mean = before.mean;
  site.pathSigma = before.pathSigma;
  site.pathC = before.pathC;
  std::vector<double> covariance(static_cast<std::size_t>(n * n));
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) covariance[a * n + b] = before.covariance[a][b];
  site.setCovariance(covariance.data());
  site.sigma = before.sigma;
  site.generations = before.generations;
  std::vector<const double*> ranked;
  for (const Vector& x : foragers) ranked.push_back(x.data());
  site.learn(ranked);

  const State& e = expected.state;
  expectVector(site.mean, e.mean, "mean");
  expectVector(site.pathSigma, e.pathSigma, "pathSigma");
  expectVector(site.pathC, e.pathC, "pathC");
  EXPECT_NEAR(site.sigma, e.sigma, 1e-12 * e.sigma);
  EXPECT_EQ(site.generations, e.generations);
  double scale = 0;
  for (const Vector& row : e.covariance) scale = std::max(scale, norm(row));
  site.covarianceInto(covariance);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      EXPECT_NEAR(covariance[a * n + b], e.covariance[a][b], 1e-12 * scale)
          << "C(" << a << ", " << b << ")";
  // And the factor drawn from next is that of the new C, its diagonal C's.
  const Matrix l = choleskyOf(e.covariance);
  for (int a = 0; a < n; ++a) {
    EXPECT_NEAR(site.variance(a), e.covariance[a][a], 1e-12 * scale);
    for (int b = 0; b <= a; ++b)
      EXPECT_NEAR(site.factorAt(a, b), l[a][b], 1e-12 * std::sqrt(scale));
  }
}

TEST_P(SiteUpdateStep, IsTheTextbookGeneration) { expectTextbookGeneration(GetParam(), false); }

class SiteDiagonalUpdateStep : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(SiteDiagonalUpdateStep, IsTheTextbookGeneration) {
  expectTextbookGeneration(GetParam(), true);
}

// Learnt covariances, positive definite, with correlated components.
const Matrix learnt3 = {{2.0, 0.3, -0.4}, {0.3, 1.5, 0.2}, {-0.4, 0.2, 0.8}};
const Matrix learnt2 = {{1.3, -0.5}, {-0.5, 0.7}};
const Vector mean3 = {0.2, -0.1, 0.4}, path3 = {0.3, -0.2, 0.5};

// A learnt covariance of 24 components, enough that the factor is updated
// by rotations rather than formed and factorised again: component i's
// variance 1 + i / 10, its correlation with j 0.6^|i - j|.
static_assert(24 >= detail::SiteDistribution::rotatedFrom);
Matrix learnt(int n) {
  Matrix c(n, Vector(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      c[i][j] = std::pow(0.6, std::abs(i - j)) * std::sqrt((1 + i / 10.0) * (1 + j / 10.0));
  return c;
}
Vector assorted(int n, double phase) {
  Vector v(n);
  for (int i = 0; i < n; ++i) v[i] = 0.4 * std::sin(phase + 1.7 * i);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Generations, SiteUpdateStep,
    ::testing::Values(
        // A fresh site: C = I, paths zero, the first generation.
        UpdateCase{"fresh", 6, {0.2, -0.1}, 0.3, {{1, 0}, {0, 1}}, {0, 0}, 0, 0, false, false},
        // A learnt C, a path under way, the stall test's ratio just short of
        // its threshold and just past it (the rank-one path then stalls, and
        // C keeps the share it would have lost).
        UpdateCase{"justBelowTheStall", 7, mean3, 0.25, learnt3, path3, 1, 0.98, false, false},
        UpdateCase{"justPastTheStall", 7, mean3, 0.25, learnt3, path3, 1, 1.02, true, false},
        // A path so long that the step size's exponent is capped at 1.
        UpdateCase{"stepSizeCapped", 6, {-0.3, 0.6}, 0.4, learnt2, {0.1, 0.2}, 3, 3, true, true},
        // Many foragers: dSigma's max(0, ...) term and the positive-definite
        // bound on the negative weights.
        UpdateCase{"manyForagers", 40, {0.5, 0.5}, 0.2, learnt2, {-0.2, 0.1}, 5, 0.9, false, false},
        // Past the dimension where C is no longer formed, below the stall and
        // past it.
        UpdateCase{"rotated", 13, assorted(24, 0.3), 0.2, learnt(24), assorted(24, 1.1), 4, 0.9,
                   false, false},
        UpdateCase{"rotatedPastTheStall", 13, assorted(24, 0.3), 0.2, learnt(24), assorted(24, 1.1),
                   4, 1.05, true, false},
        // Sizes whose columns do not split into blocks of four rows, and
        // foragers that leave one and three terms past the last four.
        UpdateCase{"rotatedSize22", 12, assorted(22, 0.3), 0.2, learnt(22), assorted(22, 1.1), 4,
                   0.9, false, false},
        UpdateCase{"rotatedSize23", 14, assorted(23, 0.3), 0.2, learnt(23), assorted(23, 1.1), 4,
                   0.9, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Learnt diagonal covariances, of 3 and of 24 components.
const Matrix diagonal3 = {{2.0, 0, 0}, {0, 1.5, 0}, {0, 0, 0.8}};
Matrix diagonalOf(const Matrix& c) {
  Matrix d(c.size(), Vector(c.size(), 0.0));
  for (std::size_t i = 0; i < c.size(); ++i) d[i][i] = c[i][i];
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Generations, SiteDiagonalUpdateStep,
    ::testing::Values(
        UpdateCase{"fresh", 6, {0.2, -0.1}, 0.3, {{1, 0}, {0, 1}}, {0, 0}, 0, 0, false, false},
        UpdateCase{"justBelowTheStall", 7, mean3, 0.25, diagonal3, path3, 1, 0.98, false, false},
        UpdateCase{"justPastTheStall", 7, mean3, 0.25, diagonal3, path3, 1, 1.02, true, false},
        UpdateCase{"stepSizeCapped",
                   6,
                   {-0.3, 0.6},
                   0.4,
                   diagonalOf(learnt2),
                   {0.1, 0.2},
                   3,
                   3,
                   true,
                   true},
        UpdateCase{"manyForagers",
                   40,
                   {0.5, 0.5},
                   0.2,
                   diagonalOf(learnt2),
                   {-0.2, 0.1},
                   5,
                   0.9,
                   false,
                   false},
        UpdateCase{"wide", 13, assorted(24, 0.3), 0.2, diagonalOf(learnt(24)), assorted(24, 1.1), 4,
                   0.9, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Given the normal numbers the foragers were drawn with, learn takes them
// for the whitened steps, which they are: the generation is the one it makes
// by solving for them, to rounding, in the dense, the rotated and the
// diagonal updates.
TEST(SiteUpdateStep, FromTheDrawnNormalsIsTheOneSolvedFor) {
  for (const auto& [n, separable] : {std::pair{3, false}, {24, false}, {24, true}}) {
    SiteDistribution site;
    site.configure(n, 12, separable);
    const Vector centre = assorted(n, 0.2), widths(n, 2.0);
    site.start(centre.data(), widths.data(), 0.3);
    const Matrix c = learnt(n);
    Vector flat;
    for (const Vector& row : c) flat.insert(flat.end(), row.begin(), row.end());
    site.setCovariance(flat.data());
    Vector z(static_cast<std::size_t>(12 * n)), points(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = 1.3 * std::sin(0.7 + 2.3 * i);
    site.sample(z.data(), 12, points.data());
    std::vector<const double*> ranked, normals;
    for (int f = 0; f < 12; ++f) {
      ranked.push_back(points.data() + f * n);
      normals.push_back(z.data() + f * n);
    }
    SiteDistribution solving = site;
    site.learn(ranked, normals);
    solving.learn(ranked);
    expectVector(site.mean, solving.mean, "mean");
    expectVector(site.pathSigma, solving.pathSigma, "pathSigma");
    EXPECT_NEAR(site.sigma, solving.sigma, 1e-12 * solving.sigma);
    Vector given, solved;
    site.covarianceInto(given);
    solving.covarianceInto(solved);
    expectVector(given, solved, "C");
  }
}

// The components left out of the step-size path keep a path of 0, and sigma
// follows the others against the length a path of that many has: foragers
// that step far only along the left-out components leave sigma as they
// would leave it with those components still.
TEST(SitePath, LeavesOutTheComponentsMarkedAndMeasuresTheRestAlone) {
  const auto sigmaAfter = [](bool leaveOut, double along) {
    detail::SiteDistribution site;
    site.configure(4, 8);
    const std::vector<double> centre(4, 0.0), widths(4, 1.0);
    site.start(centre.data(), widths.data(), 0.1);
    if (leaveOut) site.outOfPath = {0, 1, 0, 1};
    // Every forager steps `along` in components 1 and 3 and 0.01 in 0 and 2.
    std::vector<std::vector<double>> points(8, std::vector<double>{0.01, along, 0.01, along});
    std::vector<const double*> ranked;
    for (const auto& p : points) ranked.push_back(p.data());
    site.learn(ranked);
    if (leaveOut) {
      EXPECT_EQ(site.pathSigma[1], 0);
      EXPECT_EQ(site.pathSigma[3], 0);
    }
    return site.sigma;
  };
  EXPECT_EQ(sigmaAfter(true, 5.0), sigmaAfter(true, 0.01));
  EXPECT_GT(sigmaAfter(false, 5.0), sigmaAfter(false, 0.01));
}

}  // namespace
}  // namespace orvanta
