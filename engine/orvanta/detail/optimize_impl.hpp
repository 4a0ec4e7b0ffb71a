#ifndef ORVANTA_OPTIMIZE_IMPL_HPP
#define ORVANTA_OPTIMIZE_IMPL_HPP

#include <algorithm>
#include <chrono>
#include <concepts>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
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
// An objective that also writes options.constraintCount constraint values
// g_i(x) into its second argument and returns the objective's value.
template <class Objective>
concept ObjectiveWithConstraints =
    std::is_invocable_r_v<double, Objective&, std::span<const double>, std::span<double>>;

// The objective's value at x, with its constraint values written at g (m of
// them) when it has constraints. They start as NaN, so that one it does not
// write counts as violated without end.
template <class Objective>
double valueAt(Objective& objective, std::span<const double> x, double* g, std::size_t m) {
  if constexpr (ObjectiveWithConstraints<Objective>) {
    std::fill(g, g + m, std::numeric_limits<double>::quiet_NaN());
    return static_cast<double>(objective(x, std::span<double>(g, m)));
  } else {
    return static_cast<double>(objective(x));
  }
}

// Throws std::invalid_argument unless the objective and
// options.constraintCount agree on whether there are constraints.
template <class Objective>
void checkConstraintsAgree(const Options& options) {
  static_assert(ObjectiveOfPoint<Objective> || ObjectiveWithConstraints<Objective>,
                "orvanta: the objective must take std::span<const double> and return a double "
                "(or also take a std::span<double> for its constraint values)");
  if (ObjectiveWithConstraints<Objective> && options.constraintCount < 1)
    throw std::invalid_argument(
        "orvanta: the objective writes constraint values, so options.constraintCount must say "
        "how many, got " +
        std::to_string(options.constraintCount));
  if (!ObjectiveWithConstraints<Objective> && options.constraintCount > 0)
    throw std::invalid_argument("orvanta: options.constraintCount is " +
                                std::to_string(options.constraintCount) +
                                ", but the objective writes no constraint values: give it a "
                                "second parameter, a std::span<double> to write them in");
}

// When a call's options.timeLimit runs out: never, for a limit of 0. A limit
// past a billion seconds (some 30 years, beyond what the clock's count of
// nanoseconds may safely add) is no limit either.
class Deadline {
 public:
  explicit Deadline(double seconds)
      : limited(seconds > 0 && seconds < 1e9),
        end(std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(limited ? seconds : 0))) {}
  bool passed() const { return limited && std::chrono::steady_clock::now() >= end; }

 private:
  bool limited;
  std::chrono::steady_clock::time_point end;
};

// The one ask/tell loop every driver runs (minimize here, the MPI layer over
// its ranks, Python's minimize): evaluate(batch, values, constraints) fills a
// batch's values and, with options.constraintCount m, its m constraint values
// per candidate, candidate by candidate; after each tell, afterBatch(search) says whether to go on
// (StopReason::running) or why not (the observer, the time limit), and saves
// when due; finish(ran) ends the run (a last save once anything ran). The
// run's own stops are Search::done()'s; those of the caller are decided
// here, so that each has one place.
template <class Evaluate, class AfterBatch, class Finish>
Result driveSearch(Search& search, Evaluate&& evaluate, AfterBatch&& afterBatch, Finish&& finish,
                   bool keepHistory = false) {
  std::vector<double> values, constraints;
  std::vector<HistoryEntry> history;
  StopReason stopped = StopReason::running;
  bool ran = false;
  const auto m = static_cast<std::size_t>(search.options().constraintCount);
  while (stopped == StopReason::running && !search.done()) {
    const Batch& batch = search.ask();
    values.resize(batch.size());
    constraints.resize(batch.size() * m);
    evaluate(batch, values, constraints);
    search.tell(values, constraints);
    ran = true;
    if (keepHistory && search.betweenGenerations()) {
      const Progress p = search.progress();
      history.push_back({p.generation, p.evaluations, p.bestValue, p.sigma});
    }
    stopped = afterBatch(search);
  }
  finish(ran);
  Result result = search.result();
  if (!search.done()) result.stopReason = stopped;
  result.history = std::move(history);
  return result;
}

// minimize's loop: each batch evaluated on the run's threads, the observer
// called between generations, the time limit tested and the checkpoint saved
// between batches when due, and once at the end.
template <class Objective>
Result drive(Objective& objective, Search& search, const Options& options, Checkpoint* checkpoint,
             const Deadline& deadline) {
  WorkerPool workers(options.threads);
  const auto m = static_cast<std::size_t>(options.constraintCount);
  return driveSearch(
      search,
      [&](const Batch& batch, std::vector<double>& values, std::vector<double>& constraints) {
        workers.evaluate(
            [&](int i) {
              return valueAt(objective, batch.point(i),
                             constraints.data() + static_cast<std::size_t>(i) * m, m);
            },
            values.data(), static_cast<int>(batch.size()));
      },
      [&](Search& run) {
        StopReason stop = StopReason::running;
        if (run.betweenGenerations() && options.observer &&
            options.observer(run.progress()) == Next::stop)
          stop = StopReason::observer;
        else if (deadline.passed())
          stop = StopReason::timeLimit;
        if (checkpoint && !run.done() && stop == StopReason::running) checkpoint->saveIfDue(run);
        return stop;
      },
      [&](bool ran) {
        if (checkpoint && ran) checkpoint->save(search);
      },
      options.keepHistory);
}

template <class Objective, class BoxRange>
Result optimize(Objective& objective, const BoxRange& box, const Options& options, Sense sense) {
  const Deadline deadline(options.timeLimit);
  Search search(box, options, sense);
  checkConstraintsAgree<Objective>(options);
  if (options.checkpoint.empty()) return drive(objective, search, options, nullptr, deadline);
  Checkpoint checkpoint(options.checkpoint, options.checkpointInterval);
  if (std::optional<Search> saved = checkpoint.resume(search)) search = std::move(*saved);
  return drive(objective, search, options, &checkpoint, deadline);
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
