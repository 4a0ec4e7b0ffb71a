// The criteria that end a run, one named predicate each, in the order a
// result names them when more than one holds: a stop the caller asked for
// before the limits that would have ended the run anyway. Search::done()
// tests them between generations. The time limit, which reads the clock, is
// the drive loop's (orvanta/detail/optimize_impl.hpp).
#ifndef ORVANTA_RUN_STOPS_HPP
#define ORVANTA_RUN_STOPS_HPP

#include <array>
#include <orvanta/search.hpp>

#include "runtime_configuration.hpp"

namespace orvanta::detail {

struct RunStop {
  StopReason reason;
  bool (*holds)(const RuntimeConfiguration& config, int generation);
};

inline constexpr std::array<RunStop, 4> runStops = {{
    // A value at least as good as options.targetValue was told.
    {StopReason::targetValue, [](const RuntimeConfiguration& c, int) { return c.targetReached(); }},
    // options.toleranceWindow evaluations without an improvement beyond the tolerance.
    {StopReason::tolerance,
     [](const RuntimeConfiguration& c, int) {
       return c.toleranceIsOn() &&
              c.evaluations() - c.referenceEvaluations() >= c.toleranceWindow();
     }},
    {StopReason::evaluationBudget,
     [](const RuntimeConfiguration& c, int) { return c.exhausted(); }},
    {StopReason::generationCount, [](const RuntimeConfiguration& c,
                                     int generation) { return generation >= c.generationCount(); }},
}};

// The first stop that holds, or StopReason::running.
inline StopReason stopOf(const RuntimeConfiguration& config, int generation) {
  for (const RunStop& stop : runStops)
    if (stop.holds(config, generation)) return stop.reason;
  return StopReason::running;
}

}  // namespace orvanta::detail

#endif
