// The configuration of a run made at run time: a box with bounds per
// component and the colony's counts from Options. It has the shape the colony
// reads (see FixedConfiguration), and it keeps the run's books: objective
// calls against the budget, and the best point evaluated, which is the run's
// result, and the best value when it last improved by more than the
// tolerance, which the tolerance stop reads. It holds no objective: the values come from whoever
// evaluates the candidates (see search.hpp).
#ifndef ORVANTA_RUNTIME_CONFIGURATION_HPP
#define ORVANTA_RUNTIME_CONFIGURATION_HPP

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <orvanta/colony/configuration.hpp>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>
#include <orvanta/options.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvanta {

namespace detail {

[[noreturn]] inline void rejectOption(const std::string& what, const std::string& value) {
  throw std::invalid_argument("orvanta: " + what + ", got " + value);
}

// The shortest text that reads back as the value: 0.5, 1e+308, inf, nan.
inline std::string textOf(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A list of them: [0.5, 1, 2].
inline std::string textOf(std::span<const double> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + textOf(values[i]);
  return text + "]";
}

// An option's value as messages show it.
template <class T>
std::string valueText(const T& value) {
  if constexpr (std::is_same_v<T, std::vector<double>>)
    return textOf(std::span<const double>(value));
  else if constexpr (std::is_same_v<T, std::vector<int>>) {
    std::string text = "[";
    for (std::size_t i = 0; i < value.size(); ++i)
      text += (i ? ", " : "") + std::to_string(value[i]);
    return text + "]";
  } else if constexpr (std::is_floating_point_v<T>)
    return textOf(value);
  else if constexpr (std::is_same_v<T, Strategy>)
    return std::to_string(static_cast<int>(value));
  else if constexpr (std::is_same_v<T, Covariance>)
    return nameOf(value);
  else if constexpr (std::is_same_v<T, bool>)
    return value ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>)
    return value;
  else
    return std::to_string(value);
}

// Throws OptionError naming the first option (in the option table's order)
// that no run takes, or that the chosen strategy does not read and is not its
// default; compiled with the table (option_table.hpp).
void checkOptions(const Options& options, Naming naming = Naming::cpp);

// The most words (of 8 bytes) a run's table of sites, or one batch, may
// hold: 2^23, 64 MB.
inline constexpr std::int64_t largestPointStore = std::int64_t{1} << 23;

// The most constraint values a point may have.
inline constexpr int largestConstraintCount = 1 << 16;

// Throws OptionError naming the first count whose table or batch of points,
// in this dimension and within the budget, would hold more than that.
void checkSizes(const Options& options, int dimension, Naming naming = Naming::cpp);

// Throws OptionError unless options.start is a point of the box and
// options.initialStep one fraction or a step per component, neither wider
// than 1000 widths.
void checkAgainstBox(const Options& options, std::span<const double> lower,
                     std::span<const double> upper, Naming naming = Naming::cpp);

}  // namespace detail

class RuntimeConfiguration {
 public:
  using Point = std::vector<double>;
  template <class Site>
  using Table = std::vector<Site>;
  static constexpr SiteLayout siteLayout = SiteLayout::scoutGroup;

  // Checks every argument up front; throws std::invalid_argument naming the
  // first one that is wrong.
  template <class Box>
  RuntimeConfiguration(const Box& box, const Options& options, Sense sense);

  int dimension() const { return static_cast<int>(lowerBounds.size()); }
  int scoutCount() const { return sites; }
  int randomScoutCount() const { return settings.randomScoutCount; }
  int foragerCount() const { return settings.foragerCount; }
  double foragerRadius() const { return settings.foragerRadius; }
  int generationCount() const { return settings.generationCount; }
  double lower(int k) const { return lowerBounds[k]; }
  double upper(int k) const { return upperBounds[k]; }
  double width(int k) const { return widths[k]; }
  // Every component's bounds at once, for loops over whole points.
  const double* lowers() const { return lowerBounds.data(); }
  const double* uppers() const { return upperBounds.data(); }
  const double* widthValues() const { return widths.data(); }
  // Radii are fractions of each component's width.
  double radiusOf(int k, double radius) const { return radius * widths[k]; }
  static constexpr bool radiusSpansBox(double) { return false; }
  const Options& options() const { return settings; }
  Sense sense() const { return runSense; }
  // Whether component k takes whole values only (its bounds then lie half a
  // unit beyond its least and greatest; see encoding.hpp).
  bool integral(int k) const { return !whole.empty() && whole[static_cast<std::size_t>(k)]; }
  bool hasIntegers() const { return !whole.empty(); }
  void markIntegral(const std::vector<char>& mask) {
    whole.clear();
    if (std::find(mask.begin(), mask.end(), 1) != mask.end()) whole = mask;
  }
  // The bounds a point must keep: the box's, but infinite on a side the
  // caller left unbounded, where the box holds only the region that random
  // scouts are drawn from (see encoding.hpp).
  double limitLower(int k) const { return limitLowers()[k]; }
  double limitUpper(int k) const { return limitUppers()[k]; }
  const double* limitLowers() const { return openLower.empty() ? lowers() : openLower.data(); }
  const double* limitUppers() const { return openUpper.empty() ? uppers() : openUpper.data(); }
  void markLimits(std::vector<double> lower, std::vector<double> upper) {
    openLower = std::move(lower);
    openUpper = std::move(upper);
  }

