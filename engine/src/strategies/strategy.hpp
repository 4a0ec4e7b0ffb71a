// What a strategy is to the run that drives it: the one interface Search
// calls, whichever strategy the options chose.
//
// A strategy is a type that keeps its own state between batches and:
//   start(run)                  takes the table the first population made;
//   plan(run, batch)            plans the next batch of its generation;
//   accept(run, batch, values)  takes the batch's fitnesses, in batch order;
//                               true when that ended the generation;
//   save(out) / load(in, config) writes and reads its state, which a saved run
//                               holds after the table of sites.
// and it names itself: `strategy`, its Strategy, `name`, as errors and the
// Python binding spell it, and `savedCode`, its number in a saved state; and
// `reads` lists the strategy's options (see Options) it reads. A strategy may also have
// (each found by the `requires` in search.cpp, absent meaning nothing to do):
//   savePending(out, batch) / loadPending(in, config, batch)  what it keeps of
//                               a batch asked and not yet told;
//   describe(progress)          its part of what an observer sees;
//   loadVersion3Cursor(in, config) the four fields formats 1 to 3 kept before
//                               the best point (else they are skipped);
//   generationIsOneBatch()      false when a generation may stand between
//                               two of its batches with none asked.
// Generation 0, the first population, is the same for every strategy and is
// Search's own.
#ifndef ORVANTA_STRATEGIES_STRATEGY_HPP
#define ORVANTA_STRATEGIES_STRATEGY_HPP

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <orvanta/batch.hpp>
#include <orvanta/colony/bee_best_group.hpp>
#include <orvanta/draw.hpp>
#include <orvanta/options.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "../runtime_configuration.hpp"
#include "../saved_state.hpp"

namespace orvanta::detail {

using RunColony = BeeBestGroup<RuntimeConfiguration, Generator>;

// What a strategy works on: the table of sites, the run's books and its draws.
struct Run {
  RunColony& colony;
  RuntimeConfiguration& config;
  Generator& draw;
};

template <class S>
concept SearchStrategy = std::default_initializable<S> &&
    requires(S s, const S& saved, Run run, Candidates& batch, const Candidates& planned,
             std::span<const double> fitnesses, StateWriter& out, StateReader& in) {
  { S::strategy } -> std::convertible_to<Strategy>;
  { S::savedCode } -> std::convertible_to<std::int64_t>;
  { S::name } -> std::convertible_to<const char*>;
  s.start(run);
  s.plan(run, batch);
  { s.accept(run, planned, fitnesses) } -> std::same_as<bool>;
  saved.save(out);
  s.load(in, std::as_const(run.config));
};

// Reads a point of the run's dimension into point, refusing one outside the box.
inline void readPoint(StateReader& in, const RuntimeConfiguration& config, double* point,
                      const std::string& what) {
  for (int k = 0; k < config.dimension(); ++k) {
    point[k] = in.real();
    if (!(point[k] >= config.limitLower(k) && point[k] <= config.limitUpper(k)) ||
        !std::isfinite(point[k]))
      refuseState("holds " + what + " outside the box");
  }
}

}  // namespace orvanta::detail

#endif
