#include "plot.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvanta::report {

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::runtime_error systemError(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// Whether the gaps to the best value seen span so many orders of magnitude
// (Orvanta's median starts near -1e18 and ends near 15) that only a log scale shows
// them; otherwise the fitness itself reads best on a linear scale.
bool needsLogScale(const std::vector<GenerationSummary>& history, double bestSeen) {
  double smallest = 0;
  double largest = 0;
  for (const auto& summary : history)
    for (double gap : {bestSeen - summary.best, bestSeen - summary.median})
      if (gap > 0) {
        smallest = smallest == 0 ? gap : std::min(smallest, gap);
        largest = std::max(largest, gap);
      }
  return smallest > 0 && largest / smallest > 1000;
}

// The gnuplot script: no file name enters it, only numbers this tool wrote.
std::string chartScript(const std::vector<GenerationSummary>& history, bool svg) {
  double bestSeen = history.front().best;
  RunTracker run;
  for (const auto& summary : history) {
    bestSeen = std::max(bestSeen, summary.best);
    run.add(summary);
  }
  const bool logScale = needsLogScale(history, bestSeen);
  const auto plotted = [&](double fitness) {
    if (!logScale) return formatNumber(fitness);
    const double gap = bestSeen - fitness;
    return gap > 0 ? formatNumber(gap) : std::string("?");
  };
  std::ostringstream script;
  script << (svg ? "set terminal svg size 900,560 dynamic noenhanced font 'sans,12'\n"
                 : "set terminal pngcairo size 900,560 noenhanced font 'sans,11'\n")
         << "set output\n";
  if (logScale)
    script << "set title 'Convergence: gap to the best fitness seen, F* = "
           << formatNumber(bestSeen) << "'\n"
           << "set ylabel 'F* - fitness (log scale; a gap of 0 is not drawn)'\n"
           << "set logscale y\n"
           << "set format y '%.0e'\n";
  else
    script << "set title 'Convergence: best and median fitness, best seen "
           << formatNumber(bestSeen) << "'\n"
           << "set ylabel 'fitness (linear scale)'\n";
  script << "set xlabel 'generation'\n"
         << "set grid\n"
         << "set key " << (logScale ? "top" : "bottom") << " right\n"
         << "set datafile missing '?'\n"
         << "set xrange [0:" << std::max(1, history.back().generation) << "]\n"
         << "$convergence << EOD\n";
  for (const auto& summary : history)
    script << summary.generation << ' ' << plotted(summary.best) << ' ' << plotted(summary.median)
           << '\n';
  script << "EOD\n"
         << "plot $convergence using 1:3 with lines linewidth 2 title 'median site', \\\n"
         << "     $convergence using 1:2 with linespoints pointtype 7 pointsize 0.5 linewidth 2 "
         << "title 'best site (final best from generation " << run.result("").reachedAt << ")'\n";
  return script.str();
}

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Descriptor readEnd;
  Descriptor writeEnd;
};

Pipe makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw systemError("cannot make a pipe to gnuplot", errno);
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

struct GnuplotRun {
  int status;          // as waitpid gives it
  std::string errors;  // what gnuplot wrote on its standard error, cut short
};

