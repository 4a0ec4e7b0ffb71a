// The 24 noiseless BBOB functions, as published by Hansen, Finck, Ros and
// Auger (INRIA RR-6829, 2009), with instances drawn by our own generator
// (bbob_draws.hpp): the same (function, dimension, instance) gives the same
// problem on every platform, though not the published instances' numbers.
//
//   const bbob::Problem problem = bbob::make(15, 10, 3);  // Rastrigin, D = 10, instance 3
//   double error = problem(x);  // f(x) - f_opt: 0 at problem.xopt, never below
//
// Every f_opt is 0, so a problem returns the error f(x) - f_opt itself.
// Everything is computed at construction; an evaluation allocates nothing but
// writes to the problem's own scratch vectors, so a problem object serves one
// thread at a time (copy it for another).
#ifndef ORVANTA_BENCH_BBOB_FUNCTIONS_HPP
#define ORVANTA_BENCH_BBOB_FUNCTIONS_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbob_draws.hpp"

namespace bbob {

enum class Group { separable, moderate, illConditioned, multimodal, weakStructure };

inline std::string_view groupName(Group group) {
  switch (group) {
    case Group::separable:
      return "separable";
    case Group::moderate:
      return "moderate";
    case Group::illConditioned:
      return "ill-conditioned";
    case Group::multimodal:
      return "multimodal";
    case Group::weakStructure:
      return "weak-structure";
  }
  return "";
}

// f1-5 separable, f6-9 moderate, f10-14 ill-conditioned, f15-19 multimodal,
// f20-24 multimodal with weak global structure.
inline Group groupOf(int function) {
  if (function <= 5) return Group::separable;
  if (function <= 9) return Group::moderate;
  if (function <= 14) return Group::illConditioned;
  if (function <= 19) return Group::multimodal;
  return Group::weakStructure;
}

constexpr int functionCount = 24;

// A linear map of a problem. The classic suite's are dense matrices: a
// rotation, or a product of rotations and scalings formed once. The
// large-scale suite's are chains of steps, each a permuted block-diagonal
// rotation followed by a diagonal scaling, applied in order: a map costs
// O(D blockSize) and no D x D matrix is formed.
struct LinearMap {
  struct Step {
    BlockRotation rotation;
    std::vector<double> scaling;  // empty: none
  };
  Matrix dense;  // the map when there are no steps
  std::vector<Step> steps;
};

struct Problem;
using Evaluation = double (*)(const Problem&, std::span<const double>);

struct Problem {
  int function = 0;
  int dimension = 0;
  int instance = 0;
  std::string name;
  Group group = Group::separable;
  std::vector<double> xopt;  // the optimum: the error there is 0

  // How the suite shapes its functions. The classic suite keeps these
  // defaults; the large-scale one (largescale_functions.hpp) makes rotations
  // of blocks of blockSize (0: dense) permuted within swapRange, multiplies
  // the functions whose sums grow with D by normalisation, and lets discus,
  // bent cigar and sharp ridge single out `leading` coordinates, not one.
  int blockSize = 0;
  int swapRange = 0;
  double normalisation = 1;
  int leading = 1;

  // The draws the function uses: rotations R and Q (empty when it has none)
  // and the signs 1_+- (f5, f20, f24).
  LinearMap rotationR, rotationQ;
  std::vector<double> signs;

  // Precomputed for the evaluation: products of rotations and scalings, a
  // weight or exponent per coordinate, and constants of single functions.
  LinearMap first;
  std::vector<double> weights;
  double factor = 0;  // Rosenbrock's scale, Weierstrass's f0, Schwefel's offset, Lunacek's s
  double shift = 0;   // Lunacek's mu1

  // Gallagher's peaks: count, height, R y_i per peak and the diagonal of C_i per peak.
  int peakCount = 0;
  std::vector<double> peakHeights, rotatedPeaks, peakScales;

  mutable std::vector<double> scratch, scratch2;
  Evaluation evaluation = nullptr;

