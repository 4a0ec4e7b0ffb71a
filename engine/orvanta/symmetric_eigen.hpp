// The eigen-decomposition of a symmetric matrix by the cyclic Jacobi method
// (Jacobi 1846; Golub and Van Loan, Matrix Computations, section 8.5): plane
// rotations, each zeroing one off-diagonal pair, swept over the matrix until
// what is left off the diagonal is negligible. It is slower than reducing to
// a tridiagonal form first, but short, accurate to the last bits for the
// small matrices a search distribution has, and its operations are fixed by
// the matrix alone, so the same matrix always gives the same bits.
#ifndef ORVANTA_SYMMETRIC_EIGEN_HPP
#define ORVANTA_SYMMETRIC_EIGEN_HPP

#include <cmath>
#include <cstddef>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"

namespace orvanta::detail {

// matrix: n × n, row-major, symmetric; overwritten. On return values[k] is
// the k-th eigenvalue and column k of vectors (row-major, n × n) its unit
// eigenvector.
inline void symmetricEigen(std::vector<double>& matrix, int n, double* values, double* vectors) {
  const auto at = [n](std::vector<double>& m, int row, int column) -> double& {
    return m[static_cast<std::size_t>(row) * n + column];
  };
  for (int i = 0; i < n * n; ++i) vectors[i] = 0;
  for (int i = 0; i < n; ++i) vectors[i * n + i] = 1;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0, diagonal = 0;
    for (int p = 0; p < n; ++p) {
      diagonal += at(matrix, p, p) * at(matrix, p, p);
      for (int q = p + 1; q < n; ++q) off += at(matrix, p, q) * at(matrix, p, q);
    }
    if (!(off > 1e-32 * diagonal)) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = at(matrix, p, q);
        if (apq == 0) continue;
        const double theta = (at(matrix, q, q) - at(matrix, p, p)) / (2 * apq);
        const double t =
            std::fabs(theta) > 1e150
                ? 1 / (2 * theta)
                : (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double kp = at(matrix, k, p), kq = at(matrix, k, q);
          at(matrix, k, p) = c * kp - s * kq;
          at(matrix, k, q) = s * kp + c * kq;
        }
        for (int k = 0; k < n; ++k) {
          const double pk = at(matrix, p, k), qk = at(matrix, q, k);
          at(matrix, p, k) = c * pk - s * qk;
          at(matrix, q, k) = s * pk + c * qk;
        }
        for (int k = 0; k < n; ++k) {
          double* row = vectors + static_cast<std::size_t>(k) * n;
          const double kp = row[p], kq = row[q];
          row[p] = c * kp - s * kq;
          row[q] = s * kp + c * kq;
        }
      }
  }
  for (int k = 0; k < n; ++k) values[k] = at(matrix, k, k);
}

}  // namespace orvanta::detail

#include "detail/exact_arithmetic_end.hpp"

#endif
