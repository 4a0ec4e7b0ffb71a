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
// C itself is never formed. The site keeps its triangular (Cholesky) factor
// L, C = L Lᵀ: foragers are drawn as mean + sigma L z, what the rules need in
// whitened coordinates they get by solving with L, and the update of C is
// made on L as one rank-one update per term, each O(n²), after Krause,
// Arbonès and Igel 2016 ("CMA-ES with optimal covariance update and storage
// complexity"), who show that the factor serves in place of the symmetric
// square root. A generation so costs O(lambda n²) and one n × n matrix, where
// factorising C afresh cost n³ / 6 and two more matrices.
// The distribution lives in the box's units: component k of a forager is
// mean_k + sigma scale_k (L z)_k, with scale_k the box's width along k. So C
// starts as the identity and sigma as a fraction of the widths, C keeps
// numbers near 1 however unlike the widths are (a box of widths 1e-3 and
// 1e20 is searched as a cube is), and the rules are invariant under
// rotations of a problem whose box is a cube.
// The diagonal model (Ros and Hansen 2008, "A simple modification in CMA-ES
// achieving linear time and space complexity") learns C's diagonal only:
// L is diagonal, kept as its n values, the same rules update each variance
// from its own components of the path and the steps, with c1 and cMu
// multiplied by (n + 2) / 3 since there are n numbers to learn rather than
// n²; a forager then costs O(n) and a generation O(lambda n).
#ifndef ORVANTA_SITE_DISTRIBUTION_HPP
#define ORVANTA_SITE_DISTRIBUTION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <vector>

#include "box_clipping.hpp"
#include "row_kernels.hpp"

namespace orvanta::detail {

struct SiteDistribution {
  // The strategy's constants for dimension n and lambda foragers a
  // generation, for a full C or a diagonal one.
  void configure(int dimension, int foragers, bool diagonalModel = false);
  // A fresh distribution at a point: scale the widths, C the identity, the
  // given step size; or, given deviations, C diagonal with their squares
  // (each component's spread relative to sigma scale_k).
  void start(const double* point, const double* widths, double stepSize,
             const double* deviations = nullptr);
  // count foragers for standard normal numbers z, z[f n + k] the k-th of
  // forager f: forager f is mean + sigma scale L z_f, written at points + f n.
  void sample(const double* z, int count, double* points);
  // sample, and each forager clipped to the box [lower, upper] into clipped
  // (as clipToBox does it): the diagonal model in the same pass.
  void sampleClipped(const double* z, int count, double* points, double* clipped,
                     const double* lower, const double* upper);
  // Learns from the foragers' points, ranked best first; given the standard
  // normal numbers each was drawn with (sample's z_f, ranked alike), it
  // takes them for the whitened steps, which they are, rather than solving
  // for them. A diagonal site given the normals needs no points (ranked may
  // be empty): it makes each again from its normals, as sample made it.
  void learn(const std::vector<const double*>& ranked,
             const std::vector<const double*>& normals = {});
  // The expected length of a standard normal vector of d components.
  static double expectedNorm(int d) {
    const double e = d;
    return std::sqrt(e) * (1 - 1 / (4 * e) + 1 / (21 * e * e));
  }
  // C = L Lᵀ, n × n row-major, into c.
  void covarianceInto(std::vector<double>& c) const;
  // L, and the variances, of C given n × n row-major (its lower triangle is
  // read).
  void setCovariance(const double* c);
  // C becomes D C D, D the identity but for factor at k: component k's
  // units change, as its scale's do the other way (L's row k scales).
  void scaleComponent(int k, double factor);
  // Drops the marked components' covariances with the others: C is formed,
  // changed and factorised again, n³ / 3 operations, which only runs with
  // integer components pay.
  void decorrelate(const std::vector<char>& marked);
  // Solves L W = V in place for m vectors of n, vector c at v + c n.
  void whiten(double* v, int m);

  // The squared ratio of L's largest diagonal element to its smallest: each
  // squared element lies between C's least and greatest eigenvalues, so this
  // never exceeds C's condition number.
  double conditionNumber() const;
  // C's diagonal element k: the variance of component k in units of
  // (sigma scale_k)².
  double variance(int k) const { return variances[static_cast<std::size_t>(k)]; }
  // The standard deviation of component k, in the problem's units.
  double spread(int k) const {
    return sigma * scale[static_cast<std::size_t>(k)] * std::sqrt(variance(k));
  }
  // L's element (i, j), i >= j.
  double factorAt(int i, int j) const {
    if (diagonal) return i == j ? factor[static_cast<std::size_t>(i)] : 0.0;
    return factor[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) +
                  static_cast<std::size_t>(i)];
  }

  int n = 0, lambda = 0, mu = 0;
  // Whether C is diagonal: then factor holds L's diagonal only.
  bool diagonal = false;
  std::vector<double> weights;  // lambda of them, summing to weightSum
  double weightSum = 0;
  double muEff = 0, cSigma = 0, dSigma = 0, cC = 0, c1 = 0, cMu = 0, chiN = 0;