  double operator()(std::span<const double> x) const { return evaluation(*this, x); }
};

namespace detail {

// The paper's transformations, in place.

// T_osz on one value: smooth, local oscillations around the identity.
inline double oscillate(double x) {
  if (x == 0) return 0;
  const double h = std::log(std::abs(x));
  const double c1 = x > 0 ? 10 : 5.5;
  const double c2 = x > 0 ? 7.9 : 3.1;
  return std::copysign(std::exp(h + 0.049 * (std::sin(c1 * h) + std::sin(c2 * h))), x);
}

inline void oscillate(std::span<double> z) {
  for (double& value : z) value = oscillate(value);
}

// T_asy^beta: positive coordinates raised to 1 + beta (i-1)/(D-1) sqrt(x_i).
inline void asymmetrise(std::span<double> z, double beta) {
  const double last = static_cast<double>(z.size() - 1);
  for (std::size_t i = 0; i < z.size(); ++i)
    if (z[i] > 0)
      z[i] = std::pow(z[i], 1 + beta * (static_cast<double>(i) / last) * std::sqrt(z[i]));
}

// i / (D - 1) for i = 0, ..., D-1: the exponent fraction of every scaling.
inline double fraction(int i, int dimension) { return static_cast<double>(i) / (dimension - 1); }

// The diagonal of Lambda^alpha: alpha^(1/2 (i-1)/(D-1)).
inline std::vector<double> conditioning(double alpha, int dimension) {
  std::vector<double> diagonal(dimension);
  for (int i = 0; i < dimension; ++i) diagonal[i] = std::pow(alpha, 0.5 * fraction(i, dimension));
  return diagonal;
}

// 10^(power (i-1)/(D-1)) per coordinate: the ellipsoids' weights.
inline std::vector<double> powersOfTen(double power, int dimension) {
  std::vector<double> weights(dimension);
  for (int i = 0; i < dimension; ++i) weights[i] = std::pow(10.0, power * fraction(i, dimension));
  return weights;
}

// f_pen: the squared excess of every coordinate beyond [-5, 5].
inline double penalty(std::span<const double> x) {
  double sum = 0;
  for (double value : x) {
    const double excess = std::abs(value) - 5;
    if (excess > 0) sum += excess * excess;
  }
  return sum;
}

inline void subtract(std::span<const double> x, std::span<const double> y, std::span<double> out) {
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i] - y[i];
}

inline double sumOfSquares(std::span<const double> z) { return dot(z, z); }

inline double weightedSumOfSquares(std::span<const double> weights, std::span<const double> z) {
  double sum = 0;
  for (std::size_t i = 0; i < z.size(); ++i) sum += weights[i] * z[i] * z[i];
  return sum;
}

inline double rastrigin(std::span<const double> z) {
  double cosines = 0;
  for (double value : z) cosines += std::cos(2 * std::numbers::pi * value);
  return 10 * (static_cast<double>(z.size()) - cosines) + sumOfSquares(z);
}

inline double rosenbrock(std::span<const double> z) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    const double valley = z[i] * z[i] - z[i + 1];
    sum += 100 * valley * valley + (z[i] - 1) * (z[i] - 1);
  }
  return sum;
}

inline std::span<double> scratch(const Problem& p) { return p.scratch; }
inline std::span<double> scratch2(const Problem& p) { return p.scratch2; }

// z = x - x_opt in the first scratch vector.
inline std::span<double> shifted(const Problem& p, std::span<const double> x) {
  subtract(x, p.xopt, scratch(p));
  return scratch(p);
}

// map z, into the scratch vector that z is not in (the first one when z is
// in neither): a chain's steps go back and forth between the two.
inline std::span<double> through(const LinearMap& map, const Problem& p,
                                 std::span<const double> z) {
  const auto other = [&p](std::span<const double> v) {
    return v.data() == p.scratch.data() ? scratch2(p) : scratch(p);
  };
  if (map.steps.empty()) {
    const auto out = other(z);
    multiply(map.dense, z, out);
    return out;
  }
  std::span<double> out;
  for (const LinearMap::Step& step : map.steps) {
    out = other(z);
    step.rotation.apply(z, out);
    for (std::size_t i = 0; i < step.scaling.size(); ++i) out[i] *= step.scaling[i];
    z = out;
  }
  return out;
}