  template <class Site>
  Table<Site> makeTable() const {
    return Table<Site>(sites);
  }

  std::int64_t evaluations() const { return calls; }
  std::int64_t remainingBudget() const { return settings.evaluationBudget - calls; }
  bool exhausted() const { return calls >= settings.evaluationBudget; }

  // Books one call in the fixed order of the run and returns the colony's
  // fitness for its value and, with options.constraintCount, the constraint
  // values g_i at its point (feasible when every one is at most 0). NaN
  // ranks below every number.
  double account(const double* components, double value, const double* constraints = nullptr,
                 bool call = true);
  // Books count calls of a run without constraints, points one after the
  // other, exactly as account would one by one, and writes their fitnesses:
  // one pass of comparisons, and the best point copied once, not at each
  // improvement.
  void accountCalls(const double* points, const double* values, std::size_t count,
                    double* fitnesses);
  int constraintCount() const { return settings.constraintCount; }
  // The sum of the constraint values above 0 (NaN counts as infinite): 0 for
  // a feasible point.
  double violationOf(const double* constraints) const;

  const Point& bestPoint() const { return best; }
  double bestValue() const { return bestSeen; }
  double bestViolation() const { return leastViolation; }
  Progress progress(int generation) const { return {generation, calls, bestSeen, best}; }

  // The best value when it last improved by more than the tolerance (NaN
  // before any value was a number), and the evaluations made by then.
  double referenceValue() const { return reference; }
  std::int64_t referenceEvaluations() const { return referenceAt; }
  // The stops that read the books (see run_stops.hpp).
  bool targetReached() const {
    if (leastViolation > 0) return false;
    return runSense == Sense::maximize ? bestSeen >= settings.targetValue
                                       : bestSeen <= settings.targetValue;
  }
  bool toleranceIsOn() const {
    return settings.tolerance > 0 || settings.absoluteTolerance > 0 || settings.toleranceWindow > 0;
  }
  std::int64_t toleranceWindow() const {
    return settings.toleranceWindow > 0 ? settings.toleranceWindow
                                        : std::int64_t{1000} * dimension();
  }

  // The books as a saved run left them.
  void restoreBooks(std::int64_t evaluations, Point bestPoint, double bestValue,
                    double bestViolation, double referenceValue,
                    std::int64_t referenceEvaluations) {
    calls = evaluations;
    best = std::move(bestPoint);
    bestSeen = bestValue;
    leastViolation = bestViolation;
    reference = referenceValue;
    referenceAt = referenceEvaluations;
  }

 private:
  template <class Box>
  void readBox(const Box& box);
  bool beatsBest(double value, double violation) const;
  bool beatsReference(double value) const;

  Options settings;
  Sense runSense;
  std::vector<double> lowerBounds, upperBounds, widths;
  std::vector<char> whole;                   // empty when no component is integral
  std::vector<double> openLower, openUpper;  // empty when every bound is finite
  int sites;
  std::int64_t calls = 0;
  Point best;
  double bestSeen = std::numeric_limits<double>::quiet_NaN();
  double leastViolation = 0;
  double reference = std::numeric_limits<double>::quiet_NaN();
  std::int64_t referenceAt = 0;
};

template <class Box>
RuntimeConfiguration::RuntimeConfiguration(const Box& box, const Options& options, Sense sense)
    : settings(options), runSense(sense) {
  if (sense != Sense::minimize && sense != Sense::maximize)
    detail::rejectOption("sense must be Sense::minimize or Sense::maximize",
                         std::to_string(static_cast<int>(sense)));
  readBox(box);
  detail::checkOptions(settings);
  detail::checkSizes(settings, dimension());
  detail::checkAgainstBox(settings, lowerBounds, upperBounds);
  // A budget below the site count fills only that many sites.
  sites = static_cast<int>(std::min<std::int64_t>(settings.scoutCount, settings.evaluationBudget));
}

template <class Box>
void RuntimeConfiguration::readBox(const Box& box) {
  for (const auto& [low, high] : box) {
    const std::string component = "box component " + std::to_string(lowerBounds.size());
    const double lower = low, upper = high;
    if (!std::isfinite(lower) || !std::isfinite(upper))
      detail::rejectOption(component + " must have finite bounds",
                           detail::textOf(lower) + ", " + detail::textOf(upper));
    if (!(lower < upper))
      detail::rejectOption(component + " must have its lower bound below its upper bound",
                           detail::textOf(lower) + ", " + detail::textOf(upper));
    if (!std::isfinite(upper - lower))
      detail::rejectOption(component + " must have a finite width",
                           detail::textOf(lower) + ", " + detail::textOf(upper));
    lowerBounds.push_back(lower);
    upperBounds.push_back(upper);
    widths.push_back(upper - lower);
  }
  if (lowerBounds.empty()) detail::rejectOption("box must have at least one component", "none");
}

