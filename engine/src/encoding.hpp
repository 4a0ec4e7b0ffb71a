// Encoding: between the box a caller gives and the space the strategies
// search. A fixed component (lower bound equal to the upper) is left out of
// the search, which then costs nothing for it; an integer component is
// searched over its whole values widened by half a unit on each side, so
// that each whole value owns a cell of width 1, and a point is rounded to
// the nearest before it is evaluated. A planned point becomes the caller's
// by putting the fixed values back and rounding: so the caller's point is a
// function of the planned one, and the run's books, table and saved state
// all stay in the search's space.
#ifndef ORVANTA_ENCODING_HPP
#define ORVANTA_ENCODING_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <orvanta/options.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime_configuration.hpp"

namespace orvanta::detail {

class Encoding {
 public:
  using Bounds = std::vector<std::pair<double, double>>;

  // Checks the caller's box and options.integers; throws OptionError or
  // std::invalid_argument naming the first that is wrong.
  Encoding(const Bounds& box, const Options& options, Naming naming = Naming::cpp);

  // Whether points pass as they are: nothing fixed, nothing whole.
  bool identity() const { return plain; }
  std::size_t dimension() const { return given.size(); }
  // The caller's box, as given.
  const Bounds& box() const { return given; }
  // It with each unbounded side at the edge of the region scouts are drawn
  // from: scoutReach steps from the start.
  Bounds checkedBox() const {
    Bounds checked = given;
    for (std::size_t i = 0; i < free.size(); ++i)
      if (!whole[i]) checked[free[i]] = space[i];
    return checked;
  }
  static constexpr double scoutReach = 10;
  // The searched limits, infinite on a side left unbounded; empty when none is.
  const std::vector<double>& lowerLimits() const { return limitLower; }
  const std::vector<double>& upperLimits() const { return limitUpper; }
  // The box the strategies search, and which of its components are whole.
  const Bounds& searched() const { return space; }
  const std::vector<char>& integral() const { return whole; }
  // The options as the search's space reads them: the start, the initial
  // points and per-component steps without their fixed components.
  Options searchedOptions(const Options& options) const;

  // The searched point of one of the caller's, or why it is none: a
  // component outside its bounds, a fixed one not at its value, an integer
  // one not whole.
  std::string contract(const double* point, double* searched) const {
    for (std::size_t k = 0; k < given.size(); ++k) {
      const auto [lower, upper] = given[k];
      if (!(point[k] >= lower && point[k] <= upper))
        return "component " + std::to_string(k) + " must lie within its bounds [" + textOf(lower) +
               ", " + textOf(upper) + "], got " + textOf(point[k]);
    }
    if (plain) {
      std::copy(point, point + given.size(), searched);
      return {};
    }
    // free is in the caller's order: a cursor along it tells the fixed apart.
    for (std::size_t k = 0, next = 0; k < given.size(); ++k)
      if (next < free.size() && free[next] == k)
        ++next;
      else if (point[k] != fixed[k])
        return "component " + std::to_string(k) + " is fixed at " + textOf(fixed[k]) + ", got " +
               textOf(point[k]);
    for (std::size_t i = 0; i < free.size(); ++i) {
      const double v = point[free[i]];
      if (whole[i] && v != std::nearbyint(v))
        return "component " + std::to_string(free[i]) + " takes whole values, got " + textOf(v);
      searched[i] = v;
    }
    return {};
  }

  // The caller's point of a planned one.
  void expand(const double* planned, double* point) const {
    std::copy(fixed.begin(), fixed.end(), point);
    for (std::size_t i = 0; i < free.size(); ++i) {
      const double v = planned[i];
      point[free[i]] = whole[i] ? std::clamp(std::nearbyint(v), least[i], most[i]) : v;
    }
  }

 private:
  static std::string componentName(std::size_t k, Naming naming) {
    return naming == Naming::python ? "bounds[" + std::to_string(k) + "]"
                                    : "box component " + std::to_string(k);
  }
  std::vector<double> dropFixed(const std::vector<double>& values) const;