// z = map (x - x_opt), in the second scratch vector when the map is dense
// or has an odd number of steps.
inline std::span<double> shiftedThrough(const LinearMap& map, const Problem& p,
                                        std::span<const double> x) {
  return through(map, p, shifted(p, x));
}

// The functions. p.first and p.weights hold what make() put there
// for each (see the builders below).

inline double sphere(const Problem& p, std::span<const double> x) {
  return p.normalisation * sumOfSquares(shifted(p, x));
}

inline double ellipsoidSeparable(const Problem& p, std::span<const double> x) {
  const auto z = shifted(p, x);
  oscillate(z);
  return p.normalisation * weightedSumOfSquares(p.weights, z);
}

inline double rastriginSeparable(const Problem& p, std::span<const double> x) {
  const auto z = shifted(p, x);
  oscillate(z);
  asymmetrise(z, 0.2);
  for (int i = 0; i < p.dimension; ++i) z[i] *= p.weights[i];  // Lambda^10
  return p.normalisation * rastrigin(z);
}

// The odd coordinates (1-based) are stretched tenfold more on their positive side.
inline double bucheRastrigin(const Problem& p, std::span<const double> x) {
  const auto z = shifted(p, x);
  oscillate(z);
  for (int i = 0; i < p.dimension; ++i) z[i] *= (i % 2 == 0 && z[i] > 0 ? 10 : 1) * p.weights[i];
  return p.normalisation * rastrigin(z) + 100 * penalty(x);
}

// Flat at and beyond x_opt on the boundary; p.weights are the slopes s_i.
inline double linearSlope(const Problem& p, std::span<const double> x) {
  double sum = 0;
  for (int i = 0; i < p.dimension; ++i) {
    const double z = p.xopt[i] * x[i] < 25 ? x[i] : p.xopt[i];
    sum += 5 * std::abs(p.weights[i]) - p.weights[i] * z;
  }
  return p.normalisation * sum;
}

inline double attractiveSector(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.first, p, x);  // Q Lambda^10 R
  double sum = 0;
  for (int i = 0; i < p.dimension; ++i) {
    const double scaled = z[i] * p.xopt[i] > 0 ? 100 * z[i] : z[i];
    sum += scaled * scaled;
  }
  return std::pow(oscillate(p.normalisation * sum), 0.9);
}

// Plateaus: z-hat rounded to integers away from 0, to tenths near it.
inline double stepEllipsoid(const Problem& p, std::span<const double> x) {
  const auto zHat = shiftedThrough(p.first, p, x);  // Lambda^10 R
  const double firstCoordinate = zHat[0];
  for (double& value : zHat)
    value = std::abs(value) > 0.5 ? std::floor(0.5 + value) : std::floor(0.5 + 10 * value) / 10;
  const auto z = through(p.rotationQ, p, zHat);
  return p.normalisation *
             (0.1 * std::max(std::abs(firstCoordinate) / 1e4, weightedSumOfSquares(p.weights, z))) +
         penalty(x);
}

inline double rosenbrockOriginal(const Problem& p, std::span<const double> x) {
  const auto z = shifted(p, x);
  for (double& value : z) value = p.factor * value + 1;
  return p.normalisation * rosenbrock(z);
}

inline double rosenbrockRotated(const Problem& p, std::span<const double> x) {
  const auto z = through(p.first, p, x);  // max(1, sqrt(D)/8) R
  for (double& value : z) value += 0.5;
  return p.normalisation * rosenbrock(z);
}

inline double ellipsoid(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.rotationR, p, x);
  oscillate(z);
  return p.normalisation * weightedSumOfSquares(p.weights, z);
}