  // What is learned, and saved with a run.
  std::vector<double> mean, pathSigma, pathC;
  // L, column by column: element (i, j), i >= j, at j n + i; zero above the
  // diagonal, so that a column is a contiguous vector of n. Diagonal: L(i,
  // i) at i.
  std::vector<double> factor;
  double sigma = 0;
  // The box's widths (1 until start sets them): a function of the box.
  std::vector<double> scale;
  long generations = 0;
  // C's diagonal: a function of L, made again whenever L changes.
  std::vector<double> variances;

  // The components the step-size path leaves out (empty: none), as the
  // strategy marks them before each learn; their path stays 0.
  std::vector<char> outOfPath;

  // Scratch, reused.
  std::vector<double> step, previousMean, rankWeights, solved, lengths, steps, directions, dense,
      signedDirections;
  // Whether each of the directions is a downdate.
  std::vector<char> down;
  // The rotations' terms: vector t is termScales[t] times the n numbers at
  // termVectors[t]; and L's column k is columnScales[k] times what factor
  // holds while they rotate it.
  std::vector<double*> termVectors;
  std::vector<double> termScales, columnScales;
  // The diagonal update's block of components, and one forager's point over
  // it, made again from its normals.
  static constexpr int diagonalBlock = 512;
  std::vector<double> blockRow;

  // Makes the variances again, after L was written.
  void refreshVariances();
  // The dimension from which learn updates L by rotations. Below it, C
  // itself is made, updated and factorised again, n³ / 3 operations, which
  // there cost less than the rotations' scalar work of a square root and
  // four divisions per column and term (measured whole-process, the two
  // cross between 11 and 12 components).
  static constexpr int rotatedFrom = 12;

 private:
  // The bodies of the linear algebra above, each compiled for the baseline
  // and, where there are two, for wide vectors.
  ORVANTA_DETAIL_BODY void sampleBody(const double* z, int count, double* points);
  ORVANTA_DETAIL_BODY void sampleDiagonalBody(const double* z, int count, double* points,
                                              double* clipped, const double* lower,
                                              const double* upper);
  ORVANTA_DETAIL_BODY void learnBody(const std::vector<const double*>& ranked,
                                     const std::vector<const double*>& normals);
  ORVANTA_DETAIL_BODY void whitenBody(double* v, int m);
  ORVANTA_DETAIL_BODY void rotateBody(int count);
  ORVANTA_DETAIL_BODY void scaleColumns();
  ORVANTA_DETAIL_BODY void updateDensely(int count);
  // A diagonal site's forager drawn with normal number z, component i, from
  // the centre given (the mean it was drawn at): every pass that makes or
  // remakes one computes it here, so that all give the same bits.
  ORVANTA_DETAIL_BODY double diagonalPoint(const double* centre, int i, double z) const {
    return centre[i] + sigma * scale[i] * (factor[i] * z);
  }
  ORVANTA_DETAIL_BODY void updateFull(double kept);
  ORVANTA_DETAIL_BODY void updateDiagonal(const std::vector<const double*>& ranked,
                                          const std::vector<const double*>& normals, double kept);
#if ORVANTA_DETAIL_WIDE
  ORVANTA_DETAIL_WIDE_TARGET void sampleWide(const double* z, int count, double* points) {
    sampleBody(z, count, points);
  }
  ORVANTA_DETAIL_WIDE_TARGET void sampleDiagonalWide(const double* z, int count, double* points,
                                                     double* clipped, const double* lower,
                                                     const double* upper) {
    sampleDiagonalBody(z, count, points, clipped, lower, upper);
  }
  ORVANTA_DETAIL_WIDE_TARGET void learnWide(const std::vector<const double*>& ranked,
                                            const std::vector<const double*>& normals) {
    learnBody(ranked, normals);
  }
  ORVANTA_DETAIL_WIDE_TARGET void whitenWide(double* v, int m) { whitenBody(v, m); }
#endif
};

inline void SiteDistribution::sample(const double* z, int count, double* points) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return sampleWide(z, count, points);
#endif
  sampleBody(z, count, points);
}

inline void SiteDistribution::sampleClipped(const double* z, int count, double* points,
                                            double* clipped, const double* lower,
                                            const double* upper) {
  if (!diagonal) {
    sample(z, count, points);
    return clipToBox(points, clipped, lower, upper, n, count);
  }
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return sampleDiagonalWide(z, count, points, clipped, lower, upper);
#endif
  sampleDiagonalBody(z, count, points, clipped, lower, upper);
}

inline void SiteDistribution::learn(const std::vector<const double*>& ranked,
                                    const std::vector<const double*>& normals) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return learnWide(ranked, normals);
#endif
  learnBody(ranked, normals);
}

inline void SiteDistribution::whiten(double* v, int m) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return whitenWide(v, m);
#endif
  whitenBody(v, m);
}

