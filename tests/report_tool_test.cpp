// orvanta-report on real reports, on malformed ones, and its usage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell.hpp"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

const std::string tool = ORVANTA_REPORT_PATH;

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "orvanta-report-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }

 private:
  fs::path path_;
};

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output and standard error of the tool, apart, and its status.
struct ToolRun {
  std::string output;
  std::string error;
  int exitStatus;
};

ToolRun runTool(const std::string& arguments, const ScratchDirectory& scratch) {
  const std::string errorFile = (scratch.path() / "stderr").string();
  const Outcome outcome = runShell(tool + " " + arguments + " 2>" + shellQuoted(errorFile));
  std::ifstream errors(errorFile);
  std::stringstream error;
  error << errors.rdbuf();
  return {outcome.output, error.str(), outcome.exitStatus};
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  if (separator == ' ') {
    for (std::string field; in >> field;) fields.push_back(field);
  } else {
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  }
  return fields;
}

// The last listing line of every generation of a report, split in fields.
std::vector<std::vector<std::string>> bestLinesOf(const std::string& report) {
  std::vector<std::vector<std::string>> best;
  std::string previous;
  for (const std::string& line : linesOf(report + "\n---------GENERATION #")) {
    if (!line.starts_with("\t") && previous.starts_with("\t"))
      best.push_back(fieldsOf(previous, ' '));
    previous = line;
  }
  return best;
}

struct Program {
  const char* name;
  const char* path;
  int dimension;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class RealReport : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    report = runShell(atSecond("2026-01-01 00:00:00", GetParam().path)).output;
    reportPath = scratch.write("report.txt", report);
  }
  ScratchDirectory scratch;
  std::string report;
  std::string reportPath;
};

TEST_P(RealReport, HistoryHasARowPerGenerationWithTheBestListed) {
  const ToolRun run = runTool(shellQuoted(reportPath), scratch);
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_EQ(run.error, "");
  const auto rows = linesOf(run.output);
  ASSERT_EQ(rows.size(), 102u);
  EXPECT_EQ(fieldsOf(rows[0], ' '),
            (std::vector<std::string>{"generation", "best", "median", "worst", "best", "point"}));
  const auto bestLines = bestLinesOf(report);
  ASSERT_EQ(bestLines.size(), 101u);
  const int d = GetParam().dimension;
  for (int g = 0; g <= 100; ++g) {
    const auto row = fieldsOf(rows[g + 1], ' ');
    const auto& listed = bestLines[g];  // \tBee #n: x1 = v ... fitness = v
    ASSERT_EQ(row.size(), 4u + d) << rows[g + 1];
    EXPECT_EQ(row[0], std::to_string(g));
    EXPECT_EQ(row[1], listed.back()) << "generation " << g;
    for (int k = 0; k < d; ++k) EXPECT_EQ(row[4 + k], listed[4 + 3 * k]) << "generation " << g;
  }
}

TEST_P(RealReport, CsvReadsBackToTheSameValues) {
  const ToolRun table = runTool(shellQuoted(reportPath), scratch);
  const ToolRun csv = runTool("--csv " + shellQuoted(reportPath), scratch);
  ASSERT_EQ(csv.exitStatus, 0) << csv.error;
  const auto rows = linesOf(csv.output);
  const auto tableRows = linesOf(table.output);
  ASSERT_EQ(rows.size(), 102u);
  std::string header = "generation,best,median,worst";
  for (int k = 1; k <= GetParam().dimension; ++k) header += ",x" + std::to_string(k);
  EXPECT_EQ(rows[0], header);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto fields = fieldsOf(rows[i], ',');
    const auto tableFields = fieldsOf(tableRows[i], ' ');
    ASSERT_EQ(fields.size(), tableFields.size()) << rows[i];
    for (std::size_t f = 0; f < fields.size(); ++f) {
      char* end = nullptr;
      const double value = std::strtod(fields[f].c_str(), &end);
      EXPECT_EQ(*end, '\0') << fields[f];
      // The table shows six significant digits of the same value.
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", value);
      EXPECT_EQ(shown, tableFields[f]) << rows[i];
    }
  }
}

