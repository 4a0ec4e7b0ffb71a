// Every strategy the engine has, one line each in AnyStrategy: Search holds
// the chosen one, and the options' checks, the saved state and the Python
// binding know the strategies from this list alone.
#ifndef ORVANTA_STRATEGIES_REGISTRY_HPP
#define ORVANTA_STRATEGIES_REGISTRY_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "adaptive.hpp"
#include "classic.hpp"
#include "random.hpp"
#include "shaped.hpp"
#include "strategy.hpp"

namespace orvanta::detail {

using AnyStrategy = std::variant<ShapedStrategy, AdaptiveStrategy, ClassicStrategy, RandomStrategy>;

template <class... S>
constexpr bool everyOneIsAStrategy(std::variant<S...>*) {
  return (SearchStrategy<S> && ...);
}
static_assert(everyOneIsAStrategy(static_cast<AnyStrategy*>(nullptr)));

// The strategies in the list's order, each one's name, saved code and the
// strategy's options it reads.
template <class... S>
constexpr auto strategiesOf(std::variant<S...>*) {
  return std::array<Strategy, sizeof...(S)>{S::strategy...};
}
template <class... S>
constexpr auto namesOf(std::variant<S...>*) {
  return std::array<const char*, sizeof...(S)>{S::name...};
}
template <class... S>
constexpr auto readsOf(std::variant<S...>*) {
  return std::array<std::span<const std::string_view>, sizeof...(S)>{
      std::span<const std::string_view>(S::reads)...};
}
template <class... S>
constexpr auto savedCodesOf(std::variant<S...>*) {
  return std::array<std::int64_t, sizeof...(S)>{S::savedCode...};
}
inline constexpr auto registeredStrategies = strategiesOf(static_cast<AnyStrategy*>(nullptr));
inline constexpr auto registeredNames = namesOf(static_cast<AnyStrategy*>(nullptr));
inline constexpr auto registeredCodes = savedCodesOf(static_cast<AnyStrategy*>(nullptr));
inline constexpr auto registeredReads = readsOf(static_cast<AnyStrategy*>(nullptr));

// The chosen strategy, fresh; the options' checks have made sure it is one of the list.
template <std::size_t I = 0>
AnyStrategy makeStrategy(Strategy chosen) {
  if constexpr (I + 1 == std::variant_size_v<AnyStrategy>) {
    return AnyStrategy(std::in_place_index<I>);
  } else {
    if (registeredStrategies[I] == chosen) return AnyStrategy(std::in_place_index<I>);
    return makeStrategy<I + 1>(chosen);
  }
}

// The strategy's place in the list; the list's size for a value that names none.
inline std::size_t registryIndexOf(Strategy strategy) {
  return static_cast<std::size_t>(
      std::find(registeredStrategies.begin(), registeredStrategies.end(), strategy) -
      registeredStrategies.begin());
}

inline std::int64_t savedCodeOf(Strategy strategy) {
  const std::size_t i = registryIndexOf(strategy);
  return i < registeredCodes.size() ? registeredCodes[i] : -1;
}

// The strategy a saved state names by its code; refuses a code of none.
inline Strategy strategyOfSavedCode(std::int64_t code) {
  for (std::size_t i = 0; i < registeredCodes.size(); ++i)
    if (registeredCodes[i] == code) return registeredStrategies[i];
  refuseState("holds " + std::to_string(code) + " as strategy, which names none");
}

}  // namespace orvanta::detail

#endif