inline void SiteDistribution::configure(int dimension, int foragers, bool diagonalModel) {
  n = dimension;
  diagonal = diagonalModel;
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
  const double rankMu = 2 * (0.25 + muEff + 1 / muEff - 2) / ((d + 2) * (d + 2) + muEff);
  // The diagonal model learns n numbers where the full learns n (n + 1) / 2,
  // and so learns each faster, within the same bounds.
  const double faster = diagonal ? (d + 2) / 3 : 1;
  c1 = std::min(1.0, c1 * faster);
  cMu = std::min(1 - c1, rankMu * faster);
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
  factor.resize((diagonal ? size : size * size) + 4);  // four past the end, which sampling reads
  variances.resize(size);
  scale.resize(size, 1.0);
  step.resize(size);
  previousMean.resize(size);
  // Below rotatedFrom, every term's vector; from it, the path's alone, the
  // foragers' steps being rotated where they are.
  directions.resize(diagonal ? 0 : size * (n < rotatedFrom ? foragerCount + 1 : 1));
  signedDirections.resize(diagonal || n >= rotatedFrom ? 0 : size * (foragerCount + 1));
  down.resize(foragerCount + 1);
  termVectors.resize(foragerCount + 1);
  termScales.resize(foragerCount + 1);
  columnScales.resize(diagonal ? 0 : size);
  rankWeights.resize(foragerCount);
  // The diagonal model makes the steps, and whitens the worse half's, only
  // for points given without their normals (learn sizes them then).
  solved.resize(size * (diagonal ? 1 : 1 + worse));
  lengths.resize(worse);
  steps.resize(diagonal ? 0 : size * foragerCount);
  blockRow.resize(diagonal ? diagonalBlock : 0);
}

inline void SiteDistribution::start(const double* point, const double* widths, double stepSize,
                                    const double* deviations) {
  std::copy(point, point + n, mean.begin());
  std::fill(pathSigma.begin(), pathSigma.end(), 0.0);
  std::fill(pathC.begin(), pathC.end(), 0.0);
  std::copy(widths, widths + n, scale.begin());
  std::fill(factor.begin(), factor.end(), 0.0);
  const std::size_t stride = diagonal ? 1 : static_cast<std::size_t>(n) + 1;
  for (int k = 0; k < n; ++k) factor[k * stride] = deviations ? deviations[k] : 1.0;
  refreshVariances();
  sigma = stepSize;
  generations = 0;
}

inline void SiteDistribution::refreshVariances() {
  // Row i of L squared, summed along the columns in their order.
  const auto size = static_cast<std::size_t>(n);
  if (diagonal) {
    for (std::size_t i = 0; i < size; ++i) variances[i] = factor[i] * factor[i];
    return;
  }
  std::fill(variances.begin(), variances.end(), 0.0);
  for (std::size_t j = 0; j < size; ++j) {
    const double* column = factor.data() + j * size;
    for (std::size_t i = j; i < size; ++i) variances[i] += column[i] * column[i];
  }
}

// Forager f's points at rows [i, i + rows) of a block of four, rows <= 4,
// from its sums there: mean + sigma scale (L z_f).
ORVANTA_DETAIL_BODY void storePoints(double* __restrict point, const Lanes& sums, int rows,
                                     const double* __restrict mean, const double* __restrict scale,
                                     double sigma) {
  if (rows < 4) {
    for (int r = 0; r < rows; ++r) point[r] = mean[r] + sigma * scale[r] * sums[r];
    return;
  }
  Lanes centre{}, widths{}, by{};
  loadLanes(centre, mean);
  loadLanes(widths, scale);
  splat(by, sigma);
  storeLanes(point, centre + by * widths * sums);
}

// Component i of mean + sigma scale (L z_f) for up to four foragers f at a
// time: row i's sum takes L(i, j) z_j for j = 0, 1, ... up to the last row
// of its block of four (the zeros above L's diagonal included), in order,
// the sum starting from 0. Along a column j of L, the rows' elements are
// loaded once and each taken times z_f[j] into that forager's sums, eight
// rows at a time (two blocks, the lower one going on alone over the upper
// one's last four columns), then four. The last block runs past L's last
// row, into the next column's top (zeros, or the factor's padding), and
// only its rows within L are kept.
template <int foragers>
ORVANTA_DETAIL_BODY void productOfFactor(const double* __restrict l, std::size_t size,
                                         const double* __restrict z, double* __restrict points,
                                         const double* __restrict mean,
                                         const double* __restrict scale, double sigma) {
  const int n = static_cast<int>(size);
  Lanes top{}, bottom{}, times{};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes upper[foragers] = {}, lower[foragers] = {};
    int j = 0;
    for (; j < i + 4; ++j) {
      loadLanes(top, l + static_cast<std::size_t>(j) * size + i);
      loadLanes(bottom, l + static_cast<std::size_t>(j) * size + i + 4);
      for (int f = 0; f < foragers; ++f) {
        splat(times, z[f * size + j]);
        upper[f] = upper[f] + top * times;
        lower[f] = lower[f] + bottom * times;
      }
    }
    for (; j < i + 8; ++j) {
      loadLanes(bottom, l + static_cast<std::size_t>(j) * size + i + 4);
      for (int f = 0; f < foragers; ++f) {
        splat(times, z[f * size + j]);
        lower[f] = lower[f] + bottom * times;
      }
    }
    for (int f = 0; f < foragers; ++f) {
      storePoints(points + f * size + i, upper[f], 4, mean + i, scale + i, sigma);
      storePoints(points + f * size + i + 4, lower[f], 4, mean + i + 4, scale + i + 4, sigma);
    }
  }
  for (; i < n; i += 4) {
    Lanes upper[foragers] = {};
    for (int j = 0; j < std::min(i + 4, n); ++j) {
      loadLanes(top, l + static_cast<std::size_t>(j) * size + i);
      for (int f = 0; f < foragers; ++f) {
        splat(times, z[f * size + j]);
        upper[f] = upper[f] + top * times;
      }
    }
    for (int f = 0; f < foragers; ++f)
      storePoints(points + f * size + i, upper[f], std::min(4, n - i), mean + i, scale + i, sigma);
  }
}