// Discus, bent cigar and sharp ridge single out the first p.leading coordinates.
inline double discus(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.rotationR, p, x);
  oscillate(z);
  double head = 0;
  for (int i = 0; i < p.leading; ++i) head += 1e6 * z[i] * z[i];
  return p.normalisation * (head + sumOfSquares(z.subspan(p.leading)));
}

inline double bentCigar(const Problem& p, std::span<const double> x) {
  const auto y = shiftedThrough(p.rotationR, p, x);
  asymmetrise(y, 0.5);
  const auto z = through(p.rotationR, p, y);
  return p.normalisation *
         (sumOfSquares(z.first(p.leading)) + 1e6 * sumOfSquares(z.subspan(p.leading)));
}

inline double sharpRidge(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.first, p, x);  // Q Lambda^10 R
  return p.normalisation * sumOfSquares(z.first(p.leading)) +
         100 * std::sqrt(p.normalisation * sumOfSquares(z.subspan(p.leading)));
}

// p.weights are the exponents 2 + 4 (i-1)/(D-1).
inline double differentPowers(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.rotationR, p, x);
  double sum = 0;
  for (int i = 0; i < p.dimension; ++i) sum += std::pow(std::abs(z[i]), p.weights[i]);
  return std::sqrt(p.normalisation * sum);
}

inline double rastriginRotated(const Problem& p, std::span<const double> x) {
  const auto y = shiftedThrough(p.rotationR, p, x);
  oscillate(y);
  asymmetrise(y, 0.2);
  return p.normalisation * rastrigin(through(p.first, p, y));  // R Lambda^10 Q
}

// The sum over k = 0..11 of 2^-k cos(2 pi 3^k (z + 1/2)); at z = 0 it is its minimum, f0.
inline double weierstrassSum(double z) {
  double sum = 0;
  double amplitude = 1;
  double frequency = 1;
  for (int k = 0; k < 12; ++k) {
    sum += amplitude * std::cos(2 * std::numbers::pi * frequency * (z + 0.5));
    amplitude /= 2;
    frequency *= 3;
  }
  return sum;
}

inline double weierstrass(const Problem& p, std::span<const double> x) {
  const auto y = shiftedThrough(p.rotationR, p, x);
  oscillate(y);
  const auto z = through(p.first, p, y);  // R Lambda^(1/100) Q
  double sum = 0;
  for (double value : z) sum += weierstrassSum(value);
  const double excess = sum / p.dimension - p.factor;
  return 10 * excess * excess * excess + 10.0 / p.dimension * penalty(x);
}

inline double schaffers(const Problem& p, std::span<const double> x) {
  const auto y = shiftedThrough(p.rotationR, p, x);
  asymmetrise(y, 0.5);
  const auto z = through(p.first, p, y);  // Lambda^alpha Q
  double sum = 0;
  for (int i = 0; i + 1 < p.dimension; ++i) {
    const double s = std::sqrt(z[i] * z[i] + z[i + 1] * z[i + 1]);
    const double ripple = std::sin(50 * std::pow(s, 0.2));
    sum += std::sqrt(s) * (1 + ripple * ripple);
  }
  const double mean = sum / (p.dimension - 1);
  return mean * mean + 10 * penalty(x);
}

inline double griewankRosenbrock(const Problem& p, std::span<const double> x) {
  const auto z = through(p.first, p, x);  // max(1, sqrt(D)/8) R
  for (double& value : z) value += 0.5;
  double sum = 0;
  for (int i = 0; i + 1 < p.dimension; ++i) {
    const double valley = z[i] * z[i] - z[i + 1];
    const double s = 100 * valley * valley + (z[i] - 1) * (z[i] - 1);
    sum += s / 4000 - std::cos(s);
  }
  return 10 * sum / (p.dimension - 1) + 10;
}

