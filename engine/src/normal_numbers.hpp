// Standard normal numbers for the shaped strategy's foragers, from the run's
// draw source, by the ziggurat method: cheap enough that a forager's n of
// them cost little more than its arithmetic, and fixed by their definition,
// so that a seed gives the same numbers everywhere.
#ifndef ORVANTA_NORMAL_NUMBERS_HPP
#define ORVANTA_NORMAL_NUMBERS_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <orvanta/detail/cplusplus20.hpp>
#include <orvanta/detail/exact_arithmetic_begin.hpp>

namespace orvanta::detail {

// Standard normal numbers by Marsaglia and Tsang's ziggurat ("The Ziggurat
// Method for Generating Random Variables", 2000): the half-normal density is
// covered by 128 layers of equal area v, the lowest a strip of width v / f(r)
// that holds the tail beyond r. A 32-bit word picks the layer and the side
// (its top 8 bits) and a point across the layer (the other 24); almost
// always the point lies under the next layer up and is the answer, one
// comparison of whole numbers and one product. Otherwise it is tested
// against the density, or, in the lowest layer, drawn from the tail by
// Marsaglia's exponential method (1964), with further uniforms.
class Ziggurat {
 public:
  static const Ziggurat& table() {
    static const Ziggurat built;
    return built;
  }

  // count normal numbers into out: two from each 64 bits of the run's
  // generator, or, from any other source, one from each uniform.
  template <class Draw>
  void fill(double* out, std::size_t count, Draw& draw) const {
    std::size_t i = 0;
    if constexpr (requires { draw.nextBits(); }) {
      // Drawn from a copy that only the common case touches, so that the
      // compiler can keep the generator in registers.
      Draw fast = draw;
      for (; i + 1 < count; i += 2) {
        const std::uint64_t bits = fast.nextBits();
        out[i] = fromWord(static_cast<std::uint32_t>(bits), fast);
        out[i + 1] = fromWord(static_cast<std::uint32_t>(bits >> 32), fast);
      }
      draw = fast;
    }
    for (; i < count; ++i) out[i] = (*this)(draw);
  }

  // A normal number from one uniform, its top 32 bits the word.
  template <class Draw>
  double operator()(Draw& draw) const {
    return (*this)(wordOf(draw()), draw);
  }

  // A normal number from the word; draw gives what a rejection needs.
  template <class Draw>
  double operator()(std::uint32_t word, Draw& draw) const {
    for (;; word = wordOf(draw())) {
      const std::uint32_t m = word >> 24, across = word & 0xffffff;
      if (across < innerWord[m]) return across * scaledEdge[m];
      const std::uint32_t i = m & 127;
      if (i == 0) return m == 0 ? tail(draw) : -tail(draw);
      const double x = across * scaledEdge[m];
      if (density[i] + draw() * (density[i + 1] - density[i]) < std::exp(-0.5 * x * x)) return x;
    }
  }

 private:
  static constexpr double r = 3.442619855899, v = 9.91256303526217e-3;

  Ziggurat() {
    const auto f = [](double x) { return std::exp(-0.5 * x * x); };
    double x[129];
    x[0] = v / f(r);
    x[1] = r;
    for (int i = 1; i < 127; ++i) x[i + 1] = std::sqrt(-2 * std::log(v / x[i] + f(x[i])));
    x[128] = 0;
    for (int i = 0; i <= 128; ++i) density[i] = f(x[i]);
    for (int i = 0; i < 128; ++i) {
      scaledEdge[i] = x[i] * 0x1p-24;
      scaledEdge[i + 128] = -x[i] * 0x1p-24;
      // across / 2^24 < x[i + 1] / x[i] exactly when across is below this.
      innerWord[i] = innerWord[i + 128] =
          static_cast<std::uint32_t>(std::ceil(x[i + 1] / x[i] * 0x1p24));
    }
  }

  // The common case inline; the rest with a copy of the source.
  template <class Draw>
  double fromWord(std::uint32_t word, Draw& fast) const {
    const std::uint32_t m = word >> 24, across = word & 0xffffff;
    if (across < innerWord[m]) [[likely]]
      return across * scaledEdge[m];
    Draw slow = fast;
    const double x = (*this)(word, slow);
    fast = slow;
    return x;
  }

  // The top 32 bits of a uniform in [0, 1).
  static std::uint32_t wordOf(double u) {
    return static_cast<std::uint32_t>(std::min(u * 0x1p32, 0x1p32 - 1));
  }

  template <class Draw>
  static double tail(Draw& draw) {
    for (;;) {
      const double a = -std::log(1 - draw()) / r, b = -std::log(1 - draw());
      if (b + b >= a * a && a < std::numeric_limits<double>::infinity()) return r + a;
    }
  }

  // Layer i spans [0, x_i) across and density[i] to density[i + 1] up, and
  // x_(i+1) / x_i of it lies wholly under the density: across below
  // innerWord[i]. scaledEdge[i] is x_i / 2^24, so that across times it is
  // the point; entries 128 to 255 are the left half's, their edges negated.
  double scaledEdge[256], density[129];
  std::uint32_t innerWord[256];
};

}  // namespace orvanta::detail

#include <orvanta/detail/exact_arithmetic_end.hpp>

#endif