TEST_P(RealReport, PlotIsAPngOrAnSvg) {
  for (const std::string name : {"chart.png", "chart.SVG"}) {
    const std::string chart = (scratch.path() / name).string();
    const ToolRun run =
        runTool("--plot " + shellQuoted(chart) + " " + shellQuoted(reportPath), scratch);
    ASSERT_EQ(run.exitStatus, 0) << run.error;
    std::ifstream in(chart, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_GT(fs::file_size(chart), 1000u);
    if (name.ends_with(".png")) {
      EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    } else {
      EXPECT_EQ(head.substr(0, 5), "<?xml");
    }
  }
}

const Program programs[] = {{"Orvanta", ORVANTA_PATH, 1}, {"OrvantaV2", ORVANTA_V2_PATH, 3}};
INSTANTIATE_TEST_SUITE_P(BothPrograms, RealReport, ::testing::ValuesIn(programs),
                         [](const auto& info) { return info.param.name; });

TEST(ReportPlot, TheChartNameNeverReachesGnuplot) {
  ScratchDirectory scratch;
  const std::string report =
      scratch.write("r.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_PATH)).output);
  const std::string name = "a'; system 'touch injected'; print '.png";
  const ToolRun run =
      runTool("--plot " + shellQuoted((scratch.path() / name).string()) + " " + shellQuoted(report),
              scratch);
  EXPECT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_TRUE(fs::exists(scratch.path() / name));
  EXPECT_FALSE(fs::exists(scratch.path() / "injected"));
  EXPECT_FALSE(fs::exists("injected"));
}

TEST(ReportPlot, WithoutGnuplotSaysWhatToInstall) {
  ScratchDirectory scratch;
  const std::string report =
      scratch.write("r.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_PATH)).output);
  const std::string chart = shellQuoted((scratch.path() / "chart.png").string());
  const Outcome missing = runShell("PATH=" + shellQuoted(scratch.path().string()) + " " + tool +
                                   " --plot " + chart + " " + shellQuoted(report) + " 2>&1");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.output,
            "orvanta-report: gnuplot is not installed: install the Debian package gnuplot-nox\n");
  EXPECT_FALSE(fs::exists(scratch.path() / "chart.png"));
}

TEST(ReportCompare, OneRowPerRunAndASummary) {
  ScratchDirectory scratch;
  std::string names;
  std::vector<std::vector<std::string>> lastRows;
  for (const char* second : {"2026-01-01 00:00:00", "2026-01-01 00:00:01", "2026-01-01 00:00:02"}) {
    const std::string path = scratch.write(std::string("v2-") + second[18] + ".txt",
                                           runShell(atSecond(second, ORVANTA_V2_PATH)).output);
    names += ' ';
    names += shellQuoted(path);
    lastRows.push_back(fieldsOf(linesOf(runTool(shellQuoted(path), scratch).output).back(), ' '));
  }
  const ToolRun run = runTool(names, scratch);
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  const auto rows = linesOf(run.output);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(fieldsOf(rows[0], ' '), (std::vector<std::string>{"report", "final", "best", "reached",
                                                              "at", "best", "point"}));
  for (int i = 0; i < 3; ++i) {
    const auto row = fieldsOf(rows[i + 1], ' ');
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], lastRows[i][1]);  // final best
    EXPECT_EQ(std::vector(row.begin() + 3, row.end()),
              std::vector(lastRows[i].begin() + 4, lastRows[i].end()));
  }
  // Seconds 0, 1 and 2 end at 117936, 117936 and 92736.
  EXPECT_EQ(rows[4],
            "2 of 3 runs reached the best value 117936; final best mean 109536, median 117936");
}

// A small consistent report: two sites of two components, two generations.
const std::vector<std::string> validLines = {"INITIAL POPULATION: ",
                                             "\tBee #1: x1 = 1 x2 = 2 fitness = -5",
                                             "\tBee #2: x1 = 3 x2 = 4 fitness = 7",
                                             "---------GENERATION #1----------",
                                             "\tBee #1: x1 = 1 x2 = 2 fitness = -5",
                                             "\tBee #2: x1 = 3.5 x2 = 4 fitness = 8",
                                             "",
                                             "",
                                             "---------GENERATION #2----------",
                                             "\tBee #1: x1 = 1.5 x2 = 2 fitness = 6",
                                             "\tBee #2: x1 = 3.5 x2 = 4 fitness = 8",
                                             "",
                                             ""};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