// p.factor is the sum's value at x_opt, so that the error there is 0.
inline double schwefel(const Problem& p, std::span<const double> x) {
  const auto xHat = scratch(p);
  for (int i = 0; i < p.dimension; ++i) xHat[i] = 2 * p.signs[i] * x[i];
  const auto z = scratch2(p);
  for (int i = 0; i < p.dimension; ++i) {
    const double twiceOptimum = 2 * std::abs(p.xopt[i]);
    const double zHat =
        i == 0 ? xHat[0] : xHat[i] + 0.25 * (xHat[i - 1] - 2 * std::abs(p.xopt[i - 1]));
    z[i] = 100 * (p.weights[i] * (zHat - twiceOptimum) + twiceOptimum);  // Lambda^10
  }
  double sum = 0;
  for (double value : z) sum += value * std::sin(std::sqrt(std::abs(value)));
  for (double& value : z) value /= 100;
  return -sum / (100.0 * p.dimension) + p.factor + 100 * penalty(z);
}

inline double gallagher(const Problem& p, std::span<const double> x) {
  const auto rotated = through(p.rotationR, p, x);
  double highest = 0;
  for (int peak = 0; peak < p.peakCount; ++peak) {
    const std::size_t offset = static_cast<std::size_t>(peak) * p.dimension;
    double form = 0;
    for (int i = 0; i < p.dimension; ++i) {
      const double d = rotated[i] - p.rotatedPeaks[offset + i];
      form += p.peakScales[offset + i] * d * d;
    }
    highest = std::max(highest, p.peakHeights[peak] * std::exp(-form / (2.0 * p.dimension)));
  }
  const double depth = oscillate(10 - highest);
  return depth * depth + penalty(x);
}

inline double katsuura(const Problem& p, std::span<const double> x) {
  const auto z = shiftedThrough(p.first, p, x);  // Q Lambda^100 R
  const double exponent = 10 / std::pow(static_cast<double>(p.dimension), 1.2);
  double product = 1;
  for (int i = 0; i < p.dimension; ++i) {
    double sum = 0;
    for (int j = 1; j <= 32; ++j) {
      const double scaled = std::ldexp(z[i], j);
      sum += std::abs(scaled - std::round(scaled)) / std::ldexp(1.0, j);
    }
    product *= std::pow(1 + (i + 1) * sum, exponent);
  }
  const double scale = 10.0 / (static_cast<double>(p.dimension) * p.dimension);
  return scale * product - scale + penalty(x);
}

constexpr double lunacekMu0 = 2.5;

// p.factor is s, p.shift is mu1; the funnel at mu0 holds the optimum.
inline double lunacek(const Problem& p, std::span<const double> x) {
  const auto xHat = scratch(p);
  for (int i = 0; i < p.dimension; ++i) xHat[i] = 2 * p.signs[i] * x[i];
  double nearFunnel = 0;
  double farFunnel = 0;
  for (double value : xHat) {
    nearFunnel += (value - lunacekMu0) * (value - lunacekMu0);
    farFunnel += (value - p.shift) * (value - p.shift);
  }
  for (double& value : xHat) value -= lunacekMu0;
  const auto z = through(p.first, p, xHat);  // Q Lambda^100 R
  double cosines = 0;
  for (double value : z) cosines += std::cos(2 * std::numbers::pi * value);
  return p.normalisation * (std::min(nearFunnel, p.dimension + p.factor * farFunnel) +
                            10 * (p.dimension - cosines)) +
         1e4 * penalty(x);
}

// Builders: the draws and precomputations of each function, in a fixed order
// from the instance's generator.

inline std::vector<double> uniformVector(Generator& generator, int dimension, double bound) {
  std::vector<double> v(dimension);
  for (double& value : v) value = generator.uniform(-bound, bound);
  return v;
}

inline std::vector<double> signVector(Generator& generator, int dimension) {
  std::vector<double> v(dimension);
  for (double& value : v) value = generator.sign();
  return v;
}

