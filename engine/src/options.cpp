// The checks of Options, made from the option table: each option's rule,
// then whether the chosen strategy reads each strategy option that is not
// its default.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "option_table.hpp"
#include "strategies/registry.hpp"

namespace orvanta::detail {

namespace {

template <class T>
[[noreturn]] void reject(const Option<T>& option, Naming naming, const std::string& requirement,
                         const T& value) {
  // A bool as the caller's language spells it.
  std::string shown = valueText(value);
  if constexpr (std::is_same_v<T, bool>)
    if (naming == Naming::python) shown = value ? "True" : "False";
  throw OptionError(option.name,
                    "orvanta: " + nameIn(naming, option) + " " + requirement + ", got " + shown);
}

// The values' names, "a, b, c".
template <class Values>
std::string namesOf(const Values& values) {
  std::string names;
  for (const auto value : values) names += (names.empty() ? "" : ", ") + std::string(nameOf(value));
  return names;
}

template <class T>
void checkRule(const Option<T>& option, const T& value, Naming naming) {
  if constexpr (std::is_same_v<T, bool>) {
    // every value is one
  } else if constexpr (std::is_integral_v<T>) {
    if (option.rule == Rule::atLeast && static_cast<std::int64_t>(value) < option.least)
      reject(option, naming, "must be at least " + std::to_string(option.least), value);
    if (option.rule == Rule::population && value != 0 && value < 2)
      reject(option, naming, "must be 0 (the default, 4 + 3 ln n) or at least 2", value);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (option.rule == Rule::positive && !(value > 0 && std::isfinite(value)))
      reject(option, naming, "must be positive and finite", value);
    if (option.rule == Rule::widths && !(value > 0 && value <= maxWidths))
      reject(option, naming, "must be positive and at most 1000 (box widths)", value);
    if (option.rule == Rule::seconds && !(value >= 0 && std::isfinite(value)))
      reject(option, naming, "must be a finite number of seconds, 0 or more", value);
    if (option.rule == Rule::margin && !(value >= 0 && std::isfinite(value)))
      reject(option, naming, "must be finite, 0 or more", value);
  } else if constexpr (std::is_same_v<T, Strategy>) {
    if (registryIndexOf(value) == registeredStrategies.size())
      reject(option, naming, "must be one of " + namesOf(registeredStrategies), value);
  } else if constexpr (std::is_same_v<T, Covariance>) {
    if (std::find(std::begin(covariances), std::end(covariances), value) == std::end(covariances))
      reject(option, naming, "must be one of " + namesOf(covariances), value);
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    for (const double v : value) {
      if (option.rule == Rule::point && !std::isfinite(v))
        reject(option, naming, "must hold finite values", value);
      if (option.rule == Rule::steps && !(v > 0 && std::isfinite(v)))
        reject(option, naming, "must hold positive, finite values", value);
    }
  }
}

// The options of the list, as naming names them: "a, b and c".
std::string listed(std::span<const std::string_view> names, Naming naming) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    forEachOption([&](const auto& option) {
      if (names[i] == option.name)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + nameIn(naming, option);
    });
  }
  return text;
}

bool reads(Strategy strategy, std::string_view option) {
  const std::span<const std::string_view> names = optionsReadBy(strategy);
  return std::find(names.begin(), names.end(), option) != names.end();
}

}  // namespace

void checkOptions(const Options& options, Naming naming) {
  forEachOption([&](const auto& option) { checkRule(option, options.*option.field, naming); });
  const Options defaults;
  forEachOption([&](const auto& option) {
    if (option.scope != Scope::strategy || options.*option.field == defaults.*option.field ||
        reads(options.strategy, option.name))
      return;
    reject(option, naming,
           std::string("is not read by the ") + nameOf(options.strategy) +
               " strategy, which reads " + listed(optionsReadBy(options.strategy), naming),
           options.*option.field);
  });
}

void checkSizes(const Options& options, int dimension, Naming naming) {
  // A batch's constraint values are held with it; the surrogate's archive
  // and fit grow as n² and n⁶.
  forEachOption([&](const auto& option) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(option)>::Type, bool>)
      if (std::string_view(option.name) == "surrogate" && options.surrogate &&
          dimension > surrogateUpTo)
        reject(option, naming,
               "takes at most " + std::to_string(surrogateUpTo) + " components, not " +
                   std::to_string(dimension),
               options.surrogate);
    if constexpr (std::is_same_v<typename std::decay_t<decltype(option)>::Type, int>)
      if (std::string_view(option.name) == "constraintCount" &&
          options.constraintCount > largestConstraintCount)
        reject(option, naming, "must be at most " + std::to_string(largestConstraintCount),
               options.constraintCount);
  });
  const std::int64_t budget = options.evaluationBudget;
  const std::int64_t sites = std::min<std::int64_t>(options.scoutCount, budget);
  // Points each count makes the run hold at once (never more than the budget
  // a batch is planned within): the table and the first population; the
  // adaptive strategy's generation of foragers, twice as many for the better
  // half; a generation's random scouts.
  const auto points = [&](std::string_view option) -> std::int64_t {
    if (option == "scoutCount") return sites;
    // A site's foragers are held whole, however few the budget lets it send.
    if (option == "populationSize") return options.populationSize;
    if (option == "randomScoutCount")
      return std::min<std::int64_t>(options.randomScoutCount, budget);
    if (option == "foragerCount" && options.strategy == Strategy::adaptive)
      return std::min<std::int64_t>(budget, std::int64_t{2} * options.foragerCount * sites);
    return 0;
  };
  forEachOption([&](const auto& option) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(option)>::Type, int>) {
      // A site of the table is its point and a bee and a record beside it,
      // some 16 words; a candidate of a batch its point and its owner.
      const std::int64_t words =
          dimension + (std::string_view(option.name) == "scoutCount" ? 16 : 1);
      const std::int64_t most = largestPointStore / words;
      if (points(option.name) > most)
        reject(option, naming,
               "makes a run hold more than " + std::to_string(most) + " points of " +
                   std::to_string(dimension) + " components at once (64 MB)",
               options.*option.field);
    }
  });
}