// The diagonal model's sample, each forager's point clipped as it is made:
// one pass over the foragers where sample and clipToBox make two.
ORVANTA_DETAIL_BODY void SiteDistribution::sampleDiagonalBody(const double* z, int count,
                                                              double* points, double* clipped,
                                                              const double* lower,
                                                              const double* upper) {
  const auto size = static_cast<std::size_t>(n);
  const double* __restrict centre = mean.data();
  const double* __restrict low = lower;
  const double* __restrict high = upper;
  for (int g = 0; g < count; ++g) {
    const double* __restrict normal = z + g * size;
    double* __restrict point = points + g * size;
    double* __restrict inBox = clipped + g * size;
    for (int i = 0; i < n; ++i) {
      const double x = diagonalPoint(centre, i, normal[i]);
      point[i] = x;
      inBox[i] = std::min(std::max(x, low[i]), high[i]);
    }
  }
}

ORVANTA_DETAIL_BODY void SiteDistribution::sampleBody(const double* z, int count, double* points) {
  // mean + sigma scale (L z_f) for every forager.
  const auto size = static_cast<std::size_t>(n);
  if (diagonal) {
    for (int g = 0; g < count; ++g) {
      const double* __restrict normal = z + g * size;
      double* __restrict point = points + g * size;
      for (int i = 0; i < n; ++i) point[i] = diagonalPoint(mean.data(), i, normal[i]);
    }
    return;
  }
  int f = 0;
  for (; f + 4 <= count; f += 4)
    productOfFactor<4>(factor.data(), size, z + f * size, points + f * size, mean.data(),
                       scale.data(), sigma);
  for (; f < count; ++f)
    productOfFactor<1>(factor.data(), size, z + f * size, points + f * size, mean.data(),
                       scale.data(), sigma);
}

ORVANTA_DETAIL_BODY void SiteDistribution::whitenBody(double* v, int m) {
  // Forward substitution a column of L at a time, for every vector: its
  // component j is divided by L(j, j), and that times L's column j taken
  // from its components below j, four rows at once.
  const auto size = static_cast<std::size_t>(n);
  if (diagonal) {
    for (int c = 0; c < m; ++c)
      for (std::size_t i = 0; i < size; ++i) v[c * size + i] /= factor[i];
    return;
  }
  for (std::size_t j = 0; j < size; ++j) {
    const double* __restrict column = factor.data() + j * size;
    for (int c = 0; c < m; ++c) {
      double* __restrict vector = v + c * size;
      const double solved = vector[j] /= column[j];
      Lanes times{}, element{}, rows{};
      splat(times, solved);
      std::size_t i = j + 1;
      for (; i + 4 <= size; i += 4) {
        loadLanes(element, vector + i);
        loadLanes(rows, column + i);
        storeLanes(vector + i, element - rows * times);
      }
      for (; i < size; ++i) vector[i] = vector[i] - column[i] * solved;
    }
  }
}

// Rows [from, to) of one column of L (see rotateTerms), one row at a time:
// each term's rotation after the other, as the lanes below make them.
template <int terms>
ORVANTA_DETAIL_BODY void rotateRows(double* __restrict column, double* const* x,
                                    const double* alpha, const double* beta, int from, int to) {
  for (int i = from; i < to; ++i) {
    double l = column[i];
    for (int t = 0; t < terms; ++t) {
      double y = x[t][i];
      l = l + alpha[t] * y;
      y = y - beta[t] * l;
      x[t][i] = y;
    }
    column[i] = l;
  }
}