// A random rotation in the problem's suite: dense, or of blocks permuted by truncated swaps.
inline LinearMap drawRotation(const Problem& p, Generator& generator) {
  LinearMap map;
  if (p.blockSize == 0)
    map.dense = randomRotation(generator, p.dimension);
  else
    map.steps.push_back(
        {randomBlockRotation(generator, p.dimension, p.blockSize, p.swapRange), {}});
  return map;
}

// diag(diagonal) map.
inline LinearMap scaled(std::span<const double> diagonal, LinearMap map) {
  if (map.steps.empty()) {
    map.dense = scaleRows(diagonal, std::move(map.dense));
    return map;
  }
  auto& scaling = map.steps.back().scaling;
  if (scaling.empty()) scaling.assign(diagonal.size(), 1.0);
  for (std::size_t i = 0; i < scaling.size(); ++i) scaling[i] *= diagonal[i];
  return map;
}

// left diag(diagonal) right: one dense product, or the steps of the scaled right then of left.
inline LinearMap sandwich(const LinearMap& left, std::span<const double> diagonal,
                          const LinearMap& right) {
  LinearMap map = scaled(diagonal, right);
  if (map.steps.empty())
    map.dense = product(left.dense, map.dense);
  else
    map.steps.insert(map.steps.end(), left.steps.begin(), left.steps.end());
  return map;
}

// out = rotation in, for a rotation as drawRotation makes it; out and in must not overlap.
inline void rotate(const LinearMap& rotation, std::span<const double> in, std::span<double> out) {
  if (rotation.steps.empty())
    multiply(rotation.dense, in, out);
  else
    rotation.steps.front().rotation.apply(in, out);
}

inline double rosenbrockScale(int dimension) { return std::max(1.0, std::sqrt(dimension) / 8); }

// Rosenbrock through R: z = c R x + 1/2 is 1 at x = R^T (1/(2c)) 1.
inline void buildRotatedRosenbrock(Problem& p, Generator& generator) {
  p.rotationR = drawRotation(p, generator);
  const double scale = rosenbrockScale(p.dimension);
  p.first = scaled(std::vector<double>(p.dimension, scale), p.rotationR);
  p.xopt.assign(p.dimension, 0.0);
  if (!p.rotationR.steps.empty()) {
    const std::vector<double> half(p.dimension, 0.5 / scale);
    p.rotationR.steps.front().rotation.applyTransposed(half, p.xopt);
    return;
  }
  const Matrix& rotation = p.rotationR.dense;
  for (int i = 0; i < p.dimension; ++i)
    for (int j = 0; j < p.dimension; ++j) p.xopt[j] += rotation(i, j) * 0.5 / scale;
}

// Gallagher: peaks[0] is the optimum y_1 with height 10 and condition alpha1;
// the others have heights 1.1 + 8 (i-2)/(n-2) and conditions drawn without
// replacement from 1000^(2j/(n-2)), j = 0..n-2; every C_i is Lambda^alpha_i
// with its diagonal permuted, over alpha_i^(1/4).
inline void buildGallagher(Problem& p, Generator& generator, int peakCount, double alpha1,
                           double optimumBound, double peakBound) {
  const int d = p.dimension;
  p.rotationR = drawRotation(p, generator);
  p.peakCount = peakCount;
  p.xopt = uniformVector(generator, d, optimumBound);
  std::vector<std::vector<double>> peaks{p.xopt};
  for (int i = 1; i < peakCount; ++i) peaks.push_back(uniformVector(generator, d, peakBound));

  const auto order = generator.permutation(peakCount - 1);
  std::vector<double> alphas{alpha1};
  for (int i = 1; i < peakCount; ++i)
    alphas.push_back(std::pow(1000.0, 2.0 * static_cast<double>(order[i - 1]) / (peakCount - 2)));

  p.peakHeights = {10};
  for (int i = 1; i < peakCount; ++i)
    p.peakHeights.push_back(1.1 + 8.0 * (i - 1) / (peakCount - 2));

  p.rotatedPeaks.resize(static_cast<std::size_t>(peakCount) * d);
  p.peakScales.resize(static_cast<std::size_t>(peakCount) * d);
  for (int peak = 0; peak < peakCount; ++peak) {
    const std::size_t offset = static_cast<std::size_t>(peak) * d;
    rotate(p.rotationR, peaks[peak], std::span<double>(p.rotatedPeaks).subspan(offset, d));
    const auto diagonal = conditioning(alphas[peak], d);
    const auto shuffle = generator.permutation(d);
    for (int i = 0; i < d; ++i)
      p.peakScales[offset + i] = diagonal[shuffle[i]] / std::pow(alphas[peak], 0.25);
  }
}

