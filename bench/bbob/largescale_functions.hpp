// The large-scale variant of the 24 noiseless BBOB functions, after Varelas,
// Auger, Brockhoff, Hansen, ElHara, Semet, Kassab and Barbaresco, "A
// comparative study of large-scale variants of CMA-ES" (PPSN XV, 2018),
// with instances from our own generator (bbob_draws.hpp), as for the classic
// suite (bbob_functions.hpp), whose definitions and code it shares:
//
//   const bbob::Problem problem = bbob::largescale::make(10, 320, 1);  // ellipsoid, D = 320
//   double error = problem(x);  // f(x) - f_opt: 0 at problem.xopt, never below
//
// What differs from the classic suite:
// - Every rotation R and Q is P_left B P_right: B block-diagonal with blocks
//   of s = min(40, D) rows (the last takes what is left when s does not divide
//   D), each an orthogonal matrix drawn as the classic rotations are, and the
//   permutations made of D truncated uniform swaps with range floor(D/3). A
//   product such as Q Lambda R is applied one factor at a time, so that an
//   evaluation costs O(D s), and no D x D matrix is formed.
// - The functions whose sums grow with D are multiplied by gamma(D) =
//   min(1, 40/D), so that their values, and so the targets, mean at any D what
//   they mean at D = 40: f1-f15 and f24. f16-f23 are already means over the
//   coordinates and stay as they are.
// - Discus (f11), bent cigar (f12) and sharp ridge (f13) single out the first
//   ceil(D/40) coordinates instead of the first one: one per block.
//
// Where the paper left us a choice, or we did not have its exact words:
// - The swaps: each position i, taken in a random order, swaps with a
//   position drawn uniformly from the others within floor(D/3) of it (never
//   itself; see truncatedSwaps).
// - Where gamma sits: on the whole sum, and on the penalties of none (f4, f7,
//   f24 keep theirs as they are); inside T_osz and the power 0.9 for f6,
//   under the square root for f14, and on both parts of f13, under the root
//   for its second part; for f24 on both funnels and the cosine term.
// - The Rosenbrock functions keep the classic scaling max(1, sqrt(D)/8),
//   with D, not s (f8, f9, f19).
// - Gallagher's conditionings keep the classic random permutation of their
//   diagonal over all D coordinates.
// At D <= 40 there is one block, gamma is 1 and one coordinate is singled
// out: the suite then differs from the classic one by its draws alone (R and
// Q are still uniformly random rotations, with permuted rows and columns).
#ifndef ORVANTA_BENCH_LARGESCALE_FUNCTIONS_HPP
#define ORVANTA_BENCH_LARGESCALE_FUNCTIONS_HPP

#include <algorithm>
#include <cstdint>

#include "bbob_functions.hpp"

namespace bbob::largescale {

constexpr int largestBlock = 40;

inline int blockSize(int dimension) { return std::min(largestBlock, dimension); }
inline int swapRange(int dimension) { return dimension / 3; }
inline double normalisation(int dimension) {
  return std::min(1.0, static_cast<double>(largestBlock) / dimension);
}
// ceil(D / 40): the number of blocks when D is a multiple of 40.
inline int leadingCoordinates(int dimension) {
  return (dimension + largestBlock - 1) / largestBlock;
}

// Function 1-24, dimension at least 2, any instance; its draws differ from
// the classic suite's instance of the same numbers.
inline Problem make(int function, int dimension, int instance) {
  Problem p = detail::prepare(function, dimension, instance);
  p.blockSize = blockSize(dimension);
  p.swapRange = swapRange(dimension);
  p.normalisation = normalisation(dimension);
  p.leading = leadingCoordinates(dimension);
  constexpr std::uint64_t suiteTag = std::uint64_t{1} << 62;
  Generator generator(detail::instanceSeed(function, dimension, instance) ^ suiteTag);
  detail::buildFunction(p, generator);
  return p;
}

}  // namespace bbob::largescale

#endif
