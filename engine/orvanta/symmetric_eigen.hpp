// The eigen-decomposition of a symmetric matrix, the textbook way (Golub and
// Van Loan, Matrix Computations, sections 8.3 and 8.5; Wilkinson and
// Reinsch's tridiagonal QL): Householder reflections reduce the matrix to a
// tridiagonal one, whose eigenvalues the QL iteration with implicit
// Wilkinson shifts finds, its plane rotations accumulated into the
// reflections' product: a few n³ operations, a fraction of what sweeps of
// Jacobi rotations take. Every loop that touches a whole row runs along
// contiguous memory, with each element's sum in a fixed order, so that the
// compiler can vectorise it without reassociating; the operations are fixed
// by the matrix alone, so the same matrix always gives the same bits.
#ifndef ORVANTA_SYMMETRIC_EIGEN_HPP
#define ORVANTA_SYMMETRIC_EIGEN_HPP

#include <cmath>
#include <cstddef>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"

// Wide vectors where the processor has them: on x86-64 the loops below are
// compiled twice, for the baseline instruction set and for AVX2, and the
// processor picks one at run time. Every element goes through the same IEEE
// operations in the same order whatever the width (no contraction, no
// reassociation), so the choice never changes a bit. ORVANTA_DETAIL_BODY
// marks a body inlined into both.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(__AVX2__)
#define ORVANTA_DETAIL_WIDE 1
#define ORVANTA_DETAIL_BODY __attribute__((always_inline)) inline
#else
#define ORVANTA_DETAIL_WIDE 0
#define ORVANTA_DETAIL_BODY inline
#endif

