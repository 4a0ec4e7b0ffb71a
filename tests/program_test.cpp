// The built programs, run whole at fixed seconds under faketime.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell.hpp"

namespace {

using orvanta::testing::atSecond;
using orvanta::testing::linesOf;
using orvanta::testing::Outcome;
using orvanta::testing::runShell;

struct Program {
  const char* name;
  const char* path;
  int scoutCount;
  int dimension;
  // Works out as 1 heading + n scouts + 100 generations of n + 3 lines (a heading, the listing and
  // two blanks): for n = 20, 21 + 2300 = 2321.
  std::size_t lineCount;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows the name instead of
// the struct's raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const char* const fixedSecond = "2026-01-01 00:00:00";

class ProgramRun : public ::testing::TestWithParam<Program> {};

// The fitness written at the end of a listing line, after checking the rest.
double checkListingLine(const std::string& line, int number, int dimension) {
  const std::string prefix = "\tBee #" + std::to_string(number) + ": ";
  EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
  std::istringstream fields(line.substr(prefix.size()));
  for (int k = 1; k <= dimension; ++k) {
    std::string name, equals;
    // Read only to step past it. Text that is not a number sets the stream's failbit, which stays
    // set and fails the last check below.
    double value;
    fields >> name >> equals >> value;
    EXPECT_EQ(name, std::string("x").append(std::to_string(k))) << line;
    EXPECT_EQ(equals, "=") << line;
  }
  std::string name, equals;
  double fitness = 0;
  fields >> name >> equals >> fitness;
  // Reading a number up to the end of the string sets eofbit but not failbit, so the stream still
  // tests true; peek() then proves that nothing follows the fitness, not even a space.
  EXPECT_TRUE(fields && name == "fitness" && equals == "=" && fields.peek() == EOF) << line;
  return fitness;
}

TEST_P(ProgramRun, ReportHasTheStatedLayoutAndNeverLosesItsBest) {
  const Program& p = GetParam();
  const Outcome run = runShell(atSecond(fixedSecond, p.path));
  ASSERT_EQ(run.exitStatus, 0);
  const auto lines = linesOf(run.output);
  // Must be an ASSERT: the code below indexes lines[at++] with no bounds check and relies on this
  // exact count.
  ASSERT_EQ(lines.size(), p.lineCount);
  ASSERT_EQ(run.output.back(), '\n');

  std::size_t at = 0;
  double previousBest = -1e300;
  const auto checkListing = [&] {
    double previous = -1e300;
    for (int i = 1; i <= p.scoutCount; ++i) {
      const double fitness = checkListingLine(lines[at++], i, p.dimension);
      // The index has already moved on, so it equals the line's number counted from 1.
      EXPECT_LE(previous, fitness) << "listing not ascending at line " << at;
      previous = fitness;
    }
    // After an ascending listing, previous holds its last and so highest fitness, which may equal
    // the preceding listing's best but not fall below it.
    EXPECT_LE(previousBest, previous) << "best got worse at line " << at;
    previousBest = previous;
  };
  EXPECT_EQ(lines[at++], "INITIAL POPULATION: ");
  checkListing();
  for (int g = 1; g <= 100; ++g) {
    EXPECT_EQ(lines[at++], "---------GENERATION #" + std::to_string(g) + "----------");
    checkListing();
    EXPECT_EQ(lines[at++], "");
    EXPECT_EQ(lines[at++], "");
  }
  EXPECT_EQ(at, lines.size());
}

TEST_P(ProgramRun, ReportIsAFunctionOfTheSecondAlone) {
  const Program& p = GetParam();
  const Outcome plain = runShell(atSecond(fixedSecond, p.path));
  const Outcome again = runShell(atSecond(fixedSecond, p.path));
  const Outcome withInput =
      runShell("echo 'ignored input' | " + atSecond(fixedSecond, p.path) + " --help 7 x");
  const Outcome otherSecond = runShell(atSecond("2026-01-01 00:00:01", p.path));
  EXPECT_EQ(withInput.exitStatus, 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole reports of thousands of
  // lines.
  EXPECT_TRUE(plain.output == again.output);
  EXPECT_TRUE(plain.output == withInput.output);
  EXPECT_FALSE(plain.output == otherSecond.output);
}

struct Ending {
  const char* name;
  const char* redirection;  // appended to the program's command line
  int exitStatus;
  const char* standardError;  // after "<program>: "; empty for none
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class ProgramEnding : public ::testing::TestWithParam<std::tuple<Program, Ending>> {};

// The outer 2>&1 covers the whole group, while each case redirects only the program's standard
// output, so the error text and the echoed status arrive together. The single quotes leave $? and
// PIPESTATUS to the inner bash, so neither path nor redirection may contain a single quote.
TEST_P(ProgramEnding, ExitStatusAndStandardError) {
  const auto& [program, ending] = GetParam();
  // Standard error goes to the pipe, standard output where the case says.
  const Outcome run = runShell(std::string("bash -c '{ ") + program.path + " " +
                               ending.redirection + "; echo \"status $?\"; } 2>&1'");
  // For Orvanta with fullDevice the whole expected output is "Orvanta: cannot write the report: No
  // space left on device", then "status 1".
  const std::string expectedError =
      *ending.standardError ? std::string(program.name) + ": " + ending.standardError + "\n" : "";
  EXPECT_EQ(run.output, expectedError + "status " + std::to_string(ending.exitStatus) + "\n");
}

const Program programs[] = {
    {"Orvanta", ORVANTA_PATH, 20, 1, 2321},
    {"OrvantaV2", ORVANTA_V2_PATH, 50, 3, 5351},
};

// In the last case 141 is 128 + 13, the number of SIGPIPE. The subshell exits with PIPESTATUS[0],
// the program's own status; otherwise $? would be that of head.
const Ending endings[] = {
    {"completed", ">/dev/null", 0, ""},
    {"fullDevice", ">/dev/full", 1, "cannot write the report: No space left on device"},
    {"closedOutput", ">&-", 1, "cannot write the report: Bad file descriptor"},
    // A reader that stops early ends the run by SIGPIPE, silently, as usual.
    {"readerStopsEarly", "| head -n 1 >/dev/null; (exit ${PIPESTATUS[0]})", 141, ""},
};

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramRun, ::testing::ValuesIn(programs),
                         [](const auto& info) { return info.param.name; });

// Pairs each program with each ending, 2 x 4 = 8 tests, with names such as Orvanta_closedOutput.
INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramEnding,
                         ::testing::Combine(::testing::ValuesIn(programs),
                                            ::testing::ValuesIn(endings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
