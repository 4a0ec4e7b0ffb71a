// SiteDistribution: the search distribution a site of the shaped strategy
// learns, N(mean, sigma² C), and the published rules that learn it from the
// site's ranked foragers (Hansen and Ostermeier 2001, "Completely
// derandomized self-adaptation in evolution strategies"; Hansen 2016, "The
// CMA Evolution Strategy: A Tutorial", whose default constants are used):
//   - the new mean is the weighted mean of the better half of the foragers,
//     with log-rank weights;
//   - cumulative step-size adaptation: the step size grows when successive
//     mean steps point the same way, shrinks when they cancel;
//   - the covariance learns from the path of mean steps (rank-one update)
//     and from the better half's steps (rank-mu update), so that a site
//     stretches along a narrow rotated valley and follows it; the worse
//     half's steps shrink it where it fails (active adaptation).
// Foragers are drawn as mean + sigma L z, with C = L Lᵀ the triangular
// (Cholesky) factor, and what the rules need in whitened coordinates they
// get by solving with L: Krause, Arbonès and Igel 2016 ("CMA-ES with
// optimal covariance update and storage complexity") show that the factor
// serves in place of the symmetric square root. C is factorised afresh each
// generation, n³ / 6 operations, a small part of what an eigen-decomposition
// costs, so the distribution drawn from is always the one learnt.
// The distribution lives in the box's units: component k of a forager is
// mean_k + sigma scale_k (L z)_k, with scale_k the box's width along k. So C
// starts as the identity and sigma as a fraction of the widths, C keeps
// numbers near 1 however unlike the widths are (a box of widths 1e-3 and
// 1e20 is searched as a cube is), and the rules are invariant under
// rotations of a problem whose box is a cube.
#ifndef ORVANTA_SITE_DISTRIBUTION_HPP
#define ORVANTA_SITE_DISTRIBUTION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <vector>

#include "row_kernels.hpp"

namespace orvanta::detail {

struct SiteDistribution {
  // The strategy's constants for dimension n and lambda foragers a generation.
  void configure(int dimension, int foragers);
  // A fresh distribution at a point: scale the widths, C the identity, the
  // given step size; or, given deviations, C diagonal with their squares
  // (each component's spread relative to sigma scale_k).
  void start(const double* point, const double* widths, double stepSize,
             const double* deviations = nullptr);
  // count foragers for standard normal numbers z, z[k count + f] the k-th of
  // forager f: forager f is mean + sigma scale L z_f, written at points + f n.
  void sample(const double* z, int count, double* points);
  // Learns from the foragers' points, ranked best first.
  void learn(const std::vector<const double*>& ranked);
  // L afresh from C.
  void factorise();
  // The expected length of a standard normal vector of d components.
  static double expectedNorm(int d) {
    const double e = d;
    return std::sqrt(e) * (1 - 1 / (4 * e) + 1 / (21 * e * e));
  }
  // Drops component k's covariances with the others (L is then stale).
  void decorrelate(int k) {
    const auto size = static_cast<std::size_t>(n), at = static_cast<std::size_t>(k);
    for (std::size_t j = 0; j < size; ++j)
      if (j != at) covariance[at * size + j] = covariance[j * size + at] = 0;
  }
  // Solves L W = V in place for m columns, V component-major: row i of V,
  // at v + i m, holds the i-th component of each column.
  void whiten(double* v, int m);

  // The squared ratio of L's largest diagonal element to its smallest: each
  // squared element lies between C's least and greatest eigenvalues, so this
  // never exceeds C's condition number.
  double conditionNumber() const;
  // C's diagonal element k: the variance of component k in units of
  // (sigma scale_k)².
  double variance(int k) const { return covariance[static_cast<std::size_t>(k) * n + k]; }
  // The standard deviation of component k, in the problem's units.
  double spread(int k) const {
    return sigma * scale[static_cast<std::size_t>(k)] * std::sqrt(variance(k));
  }

  int n = 0, lambda = 0, mu = 0;
  std::vector<double> weights;  // lambda of them, summing to weightSum
  double weightSum = 0;
  double muEff = 0, cSigma = 0, dSigma = 0, cC = 0, c1 = 0, cMu = 0, chiN = 0;

  // What is learned, and saved with a run.
  std::vector<double> mean, pathSigma, pathC;
  std::vector<double> covariance;  // C, n × n row-major
  double sigma = 0;
  // The box's widths (1 until start sets them): a function of the box.
  std::vector<double> scale;
  long generations = 0;
  // L, n × n row-major, zero above the diagonal: a function of C alone.
  std::vector<double> factor;

  // The components the step-size path leaves out (empty: none), as the
  // strategy marks them before each learn; their path stays 0.
  std::vector<char> outOfPath;

