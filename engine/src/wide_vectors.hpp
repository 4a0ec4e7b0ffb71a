// Wide vectors where the processor has them: on x86-64, built without AVX2,
// the shaped strategy's linear algebra is compiled twice, for the baseline
// instruction set and for AVX2, and the processor picks one at run time.
// Every element goes through the same IEEE operations in the same order
// whatever the width (no contraction, no reassociation), so the choice never
// changes a bit. ORVANTA_DETAIL_BODY marks a body inlined into both;
// ORVANTA_DETAIL_WIDE says whether there are two. ORVANTA_NO_WIDE_VECTORS
// builds the baseline alone, so that a test can compare the two.
#ifndef ORVANTA_DETAIL_WIDE_VECTORS_HPP
#define ORVANTA_DETAIL_WIDE_VECTORS_HPP

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(__AVX2__) && \
    !defined(ORVANTA_NO_WIDE_VECTORS)
#define ORVANTA_DETAIL_WIDE 1
#define ORVANTA_DETAIL_BODY __attribute__((always_inline)) inline
#define ORVANTA_DETAIL_WIDE_TARGET __attribute__((target("avx2")))
#else
#define ORVANTA_DETAIL_WIDE 0
#define ORVANTA_DETAIL_BODY inline
#endif

namespace orvanta::detail {

inline bool hasWideVectors() noexcept {
#if ORVANTA_DETAIL_WIDE
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace orvanta::detail

#endif
