// The whole of a program's main: a run seeded with the clock's second and
// reported on standard output.
#ifndef ORVANTA_PROGRAMS_RUN_FROM_CLOCK_HPP
#define ORVANTA_PROGRAMS_RUN_FROM_CLOCK_HPP

#include <ctime>
#include <iostream>
#include <orvanta/colony/run.hpp>

// Returns the exit status: 0, or 1 when the report cannot be written, which
// is then named on standard error.
template <class Config>
int runFromClock(const char* programName) {
  try {
    orvanta::run<Config>(static_cast<unsigned>(std::time(nullptr)), std::cout);
  } catch (const orvanta::ReportWriteError& error) {
    std::cerr << programName << ": " << error.what() << std::endl;
    return 1;
  }
  return 0;
}

#endif