namespace orvanta::detail {

#if ORVANTA_DETAIL_WIDE
inline bool hasWideVectors() noexcept {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Row kernels on distinct rows, which the compiler vectorises as written:
// each element's operations are in the order written, whatever the width.
// y += a x.
ORVANTA_DETAIL_BODY void addScaled(double* __restrict y, const double* __restrict x, double a,
                                   int n) {
  for (int i = 0; i < n; ++i) y[i] += x[i] * a;
}
// y += a[0] x[0] + ... + a[count - 1] x[count - 1], rounded as one term after
// the other would be, four rows a pass; row t of x starts at rows + t stride.
ORVANTA_DETAIL_BODY void addCombinationBody(double* __restrict y, const double* __restrict rows,
                                            std::size_t stride, const double* __restrict a,
                                            int count, int n) {
  int t = 0;
  for (; t + 3 < count; t += 4) {
    const double* x0 = rows + static_cast<std::size_t>(t) * stride;
    const double* x1 = x0 + stride;
    const double* x2 = x1 + stride;
    const double* x3 = x2 + stride;
    const double a0 = a[t], a1 = a[t + 1], a2 = a[t + 2], a3 = a[t + 3];
    for (int i = 0; i < n; ++i)
      y[i] = (((y[i] + x0[i] * a0) + x1[i] * a1) + x2[i] * a2) + x3[i] * a3;
  }
  if (t + 1 < count) {
    const double* x0 = rows + static_cast<std::size_t>(t) * stride;
    const double* x1 = x0 + stride;
    const double a0 = a[t], a1 = a[t + 1];
    for (int i = 0; i < n; ++i) y[i] = (y[i] + x0[i] * a0) + x1[i] * a1;
    t += 2;
  }
  if (t < count) addScaled(y, rows + static_cast<std::size_t>(t) * stride, a[t], n);
}
#if ORVANTA_DETAIL_WIDE
__attribute__((target("avx2"))) inline void addCombinationWide(double* __restrict y,
                                                               const double* __restrict rows,
                                                               std::size_t stride,
                                                               const double* __restrict a,
                                                               int count, int n) {
  addCombinationBody(y, rows, stride, a, count, n);
}
#endif
inline void addCombination(double* y, const double* rows, std::size_t stride, const double* a,
                           int count, int n) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return addCombinationWide(y, rows, stride, a, count, n);
#endif
  addCombinationBody(y, rows, stride, a, count, n);
}

// The rows (x, y) turned by the plane rotation (c, s): (c x - s y, s x + c y).
ORVANTA_DETAIL_BODY void rotateRows(double* __restrict x, double* __restrict y, double c, double s,
                                    int n) {
  for (int i = 0; i < n; ++i) {
    const double a = x[i], b = y[i];
    y[i] = s * a + c * b;
    x[i] = c * a - s * b;
  }
}

// Two rotations in one pass: (c1, s1) on the rows (middle, top), then
// (c0, s0) on (bottom, middle), each element rounded as the two passes
// would round it.
ORVANTA_DETAIL_BODY void rotateRowsTwice(double* __restrict bottom, double* __restrict middle,
                                         double* __restrict top, double c1, double s1, double c0,
                                         double s0, int n) {
  for (int i = 0; i < n; ++i) {
    const double a = middle[i], b = top[i];
    top[i] = s1 * a + c1 * b;
    const double turned = c1 * a - s1 * b, below = bottom[i];
    middle[i] = s0 * below + c0 * turned;
    bottom[i] = c0 * below - s0 * turned;
  }
}

ORVANTA_DETAIL_BODY void symmetricEigenBody(std::vector<double>& matrix, int n, double* values,
                                            double* vectors, std::vector<double>& scratch) {
  const auto row = [n](double* m, int i) { return m + static_cast<std::size_t>(i) * n; };
  double* a = matrix.data();
  scratch.resize(5 * static_cast<std::size_t>(n));
  double* off = scratch.data();              // off[i]: T's element (i, i + 1)
  double* p = scratch.data() + n;            // a reflection's A u / h
  double* scales = scratch.data() + 2 * n;   // each reflection's h, 0 for none
  double* cosines = scratch.data() + 3 * n;  // a QL step's rotations, by row
  double* sines = scratch.data() + 4 * n;
  double* d = values;

  // Reduction: for k = n - 1 down to 2, the reflection H = I - u uᵀ / h that
  // zeroes row k left of its subdiagonal, applied on both sides of the
  // leading k × k block. u is kept in row k, left of the diagonal.
  for (int k = n - 1; k >= 1; --k) {
    double* u = row(a, k);
    scales[k] = 0;
    off[k - 1] = u[k - 1];
    if (k == 1) continue;
    double largest = 0;
    for (int j = 0; j < k; ++j) largest = std::fmax(largest, std::fabs(u[j]));
    if (largest == 0) continue;
    double squares = 0;
    for (int j = 0; j < k; ++j) {
      u[j] /= largest;
      squares += u[j] * u[j];
    }
    const double g = u[k - 1] >= 0 ? -std::sqrt(squares) : std::sqrt(squares);
    off[k - 1] = largest * g;
    const double h = squares - u[k - 1] * g;
    u[k - 1] -= g;
    scales[k] = h;
    // p = A u / h, summed over the block's rows (A is symmetric).
    for (int i = 0; i < k; ++i) p[i] = 0;
    for (int j = 0; j < k; ++j) {
      const double* aj = row(a, j);
      const double uj = u[j] / h;
      for (int i = 0; i < k; ++i) p[i] += aj[i] * uj;
    }
    double up = 0;
    for (int j = 0; j < k; ++j) up += u[j] * p[j];
    const double half = up / (2 * h);
    for (int j = 0; j < k; ++j) p[j] -= half * u[j];  // q = p - (uᵀ p / 2h) u
    // A - u qᵀ - q uᵀ, on the whole block so that it stays symmetric.
    for (int i = 0; i < k; ++i) {
      double* ai = row(a, i);
      const double ui = u[i], qi = p[i];
      for (int j = 0; j < k; ++j) ai[j] -= ui * p[j] + qi * u[j];
    }
  }
  for (int i = 0; i < n; ++i) d[i] = row(a, i)[i];
  off[n - 1] = 0;

  // Q = H(n-1) ... H(2), built from the smallest reflection out: after H(k),
  // only Q's leading k × k block differs from the identity. Q's rows are
  // kept in vectors' rows for now.
  double* q = vectors;
  for (int i = 0; i < n * n; ++i) q[i] = 0;
  for (int i = 0; i < n; ++i) row(q, i)[i] = 1;
  for (int k = 2; k < n; ++k) {
    if (scales[k] == 0) continue;
    const double* u = row(a, k);
    // Q = H Q = Q - u (uᵀ Q) / h, on the block.
    for (int j = 0; j < k; ++j) p[j] = 0;
    for (int i = 0; i < k; ++i) {
      const double* qi = row(q, i);
      const double ui = u[i] / scales[k];
      for (int j = 0; j < k; ++j) p[j] += ui * qi[j];
    }
    for (int i = 0; i < k; ++i) {
      double* qi = row(q, i);
      const double ui = u[i];
      for (int j = 0; j < k; ++j) qi[j] -= ui * p[j];
    }
  }
  // The eigenvectors are Q's columns turned by the rotations: transposed
  // once, so that a rotation mixes two contiguous rows.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double t = row(q, i)[j];
      row(q, i)[j] = row(q, j)[i];
      row(q, j)[i] = t;
    }

