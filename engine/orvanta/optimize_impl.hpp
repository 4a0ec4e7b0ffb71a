/*
 * Runs a whole optimisation from one call, turning the caller's objective, box and options into a
 * Result. The public overloads differ only in the Sense they pass and how they accept the box; one
 * shared loop does the rest. That loop advances the colony a generation at a time, while the
 * configuration keeps the evaluation count and the best point, from which the result is read.
 */
#ifndef ORVANTA_OPTIMIZE_IMPL_HPP
#define ORVANTA_OPTIMIZE_IMPL_HPP

#include <concepts>
#include <type_traits>

#include "adaptive_generation.hpp"
#include "bee_best_group.hpp"
#include "draw.hpp"
#include "optimize.hpp"

namespace orvanta {

namespace detail {

template <class Objective>
concept ObjectiveOfPoint = std::is_invocable_r_v<double, Objective&, std::span<const double>>;

// Whether the observer, if any, ends the run after this generation.
template <class Configuration>
bool observerStops(const Configuration& config, int generation) {
  const auto& observer = config.options().observer;
  // An empty std::function tests false, so a run without an observer never builds a Progress.
  return observer && observer(config.progress(generation)) == Next::stop;
}

template <class Objective, class BoxRange>
Result optimize(Objective& objective, const BoxRange& box, const Options& options, Sense sense) {
  static_assert(ObjectiveOfPoint<Objective>,
                "orvanta: the objective must take std::span<const double> and return a double");
  using Configuration = RuntimeConfiguration<Objective>;
  using Colony = BeeBestGroup<Configuration, Generator>;
  Configuration config(objective, box, options, sense);
  Generator draw(options.seed);
  Colony colony(config, draw);
  AdaptiveGeneration<Colony> adaptive(colony, config, draw);
  int generation = 0;
  // Asked at generation 0 too, so an observer can end the run before the loop starts; the result
  // then reports 0 generations.
  bool stopped = observerStops(config, generation);
  // The budget is tested here only between generations. With generationCount 3 the body runs at
  // most three times, numbered 1 to 3.
  while (!stopped && generation < config.generationCount() && !config.exhausted()) {
    ++generation;
    if (options.strategy == Strategy::classic) {
      colony.sendForagers();
      colony.sendRestOfScouts();
    } else {
      adaptive.run();
    }
    stopped = observerStops(config, generation);
  }
  return {config.bestPoint(), config.bestValue(), config.evaluations(), generation};
}

}  // namespace detail

template <class Objective, class BoxRange>
Result minimize(Objective&& objective, const BoxRange& box, const Options& options) {
  // Passed on as an lvalue, so a temporary objective is neither moved nor copied here and
  // Objective is deduced again without a reference.
  return detail::optimize(objective, box, options, Sense::minimise);
}

// A braced list cannot deduce BoxRange, so this overload names the parameter's type.
template <class Objective>
Result minimize(Objective&& objective, Box box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::minimise);
}

template <class Objective, class BoxRange>
Result maximize(Objective&& objective, const BoxRange& box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::maximise);
}

template <class Objective>
Result maximize(Objective&& objective, Box box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::maximise);
}

}  // namespace orvanta

#endif
