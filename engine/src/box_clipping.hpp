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

#include "row_kernels.hpp"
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
// was clipped, in widths, squared: over every component into all[f], as
// four interleaved partial sums (as dot in row_kernels.hpp takes them), and
// over the farCount components listed in far, one after the other, into
// farOnly[f]. A fixed order, so that every width gives the same bits.
ORVANTA_DETAIL_BODY void clippingsBody(const double* __restrict drawn,
                                       const double* __restrict points,
                                       const double* __restrict widths, const int* __restrict far,
                                       int farCount, int n, int count, double* __restrict all,
                                       double* __restrict farOnly) {
  const auto squaredMove = [&](int k) {
    const double moved = (drawn[k] - points[k]) / widths[k];
    return moved * moved;
  };
  for (int f = 0; f < count; ++f, drawn += n, points += n) {
    Lanes sum{}, from{}, to{}, width{}, moved{};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      loadLanes(from, drawn + k);
      loadLanes(to, points + k);
      loadLanes(width, widths + k);
      moved = (from - to) / width;
      sum = sum + moved * moved;
    }
    double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    for (; k < n; ++k) total += squaredMove(k);
    double farTotal = 0;
    for (int j = 0; j < farCount; ++j) farTotal += squaredMove(far[j]);
    all[f] = total;
    farOnly[f] = farTotal;
  }
}

#if ORVANTA_DETAIL_WIDE
ORVANTA_DETAIL_WIDE_TARGET inline void clippingsWide(const double* drawn, const double* points,
                                                     const double* widths, const int* far,
                                                     int farCount, int n, int count, double* all,
                                                     double* farOnly) {
  clippingsBody(drawn, points, widths, far, farCount, n, count, all, farOnly);
}
#endif

inline void clippingsOf(const double* drawn, const double* points, const double* widths,
                        const int* far, int farCount, int n, int count, double* all,
                        double* farOnly) {
#if ORVANTA_DETAIL_WIDE
  if (hasWideVectors())
    return clippingsWide(drawn, points, widths, far, farCount, n, count, all, farOnly);
#endif
  clippingsBody(drawn, points, widths, far, farCount, n, count, all, farOnly);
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