// L becomes the factor of L Lᵀ plus x xᵀ, or less it for a downdate, for up
// to four vectors x in turn, each used up (see rotateBody). L is held as
// L~ diag(d) and vector t as gamma_t x~_t, and each rotation, for column k
// with s = x_k / L(k, k) and c = sqrt(1 ± s²),
//   L(i, k) <- (L(i, k) ± s x_i) / c,  x_i <- c x_i - s L(i, k)',
// is made on the scaled numbers, d_k and gamma_t taking the c's:
//   L~(i, k) <- L~(i, k) + alpha x~_i,  x~_i <- x~_i - beta L~(i, k)',
// one multiply and one add each, where the plain rotation takes three. For
// each column the terms' pivots are found in order, then rows k + 1 on are
// rotated by every term while they are in registers, four rows at a time
// in blocks that end at row n - 1. A first block that reaches above row
// k + 1 meets zeros there, which the rotations leave as they are: L~'s
// above its diagonal, and the vectors' elements for the columns done (each
// set to 0 once its pivot is found; it is used up), and L~(k, k), which is
// set to 0 until the block is done.
template <int terms>
ORVANTA_DETAIL_BODY void rotateTerms(double* __restrict factor, int n, double* const* vectors,
                                     double* gamma, const char* downdate, double* __restrict d) {
  const auto size = static_cast<std::size_t>(n);
  double* x[terms];
  double sign[terms];
  for (int t = 0; t < terms; ++t) {
    x[t] = vectors[t];
    sign[t] = downdate[t] ? -1.0 : 1.0;
  }
  for (int k = 0; k < n; ++k) {
    double* __restrict column = factor + static_cast<std::size_t>(k) * size;
    double scale = d[k], pivot = scale * column[k];
    double alpha[terms], beta[terms];
    for (int t = 0; t < terms; ++t) {
      alpha[t] = 0;
      beta[t] = 0;
      const double xk = gamma[t] * x[t][k];
      x[t][k] = 0;
      if (xk == 0) continue;
      const double s = xk / pivot, squared = 1 + sign[t] * (s * s);
      // Not a pivot of less than a hundredth, nor an overflow (nor NaN).
      if (!(squared >= 1e-4 && squared <= std::numeric_limits<double>::max())) continue;
      const double c = std::sqrt(squared);
      alpha[t] = sign[t] * s * gamma[t] / scale;
      scale /= c;
      gamma[t] *= c;
      beta[t] = s * scale / gamma[t];
      pivot *= c;
    }
    column[k] = 0;
    int i = n - 4 * ((n - k + 2) / 4);  // the first block's top row
    if (i < 0) {
      rotateRows<terms>(column, x, alpha, beta, k + 1, i + 4);
      i += 4;
    }
    // Each coefficient in every lane, as coefficient - 0 (which is the
    // coefficient, -0 too): GCC 12 takes splat's write of an array element
    // for a use of it.
    Lanes a[terms] = {}, b[terms] = {}, l{}, y{};
    for (int t = 0; t < terms; ++t) {
      a[t] = alpha[t] - a[t];
      b[t] = beta[t] - b[t];
    }
    for (; i < n; i += 4) {
      loadLanes(l, column + i);
      for (int t = 0; t < terms; ++t) {
        loadLanes(y, x[t] + i);
        l = l + a[t] * y;
        y = y - b[t] * l;
        storeLanes(x[t] + i, y);
      }
      storeLanes(column + i, l);
    }
    column[k] = pivot / scale;
    d[k] = scale;
  }
}

// L becomes the factor of L Lᵀ plus x xᵀ, or less it for a downdate, for
// each of count vectors x in turn (gamma_t x~_t, x~_t at termVectors[t],
// gamma_t at termScales[t], a downdate when down[t]), and the vectors are
// used up: for each column k of L in turn, a rotation of it with x, plane
// for an update and hyperbolic for a downdate, four terms a pass over L
// (rotateTerms). L is taken as L~ diag(columnScales), and left so.
// A downdate that would leave a column's pivot below a hundredth of what it
// was leaves that column alone instead: L Lᵀ is then the downdated matrix
// plus a positive semi-definite remainder, so L stays the factor of a
// positive definite C whatever rounding does. (The active weights are
// bounded so that C stays positive definite in exact arithmetic, and a
// downdate never comes near this in practice.) A column whose rotation
// would overflow is left alone too, and so is one where x_k is 0, for which
// the rotation is the identity.
ORVANTA_DETAIL_BODY void SiteDistribution::rotateBody(int count) {
  double* const* x = termVectors.data();
  double* gamma = termScales.data();
  const char* downdate = down.data();
  double* d = columnScales.data();
  int t = 0;
  for (; t + 4 <= count; t += 4)
    rotateTerms<4>(factor.data(), n, x + t, gamma + t, downdate + t, d);
  if (count - t == 3) rotateTerms<3>(factor.data(), n, x + t, gamma + t, downdate + t, d);
  if (count - t == 2) rotateTerms<2>(factor.data(), n, x + t, gamma + t, downdate + t, d);
  if (count - t == 1) rotateTerms<1>(factor.data(), n, x + t, gamma + t, downdate + t, d);
}