  // Scratch, reused.
  std::vector<double> step, previousMean, work, rankWeights, solved, lengths;
  std::vector<double> steps, coefficients, products;

 private:
  // The bodies of the linear algebra above, each compiled for the baseline
  // and, where there are two, for wide vectors.
  ORVANTA_DETAIL_BODY void sampleBody(const double* z, int count, double* points);
  ORVANTA_DETAIL_BODY void learnBody(const std::vector<const double*>& ranked);
  ORVANTA_DETAIL_BODY void factoriseBody();
  ORVANTA_DETAIL_BODY void whitenBody(double* v, int m);
#if ORVANTA_DETAIL_WIDE
  ORVANTA_DETAIL_WIDE_TARGET void sampleWide(const double* z, int count, double* points) {
    sampleBody(z, count, points);
  }
  ORVANTA_DETAIL_WIDE_TARGET void learnWide(const std::vector<const double*>& ranked) {
    learnBody(ranked);
  }
  ORVANTA_DETAIL_WIDE_TARGET void factoriseWide() { factoriseBody(); }
  ORVANTA_DETAIL_WIDE_TARGET void whitenWide(double* v, int m) { whitenBody(v, m); }
#endif
};

inline void SiteDistribution::sample(const double* z, int count, double* points) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return sampleWide(z, count, points);
#endif
  sampleBody(z, count, points);
}

inline void SiteDistribution::learn(const std::vector<const double*>& ranked) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return learnWide(ranked);
#endif
  learnBody(ranked);
}

inline void SiteDistribution::factorise() {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return factoriseWide();
#endif
  factoriseBody();
}

inline void SiteDistribution::whiten(double* v, int m) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return whitenWide(v, m);
#endif
  whitenBody(v, m);
}

inline void SiteDistribution::configure(int dimension, int foragers) {
  n = dimension;
  lambda = foragers;
  mu = lambda / 2;
  const double d = n;
  // Log-rank weights for every forager: positive for the better half, which
  // makes the mean; negative for the rest, which the covariance unlearns
  // (active covariance adaptation, Jastrebski and Arnold 2006, with the
  // tutorial's weights and bounds).
  weights.resize(static_cast<std::size_t>(lambda));
  double positive = 0, positiveSquares = 0, negative = 0, negativeSquares = 0;
  for (int i = 0; i < lambda; ++i) {
    weights[i] = std::log((lambda + 1) / 2.0) - std::log(i + 1.0);
    (i < mu ? positive : negative) += weights[i];
    (i < mu ? positiveSquares : negativeSquares) += weights[i] * weights[i];
  }
  muEff = positive * positive / positiveSquares;
  const double muEffNegative = negativeSquares > 0 ? negative * negative / negativeSquares : 0;
  cSigma = (muEff + 2) / (d + muEff + 5);
  dSigma = 1 + 2 * std::max(0.0, std::sqrt((muEff - 1) / (d + 1)) - 1) + cSigma;
  cC = (4 + muEff / d) / (d + 4 + 2 * muEff / d);
  c1 = 2 / ((d + 1.3) * (d + 1.3) + muEff);
  cMu = std::min(1 - c1, 2 * (0.25 + muEff + 1 / muEff - 2) / ((d + 2) * (d + 2) + muEff));
  const double negativeScale =
      std::min({1 + c1 / cMu, 1 + 2 * muEffNegative / (muEff + 2), (1 - c1 - cMu) / (d * cMu)});
  weightSum = 0;
  for (int i = 0; i < lambda; ++i) {
    weights[i] = i < mu ? weights[i] / positive : negativeScale * weights[i] / -negative;
    weightSum += weights[i];
  }
  chiN = expectedNorm(n);
  const auto size = static_cast<std::size_t>(n);
  const auto foragerCount = static_cast<std::size_t>(lambda);
  const auto worse = static_cast<std::size_t>(lambda - mu);
  mean.resize(size);
  pathSigma.resize(size);
  pathC.resize(size);
  covariance.resize(size * size);
  factor.resize(size * size);
  scale.resize(size, 1.0);
  step.resize(size);
  previousMean.resize(size);
  work.resize(size * size);
  rankWeights.resize(foragerCount);
  solved.resize(size * (1 + worse));
  lengths.resize(worse);
  steps.resize(size * foragerCount);
  coefficients.resize(size);
  products.resize(size * foragerCount);
}

inline void SiteDistribution::start(const double* point, const double* widths, double stepSize,
                                    const double* deviations) {
  std::copy(point, point + n, mean.begin());
  std::fill(pathSigma.begin(), pathSigma.end(), 0.0);
  std::fill(pathC.begin(), pathC.end(), 0.0);
  std::copy(widths, widths + n, scale.begin());
  std::fill(covariance.begin(), covariance.end(), 0.0);
  for (int k = 0; k < n; ++k)
    covariance[static_cast<std::size_t>(k) * n + k] =
        deviations ? deviations[k] * deviations[k] : 1.0;
  factorise();
  sigma = stepSize;
  generations = 0;
}

