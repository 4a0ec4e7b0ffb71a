// Closes the region exact_arithmetic_begin.hpp opened.
#if defined(__clang__)
#pragma float_control(pop)
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