// L~ diag(columnScales) made L, and the variances made from it as
// refreshVariances makes them, in one pass: column k's rows k on, four at a
// time in blocks that end at row n - 1 (a first block reaching above row k
// takes L's zeros there, which leave the variances as they are).
ORVANTA_DETAIL_BODY void SiteDistribution::scaleColumns() {
  double* __restrict v = variances.data();
  std::fill(variances.begin(), variances.end(), 0.0);
  const auto size = static_cast<std::size_t>(n);
  Lanes by{}, l{}, sum{};
  for (int k = 0; k < n; ++k) {
    double* __restrict column = factor.data() + static_cast<std::size_t>(k) * size;
    const double scale = columnScales[static_cast<std::size_t>(k)];
    int i = n - 4 * ((n - k + 3) / 4);  // the first block's top row
    if (i < 0) {
      for (int r = k; r < i + 4; ++r) {
        column[r] *= scale;
        v[r] += column[r] * column[r];
      }
      i += 4;
    }
    splat(by, scale);
    for (; i < n; i += 4) {
      loadLanes(l, column + i);
      l = l * by;
      storeLanes(column + i, l);
      loadLanes(sum, v + i);
      storeLanes(v + i, sum + l * l);
    }
  }
}

// L becomes the factor of L Lᵀ plus, or less for a downdate, x xᵀ for each
// of count vectors x, as rotateBody makes it, by forming C.
ORVANTA_DETAIL_BODY void SiteDistribution::updateDensely(int count) {
  covarianceInto(dense);
  // Row by row, four columns at once, each term after the other; a block
  // may run past the diagonal, into the upper triangle, which is not read.
  // Row i's factor of a term is its direction's element i, negated for a
  // downdate, read from the copy made so with the directions.
  const auto size = static_cast<std::size_t>(n);
  Lanes sum{}, x{}, times{};
  for (std::size_t i = 0; i < size; ++i) {
    double* row = dense.data() + i * size;
    std::size_t j = 0;
    for (; j <= i && j + 4 <= size; j += 4) {
      loadLanes(sum, row + j);
      for (int t = 0; t < count; ++t) {
        splat(times, signedDirections[t * size + i]);
        loadLanes(x, directions.data() + t * size + j);
        sum = sum + times * x;
      }
      storeLanes(row + j, sum);
    }
    for (; j <= i; ++j)
      for (int t = 0; t < count; ++t)
        row[j] = row[j] + signedDirections[t * size + i] * directions[t * size + j];
  }
  setCovariance(dense.data());
}

