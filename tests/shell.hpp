// Running built programs from tests through the shell.
#ifndef ORVANTA_TESTS_SHELL_HPP
#define ORVANTA_TESTS_SHELL_HPP

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta::testing {

struct Outcome {
  std::string output;  // standard output, or what the command redirected there
  int exitStatus;      // -signal when ended by a signal
};

inline Outcome runShell(const std::string& command) {
  Outcome outcome{{}, -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return outcome;
}

// The command line that runs program with the clock fixed at second, UTC.
inline std::string atSecond(const std::string& second, const std::string& program) {
  return "TZ=UTC " FAKETIME " -f '" + second + "' " + program;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvanta::testing

#endif