inline void buildFunction(Problem& p, Generator& g) {
  const int d = p.dimension;
  const auto rotations = [&] {
    p.rotationR = drawRotation(p, g);
    p.rotationQ = drawRotation(p, g);
  };
  switch (p.function) {
    case 1:
      p.xopt = uniformVector(g, d, 4);
      p.evaluation = sphere;
      return;
    case 2:
      p.xopt = uniformVector(g, d, 4);
      p.weights = powersOfTen(6, d);
      p.evaluation = ellipsoidSeparable;
      return;
    case 3:
      p.xopt = uniformVector(g, d, 4);
      p.weights = conditioning(10, d);
      p.evaluation = rastriginSeparable;
      return;
    case 4:
      p.xopt = uniformVector(g, d, 4);
      for (int i = 0; i < d; i += 2) p.xopt[i] = std::abs(p.xopt[i]);
      p.weights = conditioning(10, d);
      p.evaluation = bucheRastrigin;
      return;
    case 5:
      p.signs = signVector(g, d);
      p.xopt.resize(d);
      p.weights.resize(d);
      for (int i = 0; i < d; ++i) {
        p.xopt[i] = 5 * p.signs[i];
        p.weights[i] = p.signs[i] * std::pow(10.0, fraction(i, d));
      }
      p.evaluation = linearSlope;
      return;
    case 6:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = sandwich(p.rotationQ, conditioning(10, d), p.rotationR);
      p.evaluation = attractiveSector;
      return;
    case 7:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = scaled(conditioning(10, d), p.rotationR);
      p.weights = powersOfTen(2, d);
      p.evaluation = stepEllipsoid;
      return;
    case 8:
      p.xopt = uniformVector(g, d, 3);  // the optimum of z lies at x_opt, in [-3, 3]^D
      p.factor = rosenbrockScale(d);
      p.evaluation = rosenbrockOriginal;
      return;
    case 9:
      buildRotatedRosenbrock(p, g);
      p.evaluation = rosenbrockRotated;
      return;
    case 10:
      p.xopt = uniformVector(g, d, 4);
      p.rotationR = drawRotation(p, g);
      p.weights = powersOfTen(6, d);
      p.evaluation = ellipsoid;
      return;
    case 11:
      p.xopt = uniformVector(g, d, 4);
      p.rotationR = drawRotation(p, g);
      p.evaluation = discus;
      return;
    case 12:
      p.xopt = uniformVector(g, d, 4);
      p.rotationR = drawRotation(p, g);
      p.evaluation = bentCigar;
      return;
    case 13:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = sandwich(p.rotationQ, conditioning(10, d), p.rotationR);
      p.evaluation = sharpRidge;
      return;
    case 14:
      p.xopt = uniformVector(g, d, 4);
      p.rotationR = drawRotation(p, g);
      for (int i = 0; i < d; ++i) p.weights.push_back(2 + 4 * fraction(i, d));
      p.evaluation = differentPowers;
      return;
    case 15:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = sandwich(p.rotationR, conditioning(10, d), p.rotationQ);
      p.evaluation = rastriginRotated;
      return;
    case 16:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = sandwich(p.rotationR, conditioning(0.01, d), p.rotationQ);
      p.factor = weierstrassSum(0);
      p.evaluation = weierstrass;
      return;
    case 17:
    case 18:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = scaled(conditioning(p.function == 17 ? 10 : 1000, d), p.rotationQ);
      p.evaluation = schaffers;
      return;
    case 19:
      buildRotatedRosenbrock(p, g);
      p.evaluation = griewankRosenbrock;
      return;
    case 20:
      p.signs = signVector(g, d);
      for (double sign : p.signs) p.xopt.push_back(4.2096874633 / 2 * sign);
      p.weights = conditioning(10, d);
      p.evaluation = schwefel;
      p.factor = -schwefel(p, p.xopt);  // factor is still 0 here: minus the sum's value at x_opt
      return;
    case 21:
      buildGallagher(p, g, 101, 1000, 4, 4.9);
      p.evaluation = gallagher;
      return;
    case 22:
      buildGallagher(p, g, 21, 1000 * 1000, 3.92, 4.9);
      p.evaluation = gallagher;
      return;
    case 23:
      p.xopt = uniformVector(g, d, 4);
      rotations();
      p.first = sandwich(p.rotationQ, conditioning(100, d), p.rotationR);
      p.evaluation = katsuura;
      return;
    case 24: {
      p.signs = signVector(g, d);
      for (double sign : p.signs) p.xopt.push_back(lunacekMu0 / 2 * sign);
      rotations();
      p.first = sandwich(p.rotationQ, conditioning(100, d), p.rotationR);
      p.factor = 1 - 1 / (2 * std::sqrt(d + 20.0) - 8.2);
      p.shift = -std::sqrt((lunacekMu0 * lunacekMu0 - 1) / p.factor);
      p.evaluation = lunacek;
      return;
    }
  }
}

