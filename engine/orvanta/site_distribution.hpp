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
// C = B diag(scale²) Bᵀ is decomposed only every few generations, as the
// tutorial allows, so that sampling costs O(n²) a forager. Everything is in
// the problem's own coordinates: the initial C is diag(width²) and sigma a
// fraction of the widths, so the rules are invariant under rotations of a
// problem whose box is a cube.
#ifndef ORVANTA_SITE_DISTRIBUTION_HPP
#define ORVANTA_SITE_DISTRIBUTION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"
#include "symmetric_eigen.hpp"

namespace orvanta::detail {

struct SiteDistribution {
  // The strategy's constants for dimension n and lambda foragers a generation.
  void configure(int dimension, int foragers);
  // A fresh distribution at a point: C = diag(width²), the given step size.
  void start(const double* point, const double* widths, double stepSize);
  // The forager for standard normal z: mean + sigma B diag(scale) z.
  void sample(const double* z, double* point);
  // Learns from the foragers' points, ranked best first.
  void learn(const std::vector<const double*>& ranked);
  // C decomposed afresh when enough generations have passed.
  void decomposeWhenDue();
  void decompose();
  double whitenedLength(const double* v, double* out);

  double conditionNumber() const;

  int n = 0, lambda = 0, mu = 0;
  std::vector<double> weights;  // lambda of them, summing to weightSum
  double weightSum = 0;
  double muEff = 0, cSigma = 0, dSigma = 0, cC = 0, c1 = 0, cMu = 0, chiN = 0;
  int decompositionGap = 1;

  // What is learned, and saved with a run.
  std::vector<double> mean, pathSigma, pathC;
  // C, n × n row-major; its unit eigenvectors, row k the axis of scales[k];
  // the square roots of its eigenvalues.
  std::vector<double> covariance, basis, scales;
  double sigma = 0;
  long generations = 0, decomposedAt = 0;

  // Scratch, reused.
  std::vector<double> step, whitened, previousMean, work, rankWeights, deviations, scaled;
  std::vector<double> steps, coefficients, projected, lengths, eigenScratch;
};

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
  chiN = std::sqrt(d) * (1 - 1 / (4 * d) + 1 / (21 * d * d));
  // The tutorial's lazy decomposition: every 1 / (10 n (c1 + cMu)) generations.
  decompositionGap = std::max(1, static_cast<int>(1 / (10 * d * (c1 + cMu))));
  const auto size = static_cast<std::size_t>(n);
  mean.resize(size);
  pathSigma.resize(size);
  pathC.resize(size);
  covariance.resize(size * size);
  basis.resize(size * size);
  scales.resize(size);
  step.resize(size);
  whitened.resize(size);
  previousMean.resize(size);
  work.resize(size * size);
  rankWeights.resize(static_cast<std::size_t>(lambda));
  deviations.resize(size * static_cast<std::size_t>(lambda - mu));
  projected.resize(static_cast<std::size_t>(lambda - mu));
  lengths.resize(static_cast<std::size_t>(lambda - mu));
  eigenScratch.resize(5 * size);
  scaled.resize(size);
  steps.resize(size * static_cast<std::size_t>(lambda));
  coefficients.resize(std::max(size, static_cast<std::size_t>(lambda)));
}

inline void SiteDistribution::start(const double* point, const double* widths, double stepSize) {
  std::copy(point, point + n, mean.begin());
  std::fill(pathSigma.begin(), pathSigma.end(), 0.0);
  std::fill(pathC.begin(), pathC.end(), 0.0);
  std::fill(covariance.begin(), covariance.end(), 0.0);
  std::fill(basis.begin(), basis.end(), 0.0);
  for (int k = 0; k < n; ++k) {
    covariance[static_cast<std::size_t>(k) * n + k] = widths[k] * widths[k];
    basis[static_cast<std::size_t>(k) * n + k] = 1;
    scales[k] = widths[k];
  }
  sigma = stepSize;
  generations = 0;
  decomposedAt = 0;
}

inline void SiteDistribution::sample(const double* z, double* point) {
  // Column by column, each component's sum in the order of the axes.
  double* __restrict along = coefficients.data();
  double* __restrict sum = scaled.data();
  for (int k = 0; k < n; ++k) {
    along[k] = scales[k] * z[k];
    sum[k] = 0;
  }
  addCombination(sum, basis.data(), static_cast<std::size_t>(n), along, n, n);
  const double* __restrict centre = mean.data();
  for (int i = 0; i < n; ++i) point[i] = centre[i] + sigma * sum[i];
}