ORVANTA_DETAIL_BODY void SiteDistribution::learnBody(const std::vector<const double*>& ranked,
                                                     const std::vector<const double*>& normals) {
  std::copy(mean.begin(), mean.end(), previousMean.begin());
  // Each forager's step from the old mean in the box's units, one after the
  // other, the best forager's first.
  // (The diagonal model, given the normals, makes no steps: it reads each
  // from its point where it needs it, as one pass over the foragers costs
  // more than the arithmetic at the sizes it is for.)
  const auto size = static_cast<std::size_t>(n);
  const double* __restrict origin = previousMean.data();
  const double* __restrict widths = scale.data();
  const bool stepsKept = !diagonal || normals.empty();
  if (stepsKept && diagonal) {
    steps.resize(size * static_cast<std::size_t>(lambda));
    solved.resize(size * static_cast<std::size_t>(1 + lambda - mu));
  }
  for (int r = 0; r < lambda && stepsKept; ++r) {
    double* __restrict forager = steps.data() + r * size;
    const double* __restrict point = ranked[static_cast<std::size_t>(r)];
    for (int k = 0; k < n; ++k) forager[k] = (point[k] - origin[k]) / widths[k];
  }
  // The mean step, summed forager by forager; then in units of sigma.
  std::fill(step.begin(), step.end(), 0.0);
  for (int r = 0; r < mu; ++r) {
    if (stepsKept) {
      addScaled(step.data(), steps.data() + r * size, weights[r], n);
      continue;
    }
    // The same numbers, the point and its step made where they are added.
    const double* __restrict z = normals[static_cast<std::size_t>(r)];
    double* __restrict sum = step.data();
    const double weight = weights[r];
    for (int k = 0; k < n; ++k)
      sum[k] += (diagonalPoint(origin, k, z[k]) - origin[k]) / widths[k] * weight;
  }
  for (int k = 0; k < n; ++k) {
    mean[k] = previousMean[k] + scale[k] * step[k];
    step[k] /= sigma;
  }
  // The mean step and the worse half's steps whitened, C^(-1/2) y taken as
  // L^(-1) y: vector 0 the mean step, vector 1 + r the step of the r-th
  // worse forager in units of sigma. A forager drawn as mean + sigma scale
  // L z has the whitened step z, and the mean step the weighted sum of the
  // better half's: given the normals, they are read where they are; else
  // all are found in one solve.
  const int worse = lambda - mu;
  if (!normals.empty()) {
    std::fill(solved.begin(), solved.begin() + n, 0.0);
    for (int r = 0; r < mu; ++r) addScaled(solved.data(), normals[r], weights[r], n);
  } else {
    std::copy(step.begin(), step.end(), solved.begin());
    for (int r = 0; r < worse; ++r) {
      const double* from = steps.data() + (mu + r) * size;
      double* to = solved.data() + (1 + r) * size;
      for (int k = 0; k < n; ++k) to[k] = from[k] / sigma;
    }
    whitenBody(solved.data(), 1 + worse);
  }
  const double sigmaRate = std::sqrt(cSigma * (2 - cSigma) * muEff);
  double pathLength = 0;
  int counted = 0;
  for (int k = 0; k < n; ++k) {
    if (!outOfPath.empty() && outOfPath[k]) {
      pathSigma[k] = 0;
      continue;
    }
    pathSigma[k] = (1 - cSigma) * pathSigma[k] + sigmaRate * solved[k];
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
  for (int r = 0; r < worse; ++r) {
    const double* whitened = normals.empty() ? solved.data() + (1 + r) * size : normals[mu + r];
    lengths[static_cast<std::size_t>(r)] = dot(whitened, whitened, n);
  }
  for (int r = 0; r < lambda; ++r) {
    rankWeights[r] = weights[r];
    if (weights[r] >= 0) continue;
    const double length = lengths[static_cast<std::size_t>(r - mu)];
    rankWeights[r] *= length > 0 ? n / length : 0;
  }
  // C' = kept C + c1 pathC pathCᵀ + cMu sum_r w_r y_r y_rᵀ, y_r the r-th
  // forager's step in units of sigma, made on L: L scaled by the root of
  // kept, then a rank-one update for the path and for each better forager,
  // then a downdate for each worse one, so that every downdate comes after
  // the growth that bounds it.
  const double kept = 1 - c1 - cMu * weightSum + (stalls ? c1 * cC * (2 - cC) : 0);
  if (diagonal)
    updateDiagonal(ranked, normals, kept);
  else
    updateFull(kept);
  sigma *= std::exp(std::min(1.0, (cSigma / dSigma) * (pathLength / expected - 1)));
}

// The full model's C' on L, as learnBody describes it.
ORVANTA_DETAIL_BODY void SiteDistribution::updateFull(double kept) {
  const auto size = static_cast<std::size_t>(n);
  const double root = std::sqrt(kept), pathRoot = std::sqrt(c1);
  const bool dense = n < rotatedFrom;
  if (dense) {
    for (std::size_t j = 0; j < size; ++j) {
      double* __restrict column = factor.data() + j * size;
      for (std::size_t i = j; i < size; ++i) column[i] *= root;
    }
  } else {
    std::fill(columnScales.begin(), columnScales.end(), root);
  }
  for (int k = 0; k < n; ++k) directions[k] = dense ? pathRoot * pathC[k] : pathC[k];
  if (dense) std::copy(directions.begin(), directions.begin() + n, signedDirections.begin());
  termVectors[0] = directions.data();
  termScales[0] = pathRoot;
  down[0] = 0;
  int count = 1;
  for (int r = 0; r < lambda; ++r) {
    const double weight = cMu * rankWeights[r];
    if (weight == 0) continue;
    const double magnitude = std::sqrt(std::fabs(weight)) / sigma;
    double* forager = steps.data() + r * size;
    if (dense) {  // -(m y) is (-m) y
      double* __restrict direction = directions.data() + count * size;
      double* __restrict negated = signedDirections.data() + count * size;
      const double signedMagnitude = weight < 0 ? -magnitude : magnitude;
      for (int k = 0; k < n; ++k) {
        direction[k] = magnitude * forager[k];
        negated[k] = signedMagnitude * forager[k];
      }
    }
    termVectors[static_cast<std::size_t>(count)] = forager;
    termScales[static_cast<std::size_t>(count)] = magnitude;
    down[count++] = weight < 0;
  }
  if (dense) {
    updateDensely(count);
  } else {
    rotateBody(count);
    scaleColumns();
  }
}

// The diagonal model's C' = kept C + c1 pathC² + cMu sum_r w_r y_r²,
// component by component, y_r the r-th forager's step in units of sigma
// (from its point, as the full model's steps are): the path's and the
// better half's terms first, then each worse forager's, which is left out of
// a component where it would leave less than 1e-4 of the variance there (as
// the rotations leave a pivot, so that C stays positive definite whatever
// rounding does). A block of components at a time, so that its variances
// stay in the nearest cache while every forager's part of the block passes.
ORVANTA_DETAIL_BODY void SiteDistribution::updateDiagonal(const std::vector<const double*>& ranked,
                                                          const std::vector<const double*>& normals,
                                                          double kept) {
  double* __restrict v = variances.data();
  const double* __restrict path = pathC.data();
  const double* __restrict origin = previousMean.data();
  const double* __restrict widths = scale.data();
  // Forager r's point over the block [from, to), indexed from from: ranked's,
  // or made again from its normals as sample made it (L is the one it was
  // drawn with until the block's end).
  const auto pointOf = [&](int r, int from, int to) -> const double* {
    if (normals.empty()) return ranked[static_cast<std::size_t>(r)] + from;
    const double* __restrict z = normals[static_cast<std::size_t>(r)];
    double* __restrict row = blockRow.data();
    for (int i = from; i < to; ++i) row[i - from] = diagonalPoint(origin, i, z[i]);
    return row;
  };
  for (int r = 0; r < lambda; ++r) rankWeights[r] = cMu * rankWeights[r] / (sigma * sigma);
  for (int from = 0; from < n; from += diagonalBlock) {
    const int to = std::min(n, from + diagonalBlock);
    for (int i = from; i < to; ++i) v[i] = kept * v[i] + c1 * (path[i] * path[i]);
    for (int r = 0; r < lambda; ++r) {
      const double weight = rankWeights[r];
      if (!(weight > 0)) continue;
      const double* __restrict point = pointOf(r, from, to);
      for (int i = from; i < to; ++i) {
        const double y = (point[i - from] - origin[i]) / widths[i];
        v[i] += weight * (y * y);
      }
    }
    for (int r = 0; r < lambda; ++r) {
      const double weight = rankWeights[r];
      if (!(weight < 0)) continue;
      const double* __restrict point = pointOf(r, from, to);
      for (int i = from; i < to; ++i) {
        const double y = (point[i - from] - origin[i]) / widths[i];
        const double term = -weight * (y * y);
        v[i] = v[i] - term >= 1e-4 * v[i] ? v[i] - term : v[i];
      }
    }
    // The variance is made from the factor, as refreshVariances makes it, so
    // that a loaded site, which has the factor only, goes on alike.
    for (int i = from; i < to; ++i) {
      factor[i] = std::sqrt(v[i]);
      v[i] = factor[i] * factor[i];
    }
  }
}

inline void SiteDistribution::covarianceInto(std::vector<double>& c) const {
  // C(i, j) = sum over k <= min(i, j) of L(i, k) L(j, k), in the order of k.
  // Row i four columns at once; a block may run past the diagonal, into the
  // upper triangle, which the mirroring writes over.
  const auto size = static_cast<std::size_t>(n);
  c.assign(size * size, 0.0);
  if (diagonal) {
    for (std::size_t i = 0; i < size; ++i) c[i * size + i] = factor[i] * factor[i];
    return;
  }
  Lanes sum{}, rows{}, times{};
  for (std::size_t k = 0; k < size; ++k) {
    const double* column = factor.data() + k * size;
    for (std::size_t i = k; i < size; ++i) {
      double* row = c.data() + i * size;
      splat(times, column[i]);
      std::size_t j = k;
      for (; j <= i && j + 4 <= size; j += 4) {
        loadLanes(sum, row + j);
        loadLanes(rows, column + j);
        storeLanes(row + j, sum + times * rows);
      }
      for (; j <= i; ++j) row[j] += column[i] * column[j];
    }
  }
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t j = 0; j < i; ++j) c[j * size + i] = c[i * size + j];
}

