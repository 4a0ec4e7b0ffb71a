// The row kernels the shaped strategy's linear algebra is made of: y += a x
// along contiguous rows, x · y, and the four-lane type its kernels use. Each
// element's operations are in the order written, so that the compiler can
// vectorise the loops without reassociating, and the same inputs always give
// the same bits. They are inlined into the shaped strategy's linear algebra,
// which is compiled for the widest vectors the processor has
// (detail/wide_vectors.hpp).
#ifndef ORVANTA_ROW_KERNELS_HPP
#define ORVANTA_ROW_KERNELS_HPP

#include <cstddef>
#include <cstring>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>

#include "wide_vectors.hpp"

namespace orvanta::detail {

// Four doubles operated on as one: a wide vector where the function is
// compiled for one, two halves or four scalars otherwise. Each lane goes
// through the IEEE operations written, so either gives the same bits; the
// kernels below that use them need no auto-vectorising, alias checks or
// alignment peeling, which cost more than the arithmetic on short columns.
#if defined(__GNUC__) || defined(__clang__)
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
#else
struct Lanes {
  double lane[4];
  double& operator[](int i) { return lane[i]; }
  friend Lanes operator+(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.lane[i] += b.lane[i];
    return a;
  }
  friend Lanes operator-(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.lane[i] -= b.lane[i];
    return a;
  }
  friend Lanes operator*(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.lane[i] *= b.lane[i];
    return a;
  }
  friend Lanes operator/(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.lane[i] /= b.lane[i];
    return a;
  }
  friend Lanes operator-(double a, Lanes b) {
    for (int i = 0; i < 4; ++i) b.lane[i] = a - b.lane[i];
    return b;
  }
};
#endif
// Lanes pass by reference only, never by value, so that no call between
// code compiled for one width and code compiled for another carries one.
ORVANTA_DETAIL_BODY void loadLanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
ORVANTA_DETAIL_BODY void storeLanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }
ORVANTA_DETAIL_BODY void splat(Lanes& v, double a) {
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
  // One lane's shuffle: GCC makes it one broadcast of the width of the
  // function it is inlined into, where it builds the four lanes of a
  // constructor for the baseline's, in two instructions.
  const Lanes one = {a};
  v = __builtin_shufflevector(one, one, 0, 0, 0, 0);
#elif defined(__GNUC__)
  v = Lanes{a, a, a, a};
#else
  v = Lanes{{a, a, a, a}};
#endif
}

// Row kernels on distinct rows, which the compiler vectorises as written:
// each element's operations are in the order written, whatever the width.
// y += a x.
ORVANTA_DETAIL_BODY void addScaled(double* __restrict y, const double* __restrict x, double a,
                                   int n) {
  for (int i = 0; i < n; ++i) y[i] += x[i] * a;
}
// x · y as four interleaved partial sums, lane l taking the terms l, l + 4,
// l + 8, ... in order, then (s0 + s1) + (s2 + s3) and the last n mod 4
// terms one after the other: a fixed order, so that the lanes are one wide
// vector or four scalars with the same bits.
ORVANTA_DETAIL_BODY double dot(const double* __restrict x, const double* __restrict y, int n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 3 < n; i += 4)
    for (int l = 0; l < 4; ++l) s[l] += x[i + l] * y[i + l];
  double sum = (s[0] + s[1]) + (s[2] + s[3]);
  for (; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