// The squared length of C^(-1/2) v = B diag(1 / scale) Bᵀ v, which is also
// |diag(1 / scale) Bᵀ v|²; with out, C^(-1/2) v itself.
inline double SiteDistribution::whitenedLength(const double* v, double* out) {
  double length = 0;
  for (int k = 0; k < n; ++k) {
    const double* axis = basis.data() + static_cast<std::size_t>(k) * n;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += axis[i] * v[i];
    work[k] = sum / scales[k];
    length += work[k] * work[k];
  }
  if (out != nullptr) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    for (int k = 0; k < n; ++k) {
      const double* axis = basis.data() + static_cast<std::size_t>(k) * n;
      for (int i = 0; i < n; ++i) out[i] += axis[i] * work[k];
    }
  }
  return length;
}

inline void SiteDistribution::learn(const std::vector<const double*>& ranked) {
  std::copy(mean.begin(), mean.end(), previousMean.begin());
  // Each forager's step from the old mean.
  const auto size = static_cast<std::size_t>(n);
  const double* __restrict origin = previousMean.data();
  for (int r = 0; r < lambda; ++r) {
    double* __restrict y = steps.data() + r * size;
    const double* __restrict x = ranked[r];
    for (int k = 0; k < n; ++k) y[k] = x[k] - origin[k];
  }
  // The mean step, in units of sigma.
  std::fill(step.begin(), step.end(), 0.0);
  addCombination(step.data(), steps.data(), size, weights.data(), mu, n);
  for (int k = 0; k < n; ++k) {
    mean[k] = previousMean[k] + step[k];
    step[k] /= sigma;
  }
  whitenedLength(step.data(), whitened.data());
  const double sigmaRate = std::sqrt(cSigma * (2 - cSigma) * muEff);
  double pathLength = 0;
  for (int k = 0; k < n; ++k) {
    pathSigma[k] = (1 - cSigma) * pathSigma[k] + sigmaRate * whitened[k];
    pathLength += pathSigma[k] * pathSigma[k];
  }
  pathLength = std::sqrt(pathLength);
  ++generations;
  // Heaviside: the rank-one path stalls while the step size is still growing.
  const double unbiased =
      std::sqrt(1 - std::pow(1 - cSigma, 2.0 * static_cast<double>(generations)));
  const bool stalls = pathLength / unbiased / chiN >= 1.4 + 2 / (n + 1.0);
  const double pathRate = stalls ? 0 : std::sqrt(cC * (2 - cC) * muEff);
  for (int k = 0; k < n; ++k) pathC[k] = (1 - cC) * pathC[k] + pathRate * step[k];
  // A worse forager's weight is scaled by n / |C^(-1/2) y|², so that however
  // far it fell it cannot push C out of positive definiteness. Bᵀ y for all
  // of the worse half at once, component-major so that each axis's
  // projections run along contiguous memory.
  const auto worse = static_cast<std::size_t>(lambda - mu);
  for (int i = 0; i < n; ++i)
    for (std::size_t r = 0; r < worse; ++r)
      deviations[i * worse + r] = steps[(mu + r) * size + i] / sigma;
  std::fill(lengths.begin(), lengths.end(), 0.0);
  for (int k = 0; k < n; ++k) {
    const double* axis = basis.data() + static_cast<std::size_t>(k) * n;
    std::fill(projected.begin(), projected.end(), 0.0);
    addCombination(projected.data(), deviations.data(), worse, axis, n, static_cast<int>(worse));
    for (std::size_t r = 0; r < worse; ++r) {
      const double w = projected[r] / scales[k];
      lengths[r] += w * w;
    }
  }
  for (int r = 0; r < lambda; ++r) {
    rankWeights[r] = weights[r];
    if (weights[r] >= 0) continue;
    const double length = lengths[static_cast<std::size_t>(r - mu)];
    rankWeights[r] *= length > 0 ? n / length : 0;
  }
  // The rank-mu sum into the lower triangle, row by row, each element's sum
  // in the foragers' order.
  std::fill(work.begin(), work.end(), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < lambda; ++r) coefficients[r] = rankWeights[r] * steps[r * size + i];
    addCombination(work.data() + i * size, steps.data(), size, coefficients.data(), lambda, i + 1);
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
  sigma *= std::exp(std::min(1.0, (cSigma / dSigma) * (pathLength / chiN - 1)));
  decomposeWhenDue();
}

inline void SiteDistribution::decomposeWhenDue() {
  if (generations - decomposedAt >= decompositionGap) decompose();
}

inline void SiteDistribution::decompose() {
  std::copy(covariance.begin(), covariance.end(), work.begin());
  symmetricEigen(work, n, scales.data(), basis.data(), eigenScratch);
  // Rounding may leave an eigenvalue of a nearly singular C at or below 0.
  const double largest = *std::max_element(scales.begin(), scales.end());
  for (double& s : scales) s = std::sqrt(std::max(s, largest * 1e-20));
  decomposedAt = generations;
}

inline double SiteDistribution::conditionNumber() const {
  const auto [low, high] = std::minmax_element(scales.begin(), scales.end());
  return (*high / *low) * (*high / *low);
}

}  // namespace orvanta::detail

#include "detail/exact_arithmetic_end.hpp"

#endif
