// Clipping points to the box, component by component: what the shaped
// strategy does to every forager it plans, so compiled, as its linear
// algebra is, for the widest vectors the processor has (wide_vectors.hpp).
// A clipped component is its bound or itself, so every width gives the
// same bits.
#ifndef ORVANTA_BOX_CLIPPING_HPP
#define ORVANTA_BOX_CLIPPING_HPP

#include <algorithm>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>

#include "wide_vectors.hpp"
#if ORVANTA_DETAIL_WIDE
#include <immintrin.h>
#endif

namespace orvanta::detail {

// Each of count points of n components, from drawn, within lower and upper
// componentwise, into points (a NaN component stays NaN).
ORVANTA_DETAIL_BODY void clipBody(const double* __restrict drawn, double* __restrict points,
                                  const double* __restrict lower, const double* __restrict upper,
                                  int n, int count) {
  for (int f = 0; f < count; ++f, drawn += n, points += n)
    for (int k = 0; k < n; ++k) points[k] = std::min(std::max(drawn[k], lower[k]), upper[k]);
}

#if ORVANTA_DETAIL_WIDE
// Four foragers' components are a whole number of vectors of four: the
// bounds laid out for four foragers, the batch is clipped as one run of
// vectors, without a loop over each forager's components and its
// remainder. max(lower, x) and min(upper, x) take x unless it lies beyond
// the bound, a NaN x too, as the scalar std::max(x, lower) and
// std::min(x, upper) do.
ORVANTA_DETAIL_WIDE_TARGET inline void clipWide(const double* drawn, double* points,
                                                const double* lower, const double* upper, int n,
                                                int count) {
  constexpr int tiled = 4, most = 64;
  if (n > most || count < tiled) return clipBody(drawn, points, lower, upper, n, count);
  alignas(32) double lows[tiled * most], highs[tiled * most];
  const int tile = tiled * n;
  for (int j = 0; j < tile; ++j) {
    lows[j] = lower[j % n];
    highs[j] = upper[j % n];
  }
  int f = 0;
  for (; f + tiled <= count; f += tiled, drawn += tile, points += tile)
    for (int j = 0; j < tile; j += 4) {
      const __m256d x = _mm256_loadu_pd(drawn + j);
      _mm256_storeu_pd(points + j, _mm256_min_pd(_mm256_load_pd(highs + j),
                                                 _mm256_max_pd(_mm256_load_pd(lows + j), x)));
    }
  clipBody(drawn, points, lower, upper, n, count - f);
}
#endif

// How far each of count foragers, drawn at drawn and evaluated at points,
// was clipped, in widths, squared: over every component into all[f], and
// over those whose far[k] is not 0 into farOnly[f]. Four interleaved
// partial sums, as dot (row_kernels.hpp) takes them, so that every width
// gives the same bits.
ORVANTA_DETAIL_BODY void clippingsBody(const double* __restrict drawn,
                                       const double* __restrict points,
                                       const double* __restrict widths,
                                       const double* __restrict far, int n, int count,
                                       double* __restrict all, double* __restrict farOnly) {
  for (int f = 0; f < count; ++f, drawn += n, points += n) {
    double s[4] = {0.0, 0.0, 0.0, 0.0}, t[4] = {0.0, 0.0, 0.0, 0.0};
    const auto term = [&](int k, double& sum, double& farSum) {
      const double moved = (drawn[k] - points[k]) / widths[k];
      const double squared = moved * moved;
      sum += squared;
      farSum += far[k] != 0 ? squared : 0.0;
    };
    int k = 0;
    for (; k + 3 < n; k += 4)
      for (int l = 0; l < 4; ++l) term(k + l, s[l], t[l]);
    double sum = (s[0] + s[1]) + (s[2] + s[3]), farSum = (t[0] + t[1]) + (t[2] + t[3]);
    for (; k < n; ++k) term(k, sum, farSum);
    all[f] = sum;
    farOnly[f] = farSum;
  }
}

#if ORVANTA_DETAIL_WIDE
ORVANTA_DETAIL_WIDE_TARGET inline void clippingsWide(const double* drawn, const double* points,
                                                     const double* widths, const double* far, int n,
                                                     int count, double* all, double* farOnly) {
  clippingsBody(drawn, points, widths, far, n, count, all, farOnly);
}
#endif

inline void clippingsOf(const double* drawn, const double* points, const double* widths,
                        const double* far, int n, int count, double* all, double* farOnly) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return clippingsWide(drawn, points, widths, far, n, count, all, farOnly);
#endif
  clippingsBody(drawn, points, widths, far, n, count, all, farOnly);
}

inline void clipToBox(const double* drawn, double* points, const double* lower, const double* upper,
                      int n, int count) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors()) return clipWide(drawn, points, lower, upper, n, count);
#endif
  clipBody(drawn, points, lower, upper, n, count);
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
