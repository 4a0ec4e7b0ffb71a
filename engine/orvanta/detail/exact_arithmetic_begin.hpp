// Opens a region of the engine's own arithmetic, whatever the consumer's
// floating-point flags: no fused multiply-add (-ffp-contract=fast, or
// -march with FMA), no reassociation or finite-only assumptions
// (-ffast-math). The run-time interface's arithmetic is compiled into
// liborvanta.a with the project's flags, but the build-time colony (run.hpp)
// is compiled with the consumer's; these pragmas hold its functions to IEEE
// arithmetic as written. Every header
// that computes includes this after its own includes, and
// exact_arithmetic_end.hpp at its end. Not include-guarded: each inclusion
// opens one region.
#if defined(__clang__)
#pragma float_control(precise, on, push)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off", "no-fast-math", "no-finite-math-only", "signed-zeros", \
                     "trapping-math", "no-associative-math", "no-reciprocal-math")
#endif
