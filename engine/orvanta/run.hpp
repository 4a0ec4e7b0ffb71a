// The run driver: builds one colony, writes the initial population, runs
// generationCount generations and lists the colony after each of them.
#ifndef ORVANTA_RUN_HPP
#define ORVANTA_RUN_HPP

#include <ctime>
#include <iostream>
#include <ostream>

#include "bee_best_group.hpp"
#include "draw.hpp"
#include "report.hpp"

namespace orvanta {

// Writes the whole report of one run to out. Throws ReportWriteError as soon
// as out cannot take a line.
template <class Config, class Draw>
void writeRunReport(std::ostream& out, Draw& draw) {
  BeeBestGroup<Config, Draw> colony(draw);
  out << "INITIAL POPULATION: ";
  endReportLine(out);
  colony.print(out);
  for (int generation = 1; generation <= Config::generationCount; ++generation) {
    out << "---------GENERATION #" << generation << "----------";
    endReportLine(out);
    colony.sendForagers();
    colony.sendRestOfScouts();
    colony.print(out);
    endReportLine(out);
    endReportLine(out);
  }
}

// The whole of a program's main: seeds rand() with the clock's second, writes
// the report to standard output and returns the exit status. A report that
// cannot be written is named on standard error and gives status 1.
template <class Config>
int runFromClock(const char* programName) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  StdRandDraw draw;
  try {
    writeRunReport<Config>(std::cout, draw);
  } catch (const ReportWriteError& error) {
    std::cerr << programName << ": " << error.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace orvanta

#endif
