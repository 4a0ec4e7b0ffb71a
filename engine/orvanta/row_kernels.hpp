// The row kernels the shaped strategy's linear algebra is made of: y += a x
// and y += a[0] x[0] + a[1] x[1] + ..., along contiguous rows. Each
// element's operations are in the order written, so that the compiler can
// vectorise the loops without reassociating, and the same inputs always give
// the same bits.
#ifndef ORVANTA_ROW_KERNELS_HPP
#define ORVANTA_ROW_KERNELS_HPP

#include <cstddef>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"

// Wide vectors where the processor has them: on x86-64 the kernels below are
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

}  // namespace orvanta::detail

#undef ORVANTA_DETAIL_WIDE
#undef ORVANTA_DETAIL_BODY

#include "detail/exact_arithmetic_end.hpp"

#endif
