// orvanta::Search: a run you drive yourself, one batch at a time. Every other
// way of running on a problem of your own (minimize, maximize) is a loop over it.
//
//   orvanta::Search search(box, options);      // the arguments and checks of minimize
//   while (!search.done()) {
//     const orvanta::Batch& batch = search.ask();
//     std::vector<double> values(batch.size());
//     for (std::size_t i = 0; i < batch.size(); ++i) values[i] = f(batch.point(i));
//     search.tell(values);                     // in batch order
//   }
//   orvanta::Result result = search.result();  // what minimize(f, box, options) returns
//
// ask() returns the same batch, bit for bit, until the next tell(), and draws
// nothing more; it is never empty while the run is not done, and it throws
// std::logic_error once it is. tell() takes one value per candidate, in batch
// order; a wrong count throws std::invalid_argument, a tell with no batch
// asked std::logic_error, and a refused call changes nothing. A value is
// minimised (maximised with Sense::maximize); NaN ranks below every number.
//
// A Search that was moved from holds no run: every call on it but
// assignment and destruction throws std::logic_error.
//
// save() writes the whole state of the run (its options, box, generator,
// table, counters, best point and the batch asked, if any); load() reads it
// back, and the loaded search goes on exactly as the saved one would have,
// and saves to the same bytes. The format is described in docs/saved_state.md; a
// state that is damaged, truncated or of a newer format is refused with
// std::runtime_error, and nothing is half-loaded. The saved options are those
// that decide the run: threads, observer and the checkpoint fields are not
// kept, and a loaded search has their defaults.
#ifndef ORVANTA_SEARCH_HPP
#define ORVANTA_SEARCH_HPP

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch.hpp"
#include "detail/cplusplus20.hpp"
#include "options.hpp"

namespace orvanta {

// Why a run ended.
enum class StopReason {
  running,           // it has not: the result of a Search not done
  evaluationBudget,  // options.evaluationBudget objective calls made
  generationCount,   // options.generationCount generations run
  observer,          // the observer returned Next::stop before the run was done
  targetValue,       // a value reached options.targetValue
  tolerance,         // no improvement beyond the tolerance in options.toleranceWindow evaluations
  timeLimit,         // options.timeLimit seconds went by before the run was done
};

// The reason's name, as the Python package gives it: "evaluation budget", ...
const char* nameOf(StopReason reason);

// Where a run stood after one of its generations (0: the first population).
struct HistoryEntry {
  int generation;
  std::int64_t evaluations;
  double bestValue;
  double sigma;  // Progress::sigma
};

struct Result {
  std::vector<double> point;  // the best point evaluated
  double value;               // its objective value
  std::int64_t evaluations;   // objective calls made, at most options.evaluationBudget
  int generations;            // generations run
  StopReason stopReason = StopReason::running;
  // With options.keepHistory, one entry per generation that minimize or
  // maximize ran (a resumed checkpoint's from where it resumed); else empty.
  std::vector<HistoryEntry> history;
  // With options.constraintCount: the sum of the point's constraint values
  // above 0. The point is the best feasible one evaluated, if any was, and
  // else the one of least violation.
  double violation = 0;
  bool feasible() const { return violation == 0; }
};

using Box = std::initializer_list<std::pair<double, double>>;

// Values tell() takes as they are: a contiguous range of doubles (a vector, an
// array, ...) other than the span the compiled tell() takes itself.
template <class Values>
concept ValueRange = std::ranges::contiguous_range<const Values> &&
    (std::same_as<std::ranges::range_value_t<const Values>, double> &&
     !std::same_as<std::remove_cvref_t<Values>, std::span<const double>>);

namespace detail {
// A box as the compiled engine takes it: each component's lower and upper
// bound. The tag keeps the constructor that takes it apart from the public ones.
using Bounds = std::vector<std::pair<double, double>>;
struct BoundsTag {};
}  // namespace detail

class Search {
 public:
  // Checks every argument up front; throws std::invalid_argument naming the
  // first one that is wrong.
  // The box is any range of (lower, upper) pairs.
  template <class BoxRange>
  explicit Search(const BoxRange& box, const Options& options = {}, Sense sense = Sense::minimize)
      : Search(detail::BoundsTag{}, boundsOf(box), options, sense) {}
  explicit Search(Box box, const Options& options = {}, Sense sense = Sense::minimize);

  Search(Search&&) noexcept;
  Search& operator=(Search&&) noexcept;
  ~Search();

  // Whether the run has ended: its budget spent, or its generations run.
  bool done() const;
  const Batch& ask();
  void tell(std::span<const double> values);
  template <ValueRange Values>
  void tell(const Values& values) {
    tell(std::span<const double>(std::ranges::data(values), std::ranges::size(values)));
  }
  void tell(std::initializer_list<double> values) {
    tell(std::span<const double>(values.begin(), values.size()));
  }
  // With options.constraintCount m: each candidate's value and its m
  // constraint values g_i (feasible when every one is at most 0), candidate
  // by candidate: constraints[i m + j] is g_j of candidate i. A feasible
  // point ranks above every infeasible one, and of two infeasible points the
  // one of smaller violation (the sum of the g_i above 0) ranks higher.
  void tell(std::span<const double> values, std::span<const double> constraints);

  // Known evaluations the run did not ask for (an earlier study's, a cheaper
  // model's): points of the box, dimension() values each, one after the
  // other, with one value each (and, with options.constraintCount m, m
  // constraint values each, point by point). They count towards the result
  // and join the table of sites as a better site would (the worst site
  // leaves for one better than it), where the next restarts of the shaped
  // strategy and the foragers of the others find them; they are not
  // objective calls of the run and spend none of its budget. A fixed
  // component must hold its value and an integer one a whole number.
  // Between a tell and the next ask, once the first population is told
  // (before, give the points as options.initialPoints): else
  // std::logic_error; a wrong count or point std::invalid_argument, and a
  // refused call changes nothing.
  void inject(std::span<const double> points, std::span<const double> values,
              std::span<const double> constraints = {});

  // Whether the run stands between generations: the last tell ended one (or
  // nothing has been told). An observer of generations looks then.
  bool betweenGenerations() const;
  // Where the run stands: the generation begun last, calls told, the best so far.
  Progress progress() const;
  // The best point told so far with its value; minimize's result once done().
  Result result() const;
  // The options the run was made with (those a saved state keeps, after load).
  const Options& options() const;
  Sense sense() const;
  // Components of a point.
  std::size_t dimension() const;

  void save(std::ostream& out) const;
  // The bytes save writes.
  std::string saved() const;
  static Search load(std::istream& in);

  // Empty when this run and the other were made with the same box, sense and
  // options that decide the result; else names the first that differs.
  std::string differenceFrom(const Search& other) const;
  // The same, naming what differs as the Python binding does.
  std::string differenceFrom(const Search& other, detail::Naming naming) const;

 private:
  struct State;
  explicit Search(std::unique_ptr<State> state);
  // The run's state; std::logic_error for a Search that was moved from.
  State& live() const;
  Search(detail::BoundsTag, const detail::Bounds& bounds, const Options& options, Sense sense);
  template <class BoxRange>
  static detail::Bounds boundsOf(const BoxRange& box) {
    detail::Bounds bounds;
    for (const auto& [lower, upper] : box) bounds.emplace_back(lower, upper);
    return bounds;
  }

  std::unique_ptr<State> state;
};

}  // namespace orvanta

#endif
