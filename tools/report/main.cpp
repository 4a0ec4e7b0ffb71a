// orvanta-report: the history, convergence chart and comparison of run reports.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plot.hpp"
#include "report_reader.hpp"
#include "summary.hpp"

namespace {

using namespace orvanta::report;

constexpr const char* usage =
    "usage: orvanta-report [--csv] [--plot FILE] [REPORT...]\n"
    "Reads the reports of Orvanta runs: the files named, or standard input when\n"
    "none is named or the name is -.\n"
    "With one report, writes its history: for each generation (0 is the initial\n"
    "population) the best, median and worst fitness and the best point.\n"
    "With two or more, compares the runs: each one's final best fitness, the\n"
    "generation from which it held that value, its best point, and a summary.\n"
    "\n"
    "  --csv        write CSV with a header row instead of a table\n"
    "  --plot FILE  with one report, also draw its convergence chart into FILE,\n"
    "               PNG or SVG by the extension (needs gnuplot, Debian package\n"
    "               gnuplot-nox)\n"
    "  --help       show this help\n"
    "\n"
    "Exit status: 0 on success, 1 when a report does not fit the layout or cannot\n"
    "be read, the chart cannot be drawn or the output cannot be written, 2 for\n"
    "wrong usage.\n";

struct Options {
  bool csv = false;
  std::string plotPath;
  std::vector<std::string> reports;
};

// Everything that stops the tool with one line on standard error.
struct Failure {
  std::string message;
};

int usageError(const std::string& problem) {
  std::cerr << "orvanta-report: " << problem << '\n' << usage;
  return 2;
}

// Reads one report, handing every complete generation's summary to onSummary.
template <class OnSummary>
void readReport(const std::string& name, OnSummary onSummary) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) throw Failure{name + ": cannot open: " + std::strerror(errno)};
    in = &file;
  }
  const std::string shownName = name == "-" ? "(standard input)" : name;
  ReportReader reader(*in);
  Generation generation;
  try {
    while (reader.next(generation)) onSummary(summarise(generation));
  } catch (const ParseError& error) {
    throw Failure{shownName + ":" + std::to_string(error.line) + ": " + error.what()};
  }
}

void writeHistory(const Options& options) {
  std::vector<GenerationSummary> history;
  bool headerWritten = false;
  readReport(options.reports.front(), [&](const GenerationSummary& summary) {
    if (!headerWritten) {
      writeHistoryHeader(std::cout, static_cast<int>(summary.bestPoint.size()), options.csv);
      headerWritten = true;
    }
    writeHistoryRow(std::cout, summary, options.csv);
    if (!options.plotPath.empty()) history.push_back(summary);
  });
  if (!options.plotPath.empty()) {
    try {
      drawConvergence(history, options.plotPath);
    } catch (const std::runtime_error& error) {
      throw Failure{error.what()};
    }
  }
}

void writeRunComparison(const Options& options) {
  std::vector<RunSummary> runs;
  for (const std::string& name : options.reports) {
    RunTracker tracker;
    readReport(name, [&](const GenerationSummary& summary) { tracker.add(summary); });
    runs.push_back(tracker.result(name));
  }
  writeComparison(std::cout, runs, options.csv);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      options.reports.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      std::cout << usage;
      return 0;
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (argument == "--plot") {
      if (++i == argc) return usageError("--plot needs a file name");
      options.plotPath = argv[i];
    } else {
      return usageError("unknown option " + argument);
    }
  }
  if (options.reports.empty()) options.reports.push_back("-");
  if (!options.plotPath.empty()) {
    if (options.reports.size() > 1) return usageError("--plot takes a single report");
    if (!isChartPath(options.plotPath))
      return usageError("the chart file must end in .png or .svg: " + options.plotPath);
    if (!gnuplotIsInstalled()) {
      std::cerr << "orvanta-report: gnuplot is not installed: install the Debian package "
                   "gnuplot-nox\n";
      return 1;
    }
  }

  int status = 0;
  try {
    if (options.reports.size() == 1)
      writeHistory(options);
    else
      writeRunComparison(options);
  } catch (const Failure& failure) {
    std::cout.flush();
    std::cerr << "orvanta-report: " << failure.message << '\n';
    status = 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "orvanta-report: cannot write the output: " << std::strerror(errno) << '\n';
    return 1;
  }
  return status;
}
