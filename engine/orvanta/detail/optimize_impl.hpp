#ifndef ORVANTA_OPTIMIZE_IMPL_HPP
#define ORVANTA_OPTIMIZE_IMPL_HPP

#include <concepts>
#include <optional>
#include <type_traits>
#include <vector>

#include "../optimize.hpp"
#include "../search.hpp"
#include "checkpoint.hpp"
#include "cplusplus20.hpp"
#include "exact_arithmetic_begin.hpp"
#include "worker_pool.hpp"

namespace orvanta {

namespace detail {

template <class Objective>
concept ObjectiveOfPoint = std::is_invocable_r_v<double, Objective&, std::span<const double>>;

// The one ask/tell loop every driver runs (minimize here, the MPI layer over
// its ranks): evaluate(batch, values) fills a batch's values; after each
// tell, afterBatch(search) says whether to go on (the observer, a save when
// due); finish(ran) ends the run (a last save once anything ran). Stops are
// decided here, so that each has one place.
template <class Evaluate, class AfterBatch, class Finish>
Result driveSearch(Search& search, Evaluate&& evaluate, AfterBatch&& afterBatch, Finish&& finish) {
  std::vector<double> values;
  bool stopped = false;
  bool ran = false;
  while (!stopped && !search.done()) {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    evaluate(batch, values);
    search.tell(values);
    ran = true;
    stopped = afterBatch(search) == Next::stop;
  }
  finish(ran);
  Result result = search.result();
  if (stopped && !search.done()) result.stopReason = StopReason::observer;
  return result;
}

// minimize's loop: each batch evaluated on the run's threads, the observer
// called between generations, the checkpoint saved between batches when due
// and once at the end.
template <class Objective>
Result drive(Objective& objective, Search& search, const Options& options, Checkpoint* checkpoint) {
  WorkerPool workers(options.threads);
  return driveSearch(
      search,
      [&](const Batch& batch, std::vector<double>& values) {
        workers.evaluate([&](int i) { return static_cast<double>(objective(batch.point(i))); },
                         values.data(), static_cast<int>(batch.size()));
      },
      [&](Search& run) {
        Next next = Next::proceed;
        if (run.betweenGenerations() && options.observer) next = options.observer(run.progress());
        if (checkpoint && !run.done() && next == Next::proceed) checkpoint->saveIfDue(run);
        return next;
      },
      [&](bool ran) {
        if (checkpoint && ran) checkpoint->save(search);
      });
}

template <class Objective, class BoxRange>
Result optimize(Objective& objective, const BoxRange& box, const Options& options, Sense sense) {
  static_assert(ObjectiveOfPoint<Objective>,
                "orvanta: the objective must take std::span<const double> and return a double");
  Search search(box, options, sense);
  if (options.checkpoint.empty()) return drive(objective, search, options, nullptr);
  Checkpoint checkpoint(options.checkpoint, options.checkpointInterval);
  if (std::optional<Search> saved = checkpoint.resume(search)) search = std::move(*saved);
  return drive(objective, search, options, &checkpoint);
}

}  // namespace detail

template <class Objective, class BoxRange>
Result minimize(Objective&& objective, const BoxRange& box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::minimize);
}

template <class Objective>
Result minimize(Objective&& objective, Box box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::minimize);
}

template <class Objective, class BoxRange>
Result maximize(Objective&& objective, const BoxRange& box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::maximize);
}

template <class Objective>
Result maximize(Objective&& objective, Box box, const Options& options) {
  return detail::optimize(objective, box, options, Sense::maximize);
}

}  // namespace orvanta

#include "exact_arithmetic_end.hpp"

#endif
