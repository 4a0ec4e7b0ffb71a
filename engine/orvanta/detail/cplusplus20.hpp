// Stops a compile that is not C++20 with one message that says so, before
// anything else of the engine can fail in a way that hides the reason.
#ifndef ORVANTA_DETAIL_CPLUSPLUS20_HPP
#define ORVANTA_DETAIL_CPLUSPLUS20_HPP

#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#define ORVANTA_LANGUAGE_VERSION _MSVC_LANG
#else
#define ORVANTA_LANGUAGE_VERSION __cplusplus
#endif
#if ORVANTA_LANGUAGE_VERSION < 202002L
#error \
    "orvanta needs C++20: compile with -std=c++20 (MSVC: /std:c++20), or link the CMake target Orvanta::engine, which asks for it"
#endif
#undef ORVANTA_LANGUAGE_VERSION

#endif