// The valid report with line `number` (1-based) replaced; an empty optional removes it.
std::string withLine(int number, const std::optional<std::string>& replacement) {
  std::vector<std::string> lines = validLines;
  if (replacement)
    lines[number - 1] = *replacement;
  else
    lines.erase(lines.begin() + number - 1);
  return joined(lines);
}

struct Malformed {
  const char* name;
  std::string report;
  int line;
  const char* expected;  // after "FILE:LINE: "
  int completeGenerations;
};

void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

class MalformedReport : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedReport, StopsAtTheFirstLineThatDoesNotFit) {
  const Malformed& c = GetParam();
  ScratchDirectory scratch;
  const std::string path = scratch.write("bad.txt", c.report);
  const ToolRun run = runTool(shellQuoted(path), scratch);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.error,
            "orvanta-report: " + path + ":" + std::to_string(c.line) + ": " + c.expected + "\n");
  // The history of the complete generations before the error is written.
  const auto rows = linesOf(run.output);
  EXPECT_EQ(rows.size(), c.completeGenerations == 0 ? 0u : c.completeGenerations + 1u);
  for (int g = 0; g < c.completeGenerations; ++g)
    EXPECT_EQ(fieldsOf(rows[g + 1], ' ').front(), std::to_string(g));
}

const std::string longLine = "\tBee #2: x1 = 3.5 x2 = 4 fitness = 8" + std::string(70000, ' ');

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedReport,
    ::testing::Values(
        Malformed{"unterminatedLastLine", joined(validLines) + "X", 14,
                  "expected a line end at the end of the report", 3},
        Malformed{"empty", "", 1, "expected \"INITIAL POPULATION: \", found the end of the report",
                  0},
        Malformed{"wrongHeader", withLine(1, "INITIAL POPULATION:"), 1,
                  "expected the first line \"INITIAL POPULATION: \"", 0},
        Malformed{"skippedGeneration", withLine(9, "---------GENERATION #3----------"), 9,
                  "expected generation 2, found generation 3", 2},
        Malformed{"repeatedGeneration", withLine(9, "---------GENERATION #1----------"), 9,
                  "expected generation 2, found generation 1", 2},
        Malformed{"wrongGenerationHeader", withLine(9, "--------GENERATION #2----------"), 9,
                  "expected the header \"---------GENERATION #2----------\", found "
                  "\"--------GENERATION #2----------\"",
                  2},
        Malformed{"listingOutOfOrder", withLine(5, "\tBee #2: x1 = 1 x2 = 2 fitness = -5"), 5,
                  "expected the listing line of site 1, \"\\tBee #1: ...\"", 1},
        Malformed{"initialListingEmpty", "INITIAL POPULATION: \n---------GENERATION #1----------\n",
                  2, "expected the listing line of site 1, \"\\tBee #1: ...\"", 0},
        Malformed{"missingFitness", withLine(6, "\tBee #2: x1 = 3.5 x2 = 4 "), 6,
                  "expected \"fitness = \"", 1},
        Malformed{"missingSpace", withLine(6, "\tBee #2: x1 = 3.5 x2 = 4fitness = 8"), 6,
                  "expected a space after x2", 1},
        Malformed{"numberDoesNotParse", withLine(2, "\tBee #1: x1 = one x2 = 2 fitness = -5"), 2,
                  "expected a finite number after \"x1 = \"", 0},
        Malformed{"numberNotFinite", withLine(10, "\tBee #1: x1 = 1.5 x2 = 2 fitness = inf"), 10,
                  "expected a finite number after \"fitness = \"", 2},
        Malformed{"trailingText", withLine(3, "\tBee #2: x1 = 3 x2 = 4 fitness = 7 !"), 3,
                  "expected the end of the line after the fitness, found \" !\"", 0},
        Malformed{"fewerComponents", withLine(10, "\tBee #1: x1 = 1.5 fitness = 6"), 10,
                  "expected \"x2 = \": the points of this report have 2 components", 2},
        Malformed{"moreComponents", withLine(5, "\tBee #1: x1 = 1 x2 = 2 x3 = 0 fitness = -5"), 5,
                  "expected \"fitness = \" after x2: the points of this report have 2 components",
                  1},
        Malformed{"nulByte", withLine(3, std::string("\tBee #2: x1 = 3\0 x2 = 4 fitness = 7", 35)),
                  3, "expected text, found the byte 0x00 in column 16", 0},
        Malformed{"binaryByte", withLine(7, "\xff\xfe"), 7,
                  "expected text, found the byte 0xff in column 1", 1},
        Malformed{"carriageReturn", withLine(1, "INITIAL POPULATION: \r"), 1,
                  "expected text, found the byte 0x0d in column 21", 0},
        Malformed{"lineTooLong", withLine(11, longLine), 11,
                  "expected a line of at most 65536 bytes", 2},
        Malformed{"endsInsideGeneration",
                  joined(std::vector(validLines.begin(), validLines.begin() + 10)), 11,
                  "expected the listing line of site 2 of 2 in generation 2, found the end of "
                  "the report",
                  2},
        Malformed{"missingEmptyLine", withLine(8, std::nullopt), 8,
                  "expected empty line 2 of 2 after generation 1", 1},
        Malformed{"extraSite", withLine(7, "\tBee #3: x1 = 1 x2 = 2 fitness = -5"), 7,
                  "expected empty line 1 of 2 after generation 1", 1}),
    [](const auto& info) { return info.param.name; });

