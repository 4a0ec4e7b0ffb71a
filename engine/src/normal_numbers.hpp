// Standard normal numbers for the shaped strategy's foragers, from the run's
// draw source, by the ziggurat method: cheap enough that a forager's n of
// them cost little more than its arithmetic, and fixed by their definition,
// so that a seed gives the same numbers everywhere.
#ifndef ORVANTA_NORMAL_NUMBERS_HPP
#define ORVANTA_NORMAL_NUMBERS_HPP

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <orvanta/detail/cplusplus20.hpp>

#include "wide_vectors.hpp"
#if ORVANTA_DETAIL_WIDE
#include <immintrin.h>
#endif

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
    if constexpr (requires { draw.nextBits(); }) i = fillPairs(out, count, draw);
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

  // The generator's words drawn ahead, in its order: the normals take each
  // as two 32-bit words, and a rejection takes the next ones as uniforms,
  // as if drawn from the generator itself, and then the generator's own.
  template <class Draw>
  struct WordsAhead {
    const std::uint64_t* next;
    const std::uint64_t* end;
    Draw* source;
    double operator()() { return Draw::uniformOf(next < end ? *next++ : source->nextBits()); }
  };

  // count normal numbers, as many as make whole pairs, two from each 64 bits
  // of the generator in turn, the low 32 first: the bits drawn ahead a
  // buffer at a time (in a loop that keeps the generator in registers), the
  // common case for as long as it lasts over them (four at once with wide
  // vectors), and at the first word it does not take, the whole pair by the
  // full rules. Returns how many it made.
  template <class Draw>
  std::size_t fillPairs(double* out, std::size_t count, Draw& draw) const {
    constexpr std::size_t buffered = 64;
    std::uint64_t words[buffered];
    WordsAhead<Draw> ahead{words, words, &draw};
    std::size_t i = 0;
    while (i + 1 < count) {
      // Never more words ahead than pairs left, so that none is drawn in vain.
      if (ahead.next == ahead.end) {
        const std::size_t pairs = std::min(buffered, (count - i) / 2);
        drawWords(draw, words, pairs);
        ahead.next = words;
        ahead.end = words + pairs;
      }
      const auto pairs = static_cast<std::size_t>(ahead.end - ahead.next);
      const std::size_t common = commonCase(ahead.next, pairs, out + i);
      ahead.next += common / 2;
      i += common / 2 * 2;
      if (common == 2 * pairs) continue;
      // A rejection draws further words: the pair's second number comes after them.
      const std::uint64_t bits = *ahead.next++;
      if (common % 2 == 0) out[i] = (*this)(static_cast<std::uint32_t>(bits), ahead);
      out[i + 1] = (*this)(static_cast<std::uint32_t>(bits >> 32), ahead);
      i += 2;
    }
    return i;
  }

  template <class Draw>
  static void drawWords(Draw& draw, std::uint64_t* words, std::size_t count) {
    Draw local = draw;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < count; ++w) words[w] = local.nextBits();
    draw = local;
  }

  // The normals of the 32-bit halves of pairs words, the low first, for as
  // long as each is in the common case: returns how many were, each written
  // at out (and perhaps some beyond them, which the caller writes again).
  std::size_t commonCase(const std::uint64_t* words, std::size_t pairs, double* out) const {
#if ORVANTA_DETAIL_WIDE
    if (hasWideVectors()) return commonCaseWide(words, pairs, out);
#endif
    return commonCaseFrom(0, words, pairs, out);
  }
  std::size_t commonCaseFrom(std::size_t h, const std::uint64_t* words, std::size_t pairs,
                             double* out) const {
    for (; h < 2 * pairs; ++h) {
      const auto word = static_cast<std::uint32_t>(words[h / 2] >> (h % 2 * 32));
      const std::uint32_t m = word >> 24, across = word & 0xffffff;
      if (across >= innerWord[m]) return h;
      out[h] = across * scaledEdge[m];
    }
    return h;
  }
#if ORVANTA_DETAIL_WIDE
  // Four halves at a time, in their order in memory (x86 is little-endian):
  // the same product of the same two numbers for each as commonCaseFrom's.
  ORVANTA_DETAIL_WIDE_TARGET std::size_t commonCaseWide(const std::uint64_t* words,
                                                        std::size_t pairs, double* out) const {
    const __m128i low24 = _mm_set1_epi32(0xffffff), on = _mm_set1_epi32(-1);
    const __m256d allOn = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t h = 0;
    for (; h + 4 <= 2 * pairs; h += 4) {
      const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + h / 2));
      const __m128i layer = _mm_srli_epi32(word, 24);
      const __m128i across = _mm_and_si128(word, low24);
      // Both below 2^25, so that the signed comparison is the unsigned one.
      // (The masked gathers, with every lane on, start from a defined value.)
      const __m128i inner = _mm_mask_i32gather_epi32(
          _mm_setzero_si128(), reinterpret_cast<const int*>(innerWord), layer, on, 4);
      const auto common =
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(inner, across))));
      const __m256d edge =
          _mm256_mask_i32gather_pd(_mm256_setzero_pd(), scaledEdge, layer, allOn, 8);
      _mm256_storeu_pd(out + h, _mm256_mul_pd(_mm256_cvtepi32_pd(across), edge));
      if (common != 0xf) return h + static_cast<std::size_t>(std::countr_one(common));
    }
    return commonCaseFrom(h, words, pairs, out);
  }
#endif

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
