// The margin that keeps a site of the shaped strategy moving along its
// integer components (Hamano, Saito, Nomura and Shirakawa 2022, "CMA-ES
// with margin: lower-bounding marginal probability for mixed-integer
// black-box optimization"). A forager's integer component is rounded before
// it is evaluated, so once the site's spread along it is small next to the
// distance from the mean to the edges of its value's cell, every forager
// rounds to the same value: the values stop telling the site anything about
// that component, and the step size shrinks on. After each generation the
// margin makes the chance of drawing another value at least alpha: with
// neighbours on both sides, at least alpha / 2 beyond each edge, by moving
// the mean and widening the component's scale (the paper's diagonal A,
// which here multiplies the box width the distribution already scales
// by); at the least or greatest value, at least alpha beyond its one edge,
// by moving the mean towards it.
#ifndef ORVANTA_INTEGER_MARGIN_HPP
#define ORVANTA_INTEGER_MARGIN_HPP

#include <algorithm>
#include <cmath>
#include <orvanta/detail/exact_arithmetic_begin.hpp>

#include "site_distribution.hpp"

namespace orvanta::detail {

// The standard normal distribution function.
inline double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Its inverse for p in (0, 1): a rational first guess (Acklam's), then one
// Halley step on the distribution function, good to the last few bits.
inline double normalQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  const auto tail = [&](double q) {
    const double r = std::sqrt(-2 * std::log(q));
    return (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5]) /
           ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1);
  };
  double x;
  if (p < 0.02425) {
    x = tail(p);
  } else if (p > 1 - 0.02425) {
    x = -tail(1 - p);
  } else {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  const double e = normalCdf(x) - p;
  const double u = e * std::sqrt(2 * 3.14159265358979323846) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

// Moves the variance of component k from C into its scale, leaving the
// distribution as it is: C becomes D C D and the scale D^-1 scale, with D
// the identity but for 1 / sqrt(C_kk) at k (L's row k scales by it), and
// the covariance path follows (the rules are invariant under such a change
// of units). Selection keeps shrinking an integer component's variance once
// its value is settled while the margin widens its scale, and without this
// C's condition number would grow without bound and end the site.
inline void moveVarianceToScale(SiteDistribution& site, int k) {
  const auto at = static_cast<std::size_t>(k);
  const double root = std::sqrt(site.variance(k));
  if (!(root > 0) || !std::isfinite(root) || root == 1) return;
  site.scale[at] *= root;
  site.scaleComponent(k, 1 / root);
  site.pathC[at] /= root;
}

// Applies the margin to component k of the site, whose values are the whole
// numbers from least to most (at least two of them), each owning the cell
// of width 1 around it; whether it changed the distribution.
inline bool applyIntegerMargin(SiteDistribution& site, int k, double least, double most,
                               double alpha) {
  const auto at = static_cast<std::size_t>(k);
  const double mean = site.mean[at], spread = site.spread(k);
  if (!(spread > 0) || !std::isfinite(spread)) return false;
  const double value = std::clamp(std::nearbyint(mean), least, most);
  const double low = value - 0.5, high = value + 0.5;
  if (value > least && value < most) {
    const double below = normalCdf((low - mean) / spread),
                 beyond = normalCdf((mean - high) / spread);
    const double wantBelow = std::max(below, alpha / 2), wantBeyond = std::max(beyond, alpha / 2);
    if (wantBelow == below && wantBeyond == beyond) return false;
    // The normal with those tails beyond low and high:
    // low = mean' + spread' zBelow, high = mean' - spread' zBeyond.
    const double zBelow = normalQuantile(wantBelow), zBeyond = normalQuantile(wantBeyond);
    const double widened = (high - low) / -(zBelow + zBeyond);
    site.mean[at] = low - widened * zBelow;
    site.scale[at] *= widened / spread;
    return true;
  }
  if (value < most && normalCdf((mean - high) / spread) < alpha) {
    site.mean[at] = high + spread * normalQuantile(alpha);
    return true;
  }
  if (value > least && normalCdf((low - mean) / spread) < alpha) {
    site.mean[at] = low - spread * normalQuantile(alpha);
    return true;
  }
  return false;
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
