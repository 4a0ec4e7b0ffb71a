// The strategies a run may search by (options.strategy), one enumerator
// each; the engine's list of them (engine/src/strategies/registry.hpp) gives
// each its name, its code in a saved state and its rules.
#ifndef ORVANTA_STRATEGY_HPP
#define ORVANTA_STRATEGY_HPP

#include <span>
#include <string_view>

#include "detail/cplusplus20.hpp"

namespace orvanta {

// How the colony searches.
enum class Strategy {
  // The default: one site forages at a time with a patch that learns its
  // shape (a search distribution that follows rotated, narrow valleys);
  // stagnant sites are abandoned for scouts, and the next site's size
  // follows a restart schedule. See docs/strategies.md.
  shaped,
  // Each site's patch is its forager neighbourhood and adapts to
  // its foragers' success; idle sites are abandoned; better sites get more
  // foragers; a generation's candidates are evaluated as one batch, so they
  // can run on several threads with the same result. See docs/strategies.md.
  adaptive,
  // The rules of the Orvanta programs: foragerCount foragers of radius
  // foragerRadius around every site, each taking the site when strictly
  // better and becoming the next foragers' centre, then randomScoutCount
  // random scouts. Foragers depend on one another, so this strategy evaluates
  // on the calling thread whatever threads says.
  classic,
  // Uniform random search over the box: each generation, scoutCount points
  // drawn uniformly; the baseline a benchmark measures the others against.
  random,
};

// A strategy's name, as errors and the Python binding spell it: "shaped", ...
const char* nameOf(Strategy strategy);
// Every strategy the engine has, the default first.
std::span<const Strategy> strategies();
// The strategy's options (fields of Options: "scoutCount", ...) the strategy
// reads; setting another to other than its default throws OptionError.
std::span<const std::string_view> optionsReadBy(Strategy strategy);

}  // namespace orvanta

#endif