TEST(MalformedReport, OnStandardInputIsNamedSo) {
  const Outcome run = runShell("printf 'INITIAL POPULATION:\\n' | " + tool + " 2>&1");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.output,
      "orvanta-report: (standard input):1: expected the first line \"INITIAL POPULATION: \"\n");
}

TEST(ReportUsage, OutputThatCannotBeWrittenIsAFailure) {
  ScratchDirectory scratch;
  const std::string valid = scratch.write("valid.txt", joined(validLines));
  const ToolRun run = runTool(shellQuoted(valid) + " >/dev/full", scratch);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.error, "orvanta-report: cannot write the output: No space left on device\n");
}

TEST(ReportUsage, OptionsAndFiles) {
  ScratchDirectory scratch;
  const std::string valid = scratch.write("valid.txt", joined(validLines));
  struct Case {
    std::string arguments;
    int exitStatus;
    std::string firstErrorLine;  // empty: nothing on standard error
    std::string firstOutputLine;
  };
  const std::string usage = "usage: orvanta-report [--csv] [--plot FILE] [REPORT...]";
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "", usage},
           {"--bogus " + shellQuoted(valid), 2, "orvanta-report: unknown option --bogus", ""},
           {"--plot", 2, "orvanta-report: --plot needs a file name", ""},
           {"--plot chart.pdf " + shellQuoted(valid), 2,
            "orvanta-report: the chart file must end in .png or .svg: chart.pdf", ""},
           {"--plot chart.png " + shellQuoted(valid) + " " + shellQuoted(valid), 2,
            "orvanta-report: --plot takes a single report", ""},
           {shellQuoted(valid + ".missing"), 1,
            "orvanta-report: " + valid + ".missing: cannot open: No such file or directory", ""},
           {"- < " + shellQuoted(valid), 0, "", "generation,best,median,worst,x1,x2"},
       }) {
    const std::string arguments =
        c.exitStatus == 0 && c.arguments != "--help" ? "--csv " + c.arguments : c.arguments;
    const ToolRun run = runTool(arguments, scratch);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << arguments;
    EXPECT_EQ(linesOf(run.error).empty() ? "" : linesOf(run.error).front(), c.firstErrorLine)
        << arguments;
    if (c.exitStatus == 2) {
      EXPECT_NE(run.error.find(usage), std::string::npos) << arguments;
    }
    EXPECT_EQ(linesOf(run.output).empty() ? "" : linesOf(run.output).front(), c.firstOutputLine)
        << arguments;
  }
}

}  // namespace
}  // namespace orvanta::testing
