// orvanta-report: the history, convergence chart and comparison of run reports.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "plot.hpp"
#include "report_reader.hpp"
#include "summary.hpp"

namespace {

using namespace orvanta::report;

constexpr const char* usage =
    "usage: orvanta-report [--csv] [--plot FILE] [REPORT...]\n"
    "       orvanta-report -h | --help | --version\n"
    "Reads the reports of Orvanta runs: the files named, or standard input when\n"
    "none is named or the name is -.\n"
    "With one report, writes its history: for each generation (0 is the initial\n"
    "population) the best, median and worst fitness and the best point.\n"
    "With two or more, compares the runs of one problem: each one's final best\n"
    "fitness, the generation from which it held that value, its best point, and\n"
    "a summary.\n"
    "\n"
    "  --csv        write CSV with a header row instead of a table\n"
    "  --plot FILE  with one report, also draw its convergence chart into FILE,\n"
    "               PNG or SVG by its extension, .png or .svg in any case (needs\n"
    "               gnuplot, Debian package gnuplot-nox)\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           end the options: every argument after it is a report\n"
    "\n"
    "Exit status: 0 on success, 1 when a report does not fit the layout or cannot\n"
    "be read, the reports are of different problems, the chart cannot be drawn\n"
    "or the output cannot be written, 2 for wrong usage (an unknown option,\n"
    "--plot without a file name, with more than one report or with another\n"
    "extension).\n";

// Everything that stops the tool with one line on standard error.
struct Failure {
  std::string message;
};

// Standard output through write(2), so that a lost output is reported with
// the error of the write that failed, not whatever errno holds by the time
// it is noticed. After a failure the rest is dropped.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  // The error of the write that failed, or 0.
  int error() const { return error_; }

  // Writes what is buffered; whether everything so far has been written.
  bool flush() {
    const char* data = pbase();
    std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    while (size > 0 && error_ == 0) {
      const ssize_t n = write(STDOUT_FILENO, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return flush() ? 0 : -1; }

 private:
  std::array<char, 64 * 1024> buffer_;
  int error_ = 0;
};

class Output {
 public:
  std::ostream& stream() { return stream_; }
  // Throws a Failure once some output could not be written.
  void check() const {
    if (buffer_.error() != 0)
      throw Failure{std::string("cannot write the output: ") + std::strerror(buffer_.error())};
  }
  void flush() {
    buffer_.flush();
    check();
  }
  // Writes what it can, when a failure is already on its way.
  void flushQuietly() { buffer_.flush(); }

 private:
  StandardOutput buffer_;
  std::ostream stream_{&buffer_};
};

struct Options {
  bool csv = false;
  std::optional<std::string> plotPath;
  std::vector<std::string> reports;
};

// A closed standard descriptor is taken by one that fails every read and
// write (EBADF), as the closed one would, so that no file or pipe this tool
// opens lands there. Each lands on the lowest free number: the one closed.
void holdClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_PATH);
}

int usageError(const std::string& problem) {
  std::cerr << "orvanta-report: " << problem << '\n' << usage;
  return 2;
}

std::string shownName(const std::string& name) { return name == "-" ? "(standard input)" : name; }

// Reads one report, handing every complete generation's summary to onSummary.
template <class OnSummary>
void readReport(const std::string& name, OnSummary onSummary) {
  const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{name + ": cannot open: " + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closer{fd};
  const auto located = [&](long line, const std::string& message) {
    return Failure{shownName(name) + ":" + std::to_string(line) + ": " + message};
  };
  std::optional<ReportReader> reader;
  try {
    reader.emplace(fd);
    Generation generation;
    while (reader->next(generation)) onSummary(summarise(generation));
  } catch (const ReportError& error) {
    throw located(error.line, error.what());
  } catch (const std::bad_alloc&) {
    throw located(reader ? std::max(1L, reader->lineNumber()) : 1L, "out of memory");
  }
}

void writeHistory(const Options& options, Output& out) {
  std::vector<GenerationSummary> history;
  bool headerWritten = false;
  readReport(options.reports.front(), [&](const GenerationSummary& summary) {
    if (!headerWritten) {
      writeHistoryHeader(out.stream(), static_cast<int>(summary.bestPoint.size()), options.csv);
      headerWritten = true;
    }
    writeHistoryRow(out.stream(), summary, options.csv);
    out.check();  // no point reading on once the output is lost
    if (options.plotPath) history.push_back(summary);
  });
  // The history is out before the chart is drawn: a run that fails leaves
  // no chart.
  out.flush();
  if (!options.plotPath) return;
  try {
    drawConvergence(history, *options.plotPath);
  } catch (const std::runtime_error& error) {
    throw Failure{error.what()};
  }
}

void writeRunComparison(const Options& options, Output& out) {
  std::vector<RunSummary> runs;
  std::size_t dimension = 0;
  for (const std::string& name : options.reports) {
    RunTracker tracker;
    readReport(name, [&](const GenerationSummary& summary) {
      // Runs of different problems do not compare: refused at the first
      // listing of the first report whose points differ.
      if (summary.generation == 0 && runs.empty()) dimension = summary.bestPoint.size();
      if (summary.generation == 0 && summary.bestPoint.size() != dimension)
        throw Failure{shownName(name) + ": its points have " +
                      std::to_string(summary.bestPoint.size()) + " components where " +
                      shownName(options.reports.front()) + "'s have " + std::to_string(dimension) +
                      ": only runs of one problem compare"};
      tracker.add(summary);
    });
    runs.push_back(tracker.result(name));
  }
  writeComparison(out.stream(), runs, options.csv);
}

int run(int argc, char** argv, Output& out) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      options.reports.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      out.stream() << usage;
      return 0;
    } else if (argument == "--version") {
      out.stream() << "orvanta-report (Orvanta) " ORVANTA_VERSION "\n";
      return 0;
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (argument == "--plot") {
      if (++i == argc || argv[i][0] == '\0') return usageError("--plot needs a file name");
      options.plotPath = argv[i];
    } else {
      return usageError("unknown option " + argument);
    }
  }
  if (options.reports.empty()) options.reports.push_back("-");
  if (options.plotPath) {
    if (options.reports.size() > 1) return usageError("--plot takes a single report");
    if (!isChartPath(*options.plotPath))
      return usageError("the chart file must end in .png or .svg: " + *options.plotPath);
    if (!gnuplotIsInstalled())
      throw Failure{"gnuplot is not installed: install the Debian package gnuplot-nox"};
  }
  if (options.reports.size() == 1)
    writeHistory(options, out);
  else
    writeRunComparison(options, out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardDescriptors();
  Output out;
  try {
    const int status = run(argc, argv, out);
    out.flush();
    return status;
  } catch (const Failure& failure) {
    // The rows written before a failure stay; the failure is the one line.
    out.flushQuietly();
    std::cerr << "orvanta-report: " << failure.message << '\n';
  } catch (const std::bad_alloc&) {
    std::cerr << "orvanta-report: out of memory\n";
  }
  return 1;
}
