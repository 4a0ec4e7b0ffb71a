// orvanta::minimize and orvanta::maximize: the colony on a problem of your own.
//
//   std::vector<std::pair<double, double>> box = {{0, 100}, {-5, 5}};  // (lower, upper) each
//   orvanta::Options options;            // every field has a sound default
//   options.seed = 42;
//   options.evaluationBudget = 100000;
//   auto result = orvanta::minimize(
//       [&](std::span<const double> x) { return model.error(x); }, box, options);
//   // result.point, result.value, result.evaluations, result.generations
//
// The objective is any callable taking std::span<const double> and returning a
// double; it may hold state and data. The box is any range of (lower, upper)
// pairs, one per component. Bad arguments throw std::invalid_argument naming
// the field and its value.
//
// The result is the best point the run evaluated, with its value. The run
// draws from its own generator, seeded with options.seed, never from rand():
// the same seed gives the same result, bit for bit, on every platform, and
// for every options.threads. With threads > 1 the objective is called from
// several threads at once and must be safe to call concurrently; the observer
// is always called on the calling thread, between generations. If the
// objective throws, the run stops and the first exception, in the run's own
// order of candidates, reaches the caller.
//
// A NaN value ranks below every number: it never takes a site from a number,
// and it is the result only when every value evaluated was NaN.
//
// Both are loops over orvanta::Search (search.hpp), which gives the same
// result when you drive it yourself. With options.checkpoint set, the run
// survives a crash: see orvanta/detail/checkpoint.hpp.
#ifndef ORVANTA_OPTIMIZE_HPP
#define ORVANTA_OPTIMIZE_HPP

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "options.hpp"
#include "search.hpp"

namespace orvanta {

template <class Objective, class BoxRange>
Result minimize(Objective&& objective, const BoxRange& box, const Options& options = {});
template <class Objective>
Result minimize(Objective&& objective, Box box, const Options& options = {});
template <class Objective, class BoxRange>
Result maximize(Objective&& objective, const BoxRange& box, const Options& options = {});
template <class Objective>
Result maximize(Objective&& objective, Box box, const Options& options = {});

}  // namespace orvanta

#include "detail/optimize_impl.hpp"

#endif