  // Implicit QL: for each l, chase the bulge of a shifted QL step up from
  // the first negligible off-diagonal element below l until off[l] is
  // negligible too.
  for (int l = 0; l < n; ++l) {
    for (int iteration = 0; iteration < 60; ++iteration) {
      int m = l;
      for (; m < n - 1; ++m) {
        const double diagonal = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(off[m]) + diagonal == diagonal) break;
      }
      if (m == l) break;
      // The Wilkinson shift: the eigenvalue of T's leading 2 × 2 block at
      // l nearer d[l].
      double g = (d[l + 1] - d[l]) / (2 * off[l]);
      double r = std::sqrt(g * g + 1);
      g = d[m] - d[l] + off[l] / (g + (g >= 0 ? r : -r));
      double s = 1, c = 1, shift = 0;
      int i = m - 1;
      for (; i >= l; --i) {
        const double f = s * off[i], b = c * off[i];
        r = std::sqrt(f * f + g * g);
        off[i + 1] = r;
        if (r == 0) {  // underflow: deflate here and start the step again
          d[i + 1] -= shift;
          off[m] = 0;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - shift;
        r = (d[i] - g) * s + 2 * c * b;
        shift = s * r;
        d[i + 1] = g + shift;
        g = c * r - b;
        cosines[i] = c;
        sines[i] = s;
      }
      // The step's rotations on the eigenvectors, rows i and i + 1 for i from
      // m - 1 down to the last one made, two a pass.
      int turned = m - 1;
      for (; turned - 1 > i; turned -= 2)
        rotateRowsTwice(row(q, turned - 1), row(q, turned), row(q, turned + 1), cosines[turned],
                        sines[turned], cosines[turned - 1], sines[turned - 1], n);
      if (turned > i)
        rotateRows(row(q, turned), row(q, turned + 1), cosines[turned], sines[turned], n);
      if (r == 0 && i >= l) continue;
      d[l] -= shift;
      off[l] = g;
      off[m] = 0;
    }
  }
}

#if ORVANTA_DETAIL_WIDE
__attribute__((target("avx2"))) inline void symmetricEigenWide(std::vector<double>& matrix, int n,
                                                               double* values, double* vectors,
                                                               std::vector<double>& scratch) {
  symmetricEigenBody(matrix, n, values, vectors, scratch);
}
#endif

// matrix: n × n, row-major, symmetric; overwritten. scratch: any vector,
// resized to 5 n. On return values[k] is the k-th eigenvalue and row k of
// vectors (row-major, n × n) its unit eigenvector.
inline void symmetricEigen(std::vector<double>& matrix, int n, double* values, double* vectors,
                           std::vector<double>& scratch) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return symmetricEigenWide(matrix, n, values, vectors, scratch);
#endif
  symmetricEigenBody(matrix, n, values, vectors, scratch);
}

}  // namespace orvanta::detail

#undef ORVANTA_DETAIL_WIDE
#undef ORVANTA_DETAIL_BODY

#include "detail/exact_arithmetic_end.hpp"

#endif
