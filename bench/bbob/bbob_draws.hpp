// Seeded draws for the BBOB instances: a splitmix64 generator, uniform and
// Gaussian numbers, signs, permutations and random rotations, the small
// square matrices they fill, and the permuted block-diagonal rotations of the
// large-scale suite. Every draw is built from integer operations and
// correctly rounded +, -, *, / and sqrt only (the Gaussian's logarithm is a
// series of our own, not the C library's), so with fused multiply-add off an
// instance is the same, bit for bit, on every platform.
#ifndef ORVANTA_BENCH_BBOB_DRAWS_HPP
#define ORVANTA_BENCH_BBOB_DRAWS_HPP

#include <algorithm>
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

// A permutation by truncated uniform swaps: starting from the identity, each
// of the count positions i, taken in random order, swaps its entry with that
// of a position j drawn uniformly from those within range of i (|i - j| <=
// range, j != i, inside 0..count-1). An entry may be moved more than once,
// but most end within a range or two of where they began, so the
// permutation mixes neighbouring blocks more than distant ones. A range of 0
// (or a count of 1) leaves the identity.
inline std::vector<std::size_t> truncatedSwaps(Generator& generator, std::size_t count,
                                               std::size_t range) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (range == 0 || count < 2) return order;
  for (const std::size_t i : generator.permutation(count)) {
    const std::size_t lower = i > range ? i - range : 0;
    const std::size_t upper = std::min(count - 1, i + range);
    // upper - lower candidates besides i itself; skip over i.
    std::size_t j = lower + generator.below(upper - lower);
    if (j >= i) ++j;
    std::swap(order[i], order[j]);
  }
  return order;
}

// R = P_left B P_right: B is block-diagonal with orthogonal blocks of
// blockSize rows (the last block takes what is left), and the permutations
// act as (P x)_i = x_perm(i). R x costs O(size blockSize) and R is never
// formed: (R x)_i = sum over j in the block of row left(i) of
// B(left(i), j) x_right(j).
struct BlockRotation {
  int size = 0;
  int blockSize = 0;
  std::vector<double> blocks;  // the blocks one after another, each row-major
  std::vector<std::size_t> left, right;

  int blockOf(int row) const { return row / blockSize; }
  int blockStart(int block) const { return block * blockSize; }
  int blockLength(int block) const { return std::min(blockSize, size - blockStart(block)); }
  // Row r of B restricted to its block: blockLength entries for columns blockStart.. on.
  std::span<const double> blockRow(int r) const {
    const int block = blockOf(r);
    const int start = blockStart(block);
    const int length = blockLength(block);
    const auto offset =
        static_cast<std::size_t>(start) * blockSize + static_cast<std::size_t>(r - start) * length;
    return std::span<const double>(blocks).subspan(offset, length);
  }

  // out = R in; out and in must not overlap.
  void apply(std::span<const double> in, std::span<double> out) const {
    for (int i = 0; i < size; ++i) {
      const int r = static_cast<int>(left[i]);
      const auto row = blockRow(r);
      const int start = blockStart(blockOf(r));
      double sum = 0;
      for (std::size_t j = 0; j < row.size(); ++j) sum += row[j] * in[right[start + j]];
      out[i] = sum;
    }
  }

  // out = R^T in; out and in must not overlap.
  void applyTransposed(std::span<const double> in, std::span<double> out) const {
    std::fill(out.begin(), out.end(), 0.0);
    for (int i = 0; i < size; ++i) {
      const int r = static_cast<int>(left[i]);
      const auto row = blockRow(r);
      const int start = blockStart(blockOf(r));
      for (std::size_t j = 0; j < row.size(); ++j) out[right[start + j]] += row[j] * in[i];
    }
  }

  // The entry R(row, column), for checks: 0 off the permuted blocks.
  double operator()(int row, int column) const {
    const int r = static_cast<int>(left[row]);
    const int start = blockStart(blockOf(r));
    const auto blockRowValues = blockRow(r);
    for (std::size_t j = 0; j < blockRowValues.size(); ++j)
      if (right[start + j] == static_cast<std::size_t>(column)) return blockRowValues[j];
    return 0;
  }
};

// A random R = P_left B P_right: every block drawn as randomRotation draws a
// square matrix, then P_left and P_right by truncated swaps with swapRange.
inline BlockRotation randomBlockRotation(Generator& generator, int size, int blockSize,
                                         int swapRange) {
  BlockRotation rotation;
  rotation.size = size;
  rotation.blockSize = blockSize;
  rotation.blocks.reserve(static_cast<std::size_t>(size) * blockSize);
  for (int block = 0; rotation.blockStart(block) < size; ++block) {
    const Matrix drawn = randomRotation(generator, rotation.blockLength(block));
    rotation.blocks.insert(rotation.blocks.end(), drawn.values.begin(), drawn.values.end());
  }
  const auto count = static_cast<std::size_t>(size);
  const auto range = static_cast<std::size_t>(swapRange);
  rotation.left = truncatedSwaps(generator, count, range);
  rotation.right = truncatedSwaps(generator, count, range);
  return rotation;
}

}  // namespace bbob

#endif