ORVANTA_DETAIL_BODY void SiteDistribution::sampleBody(const double* z, int count, double* points) {
  // L Z for all the foragers at once, component by component: row i of the
  // product is the sum of L's row i times the rows of Z, in the order of
  // the axes, along the foragers' contiguous numbers.
  // Then mean + sigma scale times it, along the row, and the rows turned into
  // the foragers' points.
  const auto stride = static_cast<std::size_t>(count);
  for (int i = 0; i < n; ++i) {
    double* __restrict row = products.data() + i * stride;
    const double* l = factor.data() + static_cast<std::size_t>(i) * n;
    startScaled(row, z, l[0], count);
    addCombination(row, z + stride, stride, l + 1, i, count);
    const double centre = mean[i], width = sigma * scale[i];
    for (int f = 0; f < count; ++f) row[f] = centre + width * row[f];
  }
  for (int f = 0; f < count; ++f) {
    double* __restrict point = points + static_cast<std::size_t>(f) * n;
    for (int i = 0; i < n; ++i) point[i] = products[i * stride + f];
  }
}

ORVANTA_DETAIL_BODY void SiteDistribution::whitenBody(double* v, int m) {
  // Forward substitution, a row at a time: row i less L's row i times the
  // rows already solved, then divided by L's diagonal element.
  const auto stride = static_cast<std::size_t>(m);
  for (int i = 0; i < n; ++i) {
    const double* l = factor.data() + static_cast<std::size_t>(i) * n;
    for (int k = 0; k < i; ++k) coefficients[k] = -l[k];
    double* row = v + i * stride;
    addCombination(row, v, stride, coefficients.data(), i, m);
    for (int r = 0; r < m; ++r) row[r] /= l[i];
  }
}

ORVANTA_DETAIL_BODY void SiteDistribution::learnBody(const std::vector<const double*>& ranked) {
  std::copy(mean.begin(), mean.end(), previousMean.begin());
  // Each forager's step from the old mean in the box's units, component-
  // major: row k holds the k-th component of every forager's step, the best
  // forager's first.
  const auto size = static_cast<std::size_t>(n);
  const auto foragers = static_cast<std::size_t>(lambda);
  const double* __restrict origin = previousMean.data();
  for (int k = 0; k < n; ++k) {
    double* __restrict row = steps.data() + k * foragers;
    const double centre = origin[k], width = scale[k];
    for (int r = 0; r < lambda; ++r) row[r] = (ranked[r][k] - centre) / width;
  }
  // The mean step, in units of sigma.
  for (int k = 0; k < n; ++k) {
    const double* row = steps.data() + k * foragers;
    double sum = 0;
    for (int r = 0; r < mu; ++r) sum += row[r] * weights[r];
    mean[k] = previousMean[k] + scale[k] * sum;
    step[k] = sum / sigma;
  }
  // The mean step and the worse half's steps whitened, C^(-1/2) y taken as
  // L^(-1) y, all in one solve: column 0 the mean step, column 1 + r the
  // step of the r-th worse forager in units of sigma.
  const auto worse = static_cast<std::size_t>(lambda - mu);
  const std::size_t columns = 1 + worse;
  for (int i = 0; i < n; ++i) {
    double* row = solved.data() + i * columns;
    const double* worseSteps = steps.data() + i * foragers + mu;
    row[0] = step[i];
    for (std::size_t r = 0; r < worse; ++r) row[1 + r] = worseSteps[r] / sigma;
  }
  whitenBody(solved.data(), static_cast<int>(columns));
  const double sigmaRate = std::sqrt(cSigma * (2 - cSigma) * muEff);
  double pathLength = 0;
  int counted = 0;
  for (int k = 0; k < n; ++k) {
    if (!outOfPath.empty() && outOfPath[k]) {
      pathSigma[k] = 0;
      continue;
    }
    pathSigma[k] = (1 - cSigma) * pathSigma[k] + sigmaRate * solved[k * columns];
    pathLength += pathSigma[k] * pathSigma[k];
    ++counted;
  }
  pathLength = std::sqrt(pathLength);
  // The length a path of that many components has when selection is blind.
  const double expected = counted == n ? chiN : expectedNorm(counted);
  ++generations;
  // Heaviside: the rank-one path stalls while the step size is still growing.
  const double unbiased =
      std::sqrt(1 - std::pow(1 - cSigma, 2.0 * static_cast<double>(generations)));
  const bool stalls = pathLength / unbiased / expected >= 1.4 + 2 / (n + 1.0);
  const double pathRate = stalls ? 0 : std::sqrt(cC * (2 - cC) * muEff);
  for (int k = 0; k < n; ++k) pathC[k] = (1 - cC) * pathC[k] + pathRate * step[k];
  // A worse forager's weight is scaled by n / |C^(-1/2) y|², so that however
  // far it fell it cannot push C out of positive definiteness.
  std::fill(lengths.begin(), lengths.end(), 0.0);
  for (int i = 0; i < n; ++i) {
    const double* row = solved.data() + i * columns + 1;
    for (std::size_t r = 0; r < worse; ++r) lengths[r] += row[r] * row[r];
  }
  for (int r = 0; r < lambda; ++r) {
    rankWeights[r] = weights[r];
    if (weights[r] >= 0) continue;
    const double length = lengths[static_cast<std::size_t>(r - mu)];
    rankWeights[r] *= length > 0 ? n / length : 0;
  }
  // The rank-mu sum into the lower triangle: element (i, j) the dot
  // product of the weighted row i of the steps with row j.
  for (int i = 0; i < n; ++i) {
    double* __restrict weighted = products.data() + i * foragers;
    const double* __restrict row = steps.data() + i * foragers;
    for (int r = 0; r < lambda; ++r) weighted[r] = rankWeights[r] * row[r];
    for (int j = 0; j <= i; ++j)
      work[i * size + j] = dot(weighted, steps.data() + j * foragers, lambda);
  }
  const double kept = 1 - c1 - cMu * weightSum + (stalls ? c1 * cC * (2 - cC) : 0);
  const double inverseSquare = 1 / (sigma * sigma);
  for (int i = 0; i < n; ++i) {
    double* c = covariance.data() + i * size;
    const double* rankMu = work.data() + i * size;
    const double pathI = c1 * pathC[i];
    for (int j = 0; j <= i; ++j)
      c[j] = kept * c[j] + pathI * pathC[j] + cMu * rankMu[j] * inverseSquare;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) covariance[j * size + i] = covariance[i * size + j];
  sigma *= std::exp(std::min(1.0, (cSigma / dSigma) * (pathLength / expected - 1)));
  factoriseBody();
}