// Feasibility first (Deb 2000, "An efficient constraint handling method for
// genetic algorithms"): a feasible point beats every infeasible one, and of
// two infeasible points the one of smaller violation is better.
inline bool RuntimeConfiguration::beatsBest(double value, double violation) const {
  if (violation != leastViolation) return violation < leastViolation;
  if (std::isnan(value)) return false;
  if (std::isnan(bestSeen)) return true;
  return runSense == Sense::maximize ? value > bestSeen : value < bestSeen;
}

// Better than the reference by more than the tolerance; from a reference
// that is not finite, better at all.
inline bool RuntimeConfiguration::beatsReference(double value) const {
  if (std::isnan(reference)) return true;
  const double gain = runSense == Sense::maximize ? value - reference : reference - value;
  if (!std::isfinite(reference)) return gain > 0;
  return gain > settings.absoluteTolerance + settings.tolerance * std::abs(reference);
}

inline double RuntimeConfiguration::violationOf(const double* constraints) const {
  double sum = 0;
  for (int i = 0; i < settings.constraintCount; ++i) {
    const double g = constraints[i];
    if (std::isnan(g)) return std::numeric_limits<double>::infinity();
    if (g > 0) sum += g;
  }
  return sum;
}

// The fitness of an infeasible point lies below that of every feasible one:
// -infeasibleBase (1 + violation), the base far beyond any objective a
// feasible fitness keeps (they saturate at half of it). Proportional to
// 1 + violation, it ranks infeasible points by their violation and keeps
// the differences the strategies weigh meaningful.
inline constexpr double infeasibleBase = 0x1p512;

// A value told of a point the run did not ask for (call false) is booked as
// the others but not counted as a call.
inline double RuntimeConfiguration::account(const double* components, double value,
                                            const double* constraints, bool call) {
  const double violation = constraints ? violationOf(constraints) : 0;
  const bool first = best.empty();
  if (call) ++calls;
  if (first || beatsBest(value, violation)) {
    best.assign(components, components + lowerBounds.size());
    bestSeen = value;
    // While no point is feasible, each smaller violation is progress.
    if (violation > 0 || leastViolation > 0) referenceAt = calls;
    leastViolation = violation;
  }
  if (violation > 0)
    return std::isnan(value) || !(violation < 0x1p500) ? -std::numeric_limits<double>::infinity()
                                                       : -infeasibleBase * (1 + violation);
  if (!std::isnan(value) && beatsReference(value)) {
    reference = value;
    referenceAt = calls;
  }
  if (std::isnan(value)) return -std::numeric_limits<double>::infinity();
  const double fitness = runSense == Sense::maximize ? value : -value;
  return settings.constraintCount > 0 ? std::max(fitness, -infeasibleBase / 2) : fitness;
}

inline void RuntimeConfiguration::accountCalls(const double* points, const double* values,
                                               std::size_t count, double* fitnesses) {
  // Without constraints every violation is 0, and so is leastViolation: the
  // tests of beatsBest and beatsReference on copies held in registers, the
  // reference's margin worked out only when it changes.
  const bool maximize = runSense == Sense::maximize;
  const auto marginOf = [&](double value) {
    return std::isfinite(value) ? settings.absoluteTolerance + settings.tolerance * std::abs(value)
                                : 0.0;
  };
  std::size_t bestAt = count;
  double seen = bestSeen, kept = reference, margin = marginOf(reference);
  std::int64_t keptAt = referenceAt;
  if (best.empty() && count > 0) {
    bestAt = 0;
    seen = values[0];
  }
  // One loop for each sense. Of a number, !(value >= seen) is "better
  // than seen, or seen is NaN", in one comparison. (The gain is NaN not only
  // for a NaN kept but also for a value that is kept's infinity, which does
  // not beat it: so the gain's test is not folded so.)
  const auto scan = [&](auto sense) {
    constexpr bool maximizing = decltype(sense)::value;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = values[i];
      const bool number = !std::isnan(value);
      fitnesses[i] = !number      ? -std::numeric_limits<double>::infinity()
                     : maximizing ? value
                                  : -value;
      if (!number) continue;
      if (!(maximizing ? value <= seen : value >= seen)) {
        bestAt = i;
        seen = value;
      }
      const double gain = maximizing ? value - kept : kept - value;
      if (gain > margin || std::isnan(kept)) {
        kept = value;
        keptAt = calls + static_cast<std::int64_t>(i) + 1;
        margin = marginOf(kept);
      }
    }
  };
  if (maximize)
    scan(std::true_type{});
  else
    scan(std::false_type{});
  calls += static_cast<std::int64_t>(count);
  bestSeen = seen;
  reference = kept;
  referenceAt = keptAt;
  if (bestAt < count) {
    const double* point = points + bestAt * lowerBounds.size();
    best.assign(point, point + lowerBounds.size());
  }
}

}  // namespace orvanta

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