inline constexpr const char* functionNames[functionCount] = {"sphere",
                                                             "ellipsoid-separable",
                                                             "rastrigin-separable",
                                                             "buche-rastrigin",
                                                             "linear-slope",
                                                             "attractive-sector",
                                                             "step-ellipsoid",
                                                             "rosenbrock",
                                                             "rosenbrock-rotated",
                                                             "ellipsoid",
                                                             "discus",
                                                             "bent-cigar",
                                                             "sharp-ridge",
                                                             "different-powers",
                                                             "rastrigin",
                                                             "weierstrass",
                                                             "schaffers-f7",
                                                             "schaffers-f7-ill-conditioned",
                                                             "griewank-rosenbrock",
                                                             "schwefel",
                                                             "gallagher-101-peaks",
                                                             "gallagher-21-peaks",
                                                             "katsuura",
                                                             "lunacek-bi-rastrigin"};

// The instance's seed: distinct for every (function, dimension, instance).
inline std::uint64_t instanceSeed(int function, int dimension, int instance) {
  return (static_cast<std::uint64_t>(function) << 48) ^
         (static_cast<std::uint64_t>(dimension) << 32) ^ static_cast<std::uint32_t>(instance);
}

// A problem's identity and scratch vectors, before the suite's settings and
// the draws: function 1-24, dimension at least 2 (the scalings divide by
// D - 1), any instance.
inline Problem prepare(int function, int dimension, int instance) {
  if (function < 1 || function > functionCount)
    throw std::invalid_argument("bbob: function must be 1 to 24, not " + std::to_string(function));
  if (dimension < 2)
    throw std::invalid_argument("bbob: dimension must be at least 2, not " +
                                std::to_string(dimension));
  Problem p;
  p.function = function;
  p.dimension = dimension;
  p.instance = instance;
  p.name = functionNames[function - 1];
  p.group = groupOf(function);
  p.scratch.assign(dimension, 0.0);
  p.scratch2.assign(dimension, 0.0);
  return p;
}

}  // namespace detail

// Function 1-24, dimension at least 2, any instance.
inline Problem make(int function, int dimension, int instance) {
  Problem p = detail::prepare(function, dimension, instance);
  Generator generator(detail::instanceSeed(function, dimension, instance));
  detail::buildFunction(p, generator);
  return p;
}

}  // namespace bbob

#endif
