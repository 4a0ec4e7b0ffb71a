// The one source of randomness. Every bee takes its draws from a draw source:
// any object whose call returns the next uniform number in [0, 1]. Tests pass a
// scripted source; the programs use the C library generator.
#ifndef ORVANTA_DRAW_HPP
#define ORVANTA_DRAW_HPP

#include <cstdlib>

namespace orvanta {

// The largest value rand() returns on the target platform.
inline constexpr double randMax = 2147483647.0;

// u = r / 2147483647 with r the next value of the process-wide rand().
struct StdRandDraw {
  double operator()() const noexcept { return std::rand() / randMax; }
};

}  // namespace orvanta

#endif
