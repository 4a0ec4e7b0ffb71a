#include "plot.hpp"

#include <fcntl.h>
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

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Whether the gaps to the best value seen span so many orders of magnitude
// (Orvanta starts near -3e20 and ends near 15) that only a log scale shows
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
  for (const auto& summary : history) bestSeen = std::max(bestSeen, summary.best);
  int reachedAt = 0;
  while (history[reachedAt].best != bestSeen) ++reachedAt;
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
         << "title 'best site (best seen from generation " << reachedAt << ")'\n";
  return script.str();
}

// Runs gnuplot with script on its standard input and its standard output
// into outputFd. Returns gnuplot's wait status.
int runGnuplot(const std::string& script, int outputFd) {
  int toGnuplot[2];
  if (pipe(toGnuplot) != 0) throw systemError("cannot make a pipe to gnuplot");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toGnuplot[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, toGnuplot[1]);
  char program[] = "gnuplot";
  char* argv[] = {program, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toGnuplot[0]);
  if (spawned != 0) {
    close(toGnuplot[1]);
    errno = spawned;
    throw systemError("cannot start gnuplot");
  }
  // gnuplot may stop reading early; its exit status then says why.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t written = 0; written < script.size();) {
    const ssize_t n = write(toGnuplot[1], script.data() + written, script.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(toGnuplot[1]);
  std::signal(SIGPIPE, previous);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) throw systemError("cannot wait for gnuplot");
  return status;
}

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
  const bool svg = endsWith(lowercase(path), ".svg");
  // Drawn beside the target and renamed over it, so that a failure leaves
  // any earlier chart in place.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw systemError("cannot create " + path);
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const int status = runGnuplot(chartScript(history, svg), fd);
  struct stat drawn {};
  const bool wrote = fstat(fd, &drawn) == 0 && drawn.st_size > 0;
  close(fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wrote) {
    unlink(temporary.c_str());
    throw std::runtime_error("gnuplot could not draw " + path);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    throw systemError("cannot write " + path);
  }
}

}  // namespace orvanta::report