inline void SiteDistribution::setCovariance(const double* c) {
  // Column by column: column k of L is C's column k (its row k, C being
  // symmetric) less L's earlier columns times their element k, divided by
  // the root of its diagonal element. Rounding may leave a pivot of a
  // nearly singular C at or below 0: it is raised to a tiny fraction of C's
  // largest variance.
  const auto size = static_cast<std::size_t>(n);
  if (diagonal) {  // its diagonal: C's covariances are dropped
    for (std::size_t k = 0; k < size; ++k) factor[k] = std::sqrt(c[k * size + k]);
    refreshVariances();
    return;
  }
  double largest = 0;
  for (std::size_t k = 0; k < size; ++k) largest = std::max(largest, c[k * size + k]);
  const double lowest = std::max(largest * 1e-20, std::numeric_limits<double>::min());
  std::fill(factor.begin(), factor.end(), 0.0);
  for (std::size_t k = 0; k < size; ++k) {
    double* column = factor.data() + k * size;
    for (std::size_t i = k; i < size; ++i) column[i] = c[i * size + k];
    for (std::size_t j = 0; j < k; ++j) {
      const double* earlier = factor.data() + j * size;
      const double element = earlier[k];
      for (std::size_t i = k; i < size; ++i) column[i] -= earlier[i] * element;
    }
    const double root = std::sqrt(column[k] > lowest ? column[k] : lowest);
    column[k] = root;
    for (std::size_t i = k + 1; i < size; ++i) column[i] /= root;
  }
  refreshVariances();
}

inline void SiteDistribution::scaleComponent(int k, double by) {
  const auto size = static_cast<std::size_t>(n), at = static_cast<std::size_t>(k);
  if (diagonal) {
    factor[at] *= by;
    variances[at] = factor[at] * factor[at];
    return;
  }
  double variance = 0;
  for (std::size_t j = 0; j <= at; ++j) {
    const double element = factor[j * size + at] *= by;
    variance += element * element;
  }
  variances[at] = variance;
}

inline void SiteDistribution::decorrelate(const std::vector<char>& marked) {
  if (diagonal) return;  // no covariances to drop
  covarianceInto(dense);
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t j = 0; j < size; ++j)
      if (i != j && (marked[i] || marked[j])) dense[i * size + j] = 0;
  setCovariance(dense.data());
}

inline double SiteDistribution::conditionNumber() const {
  double low = factor[0], high = factor[0];
  for (int k = 1; k < n; ++k) {
    low = std::min(low, factorAt(k, k));
    high = std::max(high, factorAt(k, k));
  }
  return (high / low) * (high / low);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
