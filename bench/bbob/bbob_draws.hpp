// Seeded draws for the BBOB instances: a splitmix64 generator, uniform and
// Gaussian numbers, signs, permutations and random rotations, and the small
// square matrices they fill. Every draw is built from integer operations and
// correctly rounded +, -, *, / and sqrt only (the Gaussian's logarithm is a
// series of our own, not the C library's), so with fused multiply-add off an
// instance is the same, bit for bit, on every platform.
#ifndef ORVANTA_BENCH_BBOB_DRAWS_HPP
#define ORVANTA_BENCH_BBOB_DRAWS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace bbob {

// The natural logarithm of a positive finite x from a series in basic
// arithmetic: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(t) with
// t = (m - 1) / (m + 1), |t| < 0.172, summed to 15 odd powers (error below 1e-17).
inline double logarithm(double x) {
  int exponent = 0;
  double mantissa =
      std::frexp(x, &exponent);  // exact: x = mantissa 2^exponent, mantissa in [0.5, 1)
  if (mantissa < 0.70710678118654752) {
    mantissa *= 2;
    --exponent;
  }
  const double t = (mantissa - 1) / (mantissa + 1);
  const double tSquared = t * t;
  double series = 0;
  for (int k = 14; k >= 0; --k) series = series * tSquared + 1.0 / (2 * k + 1);
  constexpr double ln2 = 0.69314718055994531;
  return 2 * t * series + exponent * ln2;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}

  // splitmix64.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // In [0, 1), on the grid of multiples of 2^-53.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lower, double upper) { return lower + (upper - lower) * uniform(); }

  // -1 or +1 with equal chance.
  double sign() { return (next() >> 63) != 0 ? 1.0 : -1.0; }

  // In [0, count); the modulo's bias is below count / 2^64.
  std::size_t below(std::size_t count) { return static_cast<std::size_t>(next() % count); }

  // Standard normal, by the polar method: one of each accepted pair.
  double gaussian() {
    for (;;) {
      const double u = uniform(-1, 1);
      const double v = uniform(-1, 1);
      const double s = u * u + v * v;
      if (s > 0 && s < 1) return u * std::sqrt(-2 * logarithm(s) / s);
    }
  }

  // 0, 1, ..., count - 1 in random order (Fisher-Yates).
  std::vector<std::size_t> permutation(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[below(i)]);
    return order;
  }

 private:
  std::uint64_t state_;
};

// A square matrix, row-major.
struct Matrix {
  int size = 0;
  std::vector<double> values;

  static Matrix zero(int size) {
    return {size, std::vector<double>(static_cast<std::size_t>(size) * size, 0.0)};
  }
  static Matrix identity(int size) {
    Matrix matrix = zero(size);
    for (int i = 0; i < size; ++i) matrix(i, i) = 1;
    return matrix;
  }

  double& operator()(int row, int column) {
    return values[static_cast<std::size_t>(row) * size + column];
  }
  double operator()(int row, int column) const {
    return values[static_cast<std::size_t>(row) * size + column];
  }
  std::span<double> row(int i) {
    return std::span<double>(values).subspan(static_cast<std::size_t>(i) * size, size);
  }
  std::span<const double> row(int i) const {
    return std::span<const double>(values).subspan(static_cast<std::size_t>(i) * size, size);
  }
};

// out = matrix in; out and in must not overlap.
inline void multiply(const Matrix& matrix, std::span<const double> in, std::span<double> out) {
  for (int i = 0; i < matrix.size; ++i) {
    double sum = 0;
    const auto row = matrix.row(i);
    for (int j = 0; j < matrix.size; ++j) sum += row[j] * in[j];
    out[i] = sum;
  }
}

inline Matrix product(const Matrix& left, const Matrix& right) {
  Matrix result = Matrix::zero(left.size);
  for (int i = 0; i < left.size; ++i)
    for (int k = 0; k < left.size; ++k)
      for (int j = 0; j < left.size; ++j) result(i, j) += left(i, k) * right(k, j);
  return result;
}

// diag(diagonal) matrix: row i of matrix scaled by diagonal[i].
inline Matrix scaleRows(std::span<const double> diagonal, Matrix matrix) {
  for (int i = 0; i < matrix.size; ++i)
    for (double& value : matrix.row(i)) value *= diagonal[i];
  return matrix;
}

inline double dot(std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// A random orthogonal matrix: Gram-Schmidt on the rows of a matrix of standard
// normal draws. Each row is orthogonalised twice against the rows before it,
// which keeps R R^T = I to a few ulps even when the draws are nearly dependent.
inline Matrix randomRotation(Generator& generator, int size) {
  Matrix matrix = Matrix::zero(size);
  for (double& value : matrix.values) value = generator.gaussian();
  for (int i = 0; i < size; ++i) {
    const auto row = matrix.row(i);
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < i; ++j) {
        const auto earlier = matrix.row(j);
        const double projection = dot(row, earlier);
        for (int k = 0; k < size; ++k) row[k] -= projection * earlier[k];
      }
    const double norm = std::sqrt(dot(row, row));
    for (double& value : row) value /= norm;
  }
  return matrix;
}

}  // namespace bbob

#endif