// Writes script to gnuplot's standard input while reading its standard
// error, so that neither side can block the other.
std::string feedAndListen(const std::string& script, Descriptor& input, Descriptor& errors) {
  constexpr std::size_t keptErrors = 64 * 1024;
  std::string kept;
  fcntl(input.get(), F_SETFL, fcntl(input.get(), F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  while (input.get() >= 0 || errors.get() >= 0) {
    pollfd watched[2];
    nfds_t count = 0;
    if (input.get() >= 0) watched[count++] = {input.get(), POLLOUT, 0};
    if (errors.get() >= 0) watched[count++] = {errors.get(), POLLIN, 0};
    if (poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw systemError("cannot wait for gnuplot", errno);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == input.get()) {
        const ssize_t n = write(input.get(), script.data() + written, script.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // gnuplot may stop reading early; its exit status then says why.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == script.size()) input.close();
      } else {
        char buffer[4096];
        const ssize_t n = read(errors.get(), buffer, sizeof buffer);
        if (n > 0 && kept.size() < keptErrors)
          kept.append(buffer, std::min(static_cast<std::size_t>(n), keptErrors - kept.size()));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) errors.close();
      }
    }
  }
  return kept;
}

// Runs gnuplot with script on its standard input, its standard output into
// outputFd and its standard error kept.
GnuplotRun runGnuplot(const std::string& script, int outputFd) {
  Pipe toGnuplot = makePipe();
  Pipe fromGnuplot = makePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toGnuplot.readEnd.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromGnuplot.writeEnd.get(), STDERR_FILENO);
  char program[] = "gnuplot";
  char* argv[] = {program, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  toGnuplot.readEnd.close();
  fromGnuplot.writeEnd.close();
  if (spawned != 0) throw systemError("cannot start gnuplot", spawned);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  GnuplotRun run{0, {}};
  try {
    run.errors = feedAndListen(script, toGnuplot.writeEnd, fromGnuplot.readEnd);
  } catch (...) {
    std::signal(SIGPIPE, previous);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  std::signal(SIGPIPE, previous);
  while (waitpid(child, &run.status, 0) < 0)
    if (errno != EINTR) throw systemError("cannot wait for gnuplot", errno);
  return run;
}

// gnuplot's first error among what it wrote on standard error: not an echo
// of the command ("gnuplot> ..."), a caret under it or a warning.
std::string firstError(const std::string& errors) {
  std::istringstream lines(errors);
  std::string first;
  for (std::string line; std::getline(lines, line);) {
    const auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos) continue;
    const auto end = line.find_last_not_of(" \t\r");
    const std::string text = line.substr(begin, end - begin + 1);
    if (first.empty()) first = text;
    if (text.starts_with("gnuplot>") || text.find_first_not_of("^ \t") == std::string::npos ||
        text.starts_with("Warning:"))
      continue;
    return text;
  }
  return first;
}

// Why gnuplot did not draw, in a few words.
std::string whyNotDrawn(const GnuplotRun& run) {
  const std::string error = firstError(run.errors);
  if (!error.empty()) return error;
  if (WIFSIGNALED(run.status))
    return "it was ended by signal " + std::to_string(WTERMSIG(run.status));
  if (WEXITSTATUS(run.status) != 0)
    return "it exited with status " + std::to_string(WEXITSTATUS(run.status));
  return "it wrote nothing";
}

// The chart drawn beside its target and renamed over it, so that a failure
// leaves any earlier chart in place; removed unless renamed.
class TemporaryChart {
 public:
  // Its name has a fixed length, so that any chart name the file system
  // takes leaves room for it too.
  explicit TemporaryChart(const std::string& chart)
      : path_((std::filesystem::path(chart).parent_path() / "orvanta-chart.XXXXXX").string()),
        fd_(mkostemp(path_.data(), O_CLOEXEC)) {
    if (fd_.get() < 0) throw systemError("cannot create " + chart, errno);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_.get(), 0666 & ~mask);
  }
  TemporaryChart(const TemporaryChart&) = delete;
  TemporaryChart& operator=(const TemporaryChart&) = delete;
  ~TemporaryChart() {
    if (!renamed_) unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  bool empty() const {
    struct stat drawn {};
    return fstat(fd_.get(), &drawn) != 0 || drawn.st_size == 0;
  }
  void renameTo(const std::string& chart) {
    fd_.close();
    if (rename(path_.c_str(), chart.c_str()) != 0)
      throw systemError("cannot write " + chart, errno);
    renamed_ = true;
  }

 private:
  std::string path_;
  Descriptor fd_;
  bool renamed_ = false;
};

}  // namespace

bool gnuplotIsInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/gnuplot";
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool isChartPath(const std::string& path) {
  const std::string lower = lowercase(path);
  return endsWith(lower, ".png") || endsWith(lower, ".svg");
}

void drawConvergence(const std::vector<GenerationSummary>& history, const std::string& path) {
  TemporaryChart chart(path);
  const GnuplotRun run =
      runGnuplot(chartScript(history, endsWith(lowercase(path), ".svg")), chart.fd());
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || chart.empty())
    throw std::runtime_error("gnuplot could not draw " + path + ": " + whyNotDrawn(run));
  chart.renameTo(path);
}

}  // namespace orvanta::report