  Bounds given, space;
  std::vector<std::size_t> free;               // the caller's component of each searched one
  std::vector<double> fixed;                   // the caller's point with the fixed values in place
  std::vector<char> whole;                     // per searched component: whether integral
  std::vector<double> least, most;             // per searched component: its whole bounds
  std::vector<double> limitLower, limitUpper;  // with an unbounded side: the searched limits
  bool plain = true, open = false;
};

inline Encoding::Encoding(const Bounds& bounds, const Options& options, Naming naming)
    : given(bounds) {
  const std::size_t n = bounds.size();
  if (n == 0) rejectOption("box must have at least one component", "none");
  std::vector<char> integer(n, 0);
  const std::string integers = naming == Naming::python ? "integrality" : "options.integers";
  for (const int k : options.integers) {
    if (k < 0 || static_cast<std::size_t>(k) >= n)
      throw OptionError("integers", "orvanta: " + integers +
                                        " must name components of the box, 0 to " +
                                        std::to_string(n - 1) + ", got " + std::to_string(k));
    if (integer[static_cast<std::size_t>(k)])
      throw OptionError("integers", "orvanta: " + integers +
                                        " must name each component once, got " + std::to_string(k) +
                                        " twice");
    integer[static_cast<std::size_t>(k)] = 1;
  }
  // The whole values of a component: its bounds, rounded inwards if integral;
  // for a side left unbounded, the edge of the region scouts are drawn from.
  const auto range = [&](std::size_t k) {
    // Not a structured binding, which clang 14's lambdas cannot capture.
    const double lower = bounds[k].first, upper = bounds[k].second;
    const auto fail = [&](const std::string& what) {
      rejectOption(componentName(k, naming) + what, textOf(lower) + ", " + textOf(upper));
    };
    if (std::isnan(lower) || std::isnan(upper) || lower == INFINITY || upper == -INFINITY)
      fail(" must have finite bounds");
    if (!(lower <= upper)) fail(" must have its lower bound at most its upper bound");
    if (std::isinf(lower) || std::isinf(upper)) {
      if (integer[k]) fail(" is an integer and must have finite bounds");
      if (options.start.size() != n || options.initialStep.size() != n)
        fail(naming == Naming::python
                 ? " must have finite bounds, or x0 and a step per component in sigma0 to give "
                   "it a scale"
                 : " must have finite bounds, or options.start and a step per component in "
                   "options.initialStep (shaped) to give it a scale");
      const double centre = options.start[k], reach = scoutReach * options.initialStep[k];
      if (!std::isfinite(centre) || !(reach > 0 && std::isfinite(reach)))
        fail(" is unbounded, and its start and step must be finite");
      return std::pair(std::isinf(lower) ? centre - reach : std::max(lower, centre - reach),
                       std::isinf(upper) ? centre + reach : std::min(upper, centre + reach));
    }
    if (!std::isfinite(upper - lower)) fail(" must have a finite width");
    if (!integer[k]) return std::pair(lower, upper);
    const std::pair whole(std::ceil(lower), std::floor(upper));
    if (whole.first > whole.second) fail(" is an integer but holds no whole number");
    return whole;
  };
  std::size_t freeCount = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto [lower, upper] = range(k);
    open = open || std::isinf(bounds[k].first) || std::isinf(bounds[k].second);
    plain = plain && !integer[k] && lower < upper && !open;
    freeCount += lower < upper;
  }
  if (freeCount == 0)
    rejectOption("box must have a component that is not fixed (lower below upper)",
                 std::to_string(n) + " fixed");
  whole.assign(freeCount, 0);
  if (plain) {
    space = bounds;
    return;
  }
  fixed.assign(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const auto [lower, upper] = range(k);
    if (lower == upper) {
      fixed[k] = lower;
      continue;
    }
    whole[free.size()] = integer[k];
    if (open) {
      limitLower.push_back(std::isinf(bounds[k].first) ? -INFINITY : lower - integer[k] * 0.5);
      limitUpper.push_back(std::isinf(bounds[k].second) ? INFINITY : upper + integer[k] * 0.5);
    }
    free.push_back(k);
    least.push_back(lower);
    most.push_back(upper);
    space.emplace_back(integer[k] ? lower - 0.5 : lower, integer[k] ? upper + 0.5 : upper);
  }
}

inline std::vector<double> Encoding::dropFixed(const std::vector<double>& values) const {
  std::vector<double> kept;
  const std::size_t n = given.size();
  for (std::size_t p = 0; p + n <= values.size(); p += n)
    for (const std::size_t k : free) kept.push_back(values[p + k]);
  return kept;
}

inline Options Encoding::searchedOptions(const Options& options) const {
  Options searched = options;
  searched.integers.clear();
  if (plain) return searched;
  searched.start = dropFixed(options.start);
  searched.initialPoints = dropFixed(options.initialPoints);
  if (options.initialStep.size() > 1) searched.initialStep = dropFixed(options.initialStep);
  return searched;
}

// Every check of a run's options and box, in their order, naming what is
// wrong as naming says: the options alone, the box, the sizes, and the
// options against the box (with an unbounded side at the region scouts are
// drawn from). Returns the box's encoding.
inline Encoding checkedEncoding(const Encoding::Bounds& box, const Options& options,
                                Naming naming = Naming::cpp) {
  checkOptions(options, naming);
  Encoding encoding(box, options, naming);
  checkSizes(options, static_cast<int>(box.size()), naming);
  std::vector<double> lower, upper;
  lower.reserve(box.size());
  upper.reserve(box.size());
  for (const auto& [low, high] : encoding.checkedBox()) {
    lower.push_back(low);
    upper.push_back(high);
  }
  checkAgainstBox(options, lower, upper, naming);
  return encoding;
}

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
