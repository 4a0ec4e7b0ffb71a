// The one source of randomness. Every bee takes its draws from a draw source:
// any object whose call returns the next uniform number in [0, 1]. Tests pass a
// scripted source; the programs use the C library generator, and runs of the
// run-time interface their own Generator.
#ifndef ORVANTA_DRAW_HPP
#define ORVANTA_DRAW_HPP

#include <array>
#include <cstdint>
#include <cstdlib>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"

namespace orvanta {

// The largest value rand() returns on the platforms whose reports the
// programs replay.
inline constexpr double randMax = 2147483647.0;

// u = r / 2147483647 with r the next value of the process-wide rand(). Only
// the programs' path draws from it, so only a build of that path needs the
// platform's RAND_MAX to be this one.
struct StdRandDraw {
  double operator()() const noexcept {
    static_assert(RAND_MAX == 2147483647, "orvanta: the draw divides by 2147483647, RAND_MAX");
    return std::rand() / randMax;
  }
};

// A run's own generator: xoshiro256** (Blackman and Vigna), seeded through
// splitmix64. Its output is fixed by its definition, so a seed gives the same
// draws on every platform and standard library.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) noexcept {
    for (std::uint64_t& word : state) word = splitMix(seed);
  }

  // The generator's whole state, to save a run and to restore it.
  using State = std::array<std::uint64_t, 4>;
  State saved() const noexcept { return state; }
  static Generator restored(const State& words) noexcept {
    Generator generator(0);
    generator.state = words;
    return generator;
  }

  std::uint64_t nextBits() noexcept {
    const std::uint64_t result = rotateLeft(state[1] * 5, 7) * 9;
    const std::uint64_t shifted = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= shifted;
    state[3] = rotateLeft(state[3], 45);
    return result;
  }

  // A uniform double in [0, 1): the top 53 bits, exactly scaled.
  double operator()() noexcept { return uniformOf(nextBits()); }
  static double uniformOf(std::uint64_t bits) noexcept {
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
  }

  // A uniform whole number in [0, n), 1 <= n < 2^31, by multiply-shift of the
  // top 32 bits; the bias, below n / 2^32, is far below anything a run notices.
  int below(int n) noexcept {
    return static_cast<int>(((nextBits() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }

 private:
  static std::uint64_t rotateLeft(std::uint64_t x, int k) noexcept {
    return (x << k) | (x >> (64 - k));
  }
  static std::uint64_t splitMix(std::uint64_t& s) noexcept {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

  State state;
};

}  // namespace orvanta

#include "detail/exact_arithmetic_end.hpp"

#endif