ORVANTA_DETAIL_BODY void SiteDistribution::factoriseBody() {
  // Element (i, j) of L, i >= j, is C's less L(i, k) L(j, k) for k = 0, 1,
  // ..., j - 1, one after the other, then divided by L(j, j), the root of
  // the diagonal element so made. Rounding may leave a pivot of a nearly
  // singular C at or below 0: it is raised to a tiny fraction of C's
  // largest variance. Small factors are made row by row in place, where
  // each element's sum is a short scalar loop; larger ones by outer
  // products on columns, along contiguous memory that wide vectors serve.
  // Each element goes through the same operations either way.
  double largest = 0;
  for (int k = 0; k < n; ++k) largest = std::max(largest, variance(k));
  const double lowest = std::max(largest * 1e-20, std::numeric_limits<double>::min());
  const auto size = static_cast<std::size_t>(n);
  if (n <= 16) {
    for (int j = 0; j < n; ++j) {
      double* lj = factor.data() + j * size;
      double root = 0;
      for (int i = j; i < n; ++i) {
        double* li = factor.data() + i * size;
        double sum = covariance[i * size + j];
        for (int k = 0; k < j; ++k) sum -= li[k] * lj[k];
        if (i == j) {
          root = std::sqrt(sum > lowest ? sum : lowest);
          lj[j] = root;
        } else {
          li[j] = sum / root;
        }
      }
      std::fill(lj + j + 1, lj + n, 0.0);
    }
    return;
  }
  // Work's row k holds column k of C (C is symmetric) and becomes column k
  // of L, each later column less L's column k times its element.
  std::copy(covariance.begin(), covariance.end(), work.begin());
  for (int k = 0; k < n; ++k) {
    double* column = work.data() + k * size;
    const double root = std::sqrt(column[k] > lowest ? column[k] : lowest);
    column[k] = root;
    for (int i = k + 1; i < n; ++i) column[i] /= root;
    for (int j = k + 1; j < n; ++j)
      addScaled(work.data() + j * size + j, column + j, -column[j], n - j);
  }
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) factor[i * size + k] = k <= i ? work[k * size + i] : 0.0;
}

inline double SiteDistribution::conditionNumber() const {
  double low = factor[0], high = factor[0];
  for (int k = 1; k < n; ++k) {
    low = std::min(low, factor[static_cast<std::size_t>(k) * n + k]);
    high = std::max(high, factor[static_cast<std::size_t>(k) * n + k]);
  }
  return (high / low) * (high / low);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