void checkAgainstBox(const Options& options, std::span<const double> lower,
                     std::span<const double> upper, Naming naming) {
  const std::size_t n = lower.size();
  // An option by its name as naming spells it, or one of its components.
  const auto named = [&](std::string_view field) {
    std::string name;
    forEachOption([&](const auto& option) {
      if (field == option.name) name = nameIn(naming, option);
    });
    return name;
  };
  const auto component = [&](std::string_view field, std::size_t k) {
    return naming == Naming::python ? named(field) + "[" + std::to_string(k) + "]"
                                    : named(field) + " component " + std::to_string(k);
  };
  const auto fail = [](std::string_view field, const std::string& message) {
    throw OptionError(std::string(field), "orvanta: " + message);
  };
  const std::vector<double>& start = options.start;
  if (!start.empty() && start.size() != n)
    fail("start", named("start") + " must have one value per component of the box (" +
                      std::to_string(n) + "), got " + textOf(std::span<const double>(start)));
  for (std::size_t k = 0; k < start.size(); ++k)
    if (!(start[k] >= lower[k] && start[k] <= upper[k]))
      fail("start", component("start", k) + " must lie within its bounds [" + textOf(lower[k]) +
                        ", " + textOf(upper[k]) + "], got " + textOf(start[k]));
  const std::vector<double>& points = options.initialPoints;
  const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
      std::int64_t{options.scoutCount} + options.randomScoutCount, options.evaluationBudget));
  const std::size_t given = points.size() / n, first = start.empty() ? 0 : 1;
  if (points.size() % n != 0)
    fail("initialPoints", named("initialPoints") + " must hold whole points of " +
                              std::to_string(n) + " components, got " +
                              std::to_string(points.size()) + " values");
  if (!points.empty() && given + first > room)
    fail("initialPoints", named("initialPoints") + " must hold at most the first population's " +
                              std::to_string(room - first) +
                              " points (scoutCount + randomScoutCount" +
                              (first ? ", less the start" : "") + ", within the budget), got " +
                              std::to_string(given));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t k = i % n;
    if (!(points[i] >= lower[k] && points[i] <= upper[k]))
      fail("initialPoints", named("initialPoints") + " point " + std::to_string(i / n) +
                                ", component " + std::to_string(k) +
                                " must lie within its bounds [" + textOf(lower[k]) + ", " +
                                textOf(upper[k]) + "], got " + textOf(points[i]));
  }
  const std::vector<double>& steps = options.initialStep;
  if (steps.size() > 1 && steps.size() != n)
    fail("initialStep", named("initialStep") +
                            " must be one fraction of each width or one step per component of "
                            "the box (" +
                            std::to_string(n) + "), got " + textOf(std::span<const double>(steps)));
  if (steps.size() == 1 && !(steps[0] <= maxWidths))
    fail("initialStep",
         named("initialStep") + " must be at most 1000 (box widths), got " + textOf(steps[0]));
  // As fractions of the widths, the smallest at least 1e-10 of the largest:
  // the site's covariance holds their squared ratios, and its factor no
  // variance below 1e-20 of the largest.
  double widest = 0;
  // A fixed component (of width 0) takes no step: its value is skipped.
  const auto fixed = [&](std::size_t k) { return !(upper[k] > lower[k]); };
  for (std::size_t k = 0; steps.size() > 1 && k < n; ++k) {
    if (fixed(k)) continue;
    if (!(steps[k] <= maxWidths * (upper[k] - lower[k])))
      fail("initialStep", component("initialStep", k) +
                              " must be at most 1000 times its width, got " + textOf(steps[k]));
    widest = std::max(widest, steps[k] / (upper[k] - lower[k]));
  }
  for (std::size_t k = 0; steps.size() > 1 && k < n; ++k)
    if (!fixed(k) && !(steps[k] / (upper[k] - lower[k]) >= 1e-10 * widest))
      fail("initialStep", component("initialStep", k) +
                              " must be at least 1e-10 of the largest step, each a fraction of "
                              "its width, got " +
                              textOf(steps[k]));
}

void forgetUnreadOptions(Options& options) {
  const Options defaults;
  forEachOption([&](const auto& option) {
    if (option.scope == Scope::strategy && !reads(options.strategy, option.name))
      options.*option.field = defaults.*option.field;
  });
}

}  // namespace orvanta::detail
