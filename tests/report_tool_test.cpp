// orvanta-report on real reports, on malformed ones, and its usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell.hpp"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

// The path goes into the shell commands as it stands, while file names go through shellQuoted, so
// it must hold no space or other character that the shell would split on or expand.
const std::string tool = ORVANTA_REPORT_PATH;

// The sanitizers (AddressSanitizer with UBSan in the sanitizer build) need
// address space and descriptors of their own: a tool starved of either
// cannot run under them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The query has an
// #if of its own because a preprocessor without __has_feature could not parse the call, even
// behind a defined() test on the same line.
constexpr bool underSanitizers = true;
#else
constexpr bool underSanitizers = false;
#endif
#else
constexpr bool underSanitizers = false;
#endif

// A fresh directory that lives as long as the object, so a test that leaves early through an
// ASSERT still cleans up. Hand it on by reference, as the helpers here do: a copy would hold the
// same path and remove the directory when the copy ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "orvanta-report-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place and returns a pointer into pattern, which is why
    // pattern is a mutable string and why the name is copied to path_ before the constructor ends.
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

  // Replaces a file that is already there and returns its full path, unquoted: callers pass it
  // through shellQuoted before it goes into a command.
  std::string write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a tool is started on it. Binary mode and the string's own length keep carriage
    // returns and NUL bytes, which the malformed reports need.
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
  }

 private:
  fs::path path_;
};

// Inside single quotes the shell takes everything literally but the single quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Line
// ends and double quotes pass unchanged.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output and standard error of the tool, apart, and its status.
struct ToolRun {
  // Empty when the arguments send standard output elsewhere, as the tests with /dev/full do.
  std::string output;
  std::string error;
  int exitStatus;
};

// prefix goes before the tool's name: variables, or a subshell's opening.
ToolRun runTool(const std::string& arguments, const ScratchDirectory& scratch,
                const std::string& prefix = "") {
  // Standard error goes to a file named stderr in the scratch directory, so the tests that list
  // that directory with filesIn must expect this name too. The next run in the same directory
  // overwrites it.
  const std::string errorFile = (scratch.path() / "stderr").string();
  const Outcome outcome =
      runShell(prefix + tool + " " + arguments + " 2>" + shellQuoted(errorFile));
  std::ifstream errors(errorFile);
  std::stringstream error;
  // Inserting an empty buffer sets the failbit of the stringstream, which does not matter here:
  // str() still gives the empty string that tests of a quiet run compare with.
  error << errors.rdbuf();
  return {outcome.output, error.str(), outcome.exitStatus};
}

// Splits a line by one of two rules. With a space, runs of white space count as one separator and
// a leading tab vanishes; with another character, each occurrence separates, so "a,,b" with a
// comma gives three fields, the middle one empty. Quoted CSV fields are not understood: use it on
// rows whose names hold no comma.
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
  // The header added at the end is a sentinel: it puts a line without a tab after the last listing
  // even when the report stops right there. After a report that ends in empty lines it adds
  // nothing, as the line before it then has no tab.
  for (const std::string& line : linesOf(report + "\n---------GENERATION #")) {
    // A listing ends where a line without a tab follows one with a tab. Listings run worst to
    // best, so that last line is the best site's.
    if (!line.starts_with("\t") && previous.starts_with("\t"))
      best.push_back(fieldsOf(previous, ' '));
    previous = line;
  }
  return best;
}

// The names of the files in a directory.
std::set<std::string> filesIn(const fs::path& directory) {
  std::set<std::string> names;
  // Names of hidden and temporary files are included, so comparing the whole set also shows a
  // leftover under an unexpected name. The set makes the unspecified order of directory_iterator
  // irrelevant.
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// One listing line as numbers: the components x1, x2 and so on in order, and the fitness after
// them.
struct ListedSite {
  std::vector<double> point;
  double fitness;
};

// Every listing of a report (the initial population first), read back here
// without the tool: "\tBee #n: x1 = v ... fitness = v".
std::vector<std::vector<ListedSite>> listingsOf(const std::string& report) {
  std::vector<std::vector<ListedSite>> listings;
  for (const std::string& line : linesOf(report)) {
    // Either kind of header opens a new listing, so index g of the result is generation g with the
    // initial population as 0. A listing line before the first header would have no listing to go
    // to.
    if (line.starts_with("INITIAL") || line.starts_with("---")) listings.emplace_back();
    if (!line.starts_with("\t")) continue;
    const auto fields = fieldsOf(line, ' ');
    ListedSite site{{}, std::stod(fields.back())};
    // Split at spaces, "\tBee #1: x1 = 1 x2 = 2 fitness = -5" has 11 fields: the values of x1 and
    // x2 are fields 4 and 7, and the fitness is field 10. The bound k + 3 < 11 takes 4 and 7 and
    // stops before 10.
    for (std::size_t k = 4; k + 3 < fields.size(); k += 3)
      site.point.push_back(std::stod(fields[k]));
    listings.back().push_back(site);
  }
  return listings;
}

// The best fitness of every listing.
std::vector<double> bestsOf(const std::vector<std::vector<ListedSite>>& listings) {
  // Searches each listing for its maximum instead of trusting the worst-to-best order, so the
  // result is independent of what the report promises. Each listing needs at least one site, since
  // the search starts from the first.
  std::vector<double> bests;
  for (const auto& listing : listings) {
    double best = listing.front().fitness;
    for (const auto& site : listing) best = std::max(best, site.fitness);
    bests.push_back(best);
  }
  return bests;
}

// The first generation from which on the best held its final value.
int reachedAtOf(const std::vector<double>& bests) {
  // Walks back from the last generation while the value before is the same. For bests 5, 8, 6, 6
  // it starts at 3, moves to 2 and stops there, as 8 differs from 6. An equal value that was lost
  // in between does not count, and the comparison is exact.
  int reached = static_cast<int>(bests.size()) - 1;
  while (reached > 0 && bests[reached - 1] == bests.back()) --reached;
  return reached;
}

// Text that reads back as exactly the value.
std::string exactText(double value) {
  // Seventeen significant digits bring back any IEEE double exactly. The longest text, such as
  // -1.7976931348623157e+308, has 24 characters, so 32 leave room for the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A consistent report of one component, listing fitness[g] in generation g
// (the initial population first); each site's x1 is its number.
std::string reportWith(const std::vector<std::vector<double>>& fitness) {
  // The fitness values of each listing must be given worst to best, or the tool rejects the
  // report. Because x1 is the site's number, a test can tell from the best point which site was
  // picked: for {-5, 8} it is 2.
  std::string report = "INITIAL POPULATION: \n";
  for (std::size_t g = 0; g < fitness.size(); ++g) {
    if (g > 0) report += "---------GENERATION #" + std::to_string(g) + "----------\n";
    for (std::size_t site = 1; site <= fitness[g].size(); ++site)
      report += "\tBee #" + std::to_string(site) + ": x1 = " + std::to_string(site) +
                " fitness = " + exactText(fitness[g][site - 1]) + "\n";
    // Two empty lines close each generation, but none follow the initial population, which ends at
    // the header of generation 1.
    if (g > 0) report += "\n\n";
  }
  return report;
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

// The last line gets its line end too, so the two empty strings that close validLines become the
// two empty lines that complete generation 2.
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

// A parameter of RealReport: the test name's suffix, the executable to run, and the number of
// components its points have.
struct Program {
  const char* name;
  const char* path;
  int dimension;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Program's namespace.
// Without it a failing test would show the parameter as raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class RealReport : public ::testing::TestWithParam<Program> {
 protected:
  // Runs the program anew for each test, with the same start time text each time, and keeps the
  // report both as text, for the readers in this test, and as a file, for the tool.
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
  // One header and the generations 0 to 100, where 0 is the initial population.
  ASSERT_EQ(rows.size(), 102u);
  // Splitting at spaces breaks the column title "best point" in two, hence six words over a table
  // whose rows have 4 + d fields.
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
    // Compared as text, not as numbers: the table must show the same digits as the report's own
    // listing.
    EXPECT_EQ(row[1], listed.back()) << "generation " << g;
    // In the table the components follow generation, best, median and worst, from field 4 on. In
    // the listing each takes three fields (name, equals sign, value), so x2 is row field 5 and
    // listing field 7.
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
    // Fatal, because the loop below uses the same index for both rows.
    ASSERT_EQ(fields.size(), tableFields.size()) << rows[i];
    for (std::size_t f = 0; f < fields.size(); ++f) {
      char* end = nullptr;
      const double value = std::strtod(fields[f].c_str(), &end);
      // strtod must have used up the whole field, so a number with other text after it fails here
      // instead of passing as its leading part.
      EXPECT_EQ(*end, '\0') << fields[f];
      // The table shows six significant digits of the same value.
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", value);
      EXPECT_EQ(shown, tableFields[f]) << rows[i];
    }
  }
}

// Computes best, median, worst and best point from the listings by means of its own and compares
// them with the CSV as exact doubles. This holds only while the tool writes enough digits to read
// back to the same value.
TEST_P(RealReport, CsvValuesAreThoseOfTheListings) {
  const ToolRun csv = runTool("--csv " + shellQuoted(reportPath), scratch);
  ASSERT_EQ(csv.exitStatus, 0) << csv.error;
  const auto rows = linesOf(csv.output);
  const auto listings = listingsOf(report);
  ASSERT_EQ(rows.size(), listings.size() + 1);
  for (std::size_t g = 0; g < listings.size(); ++g) {
    std::vector<double> fitness;
    for (const auto& site : listings[g]) fitness.push_back(site.fitness);
    std::sort(fitness.begin(), fitness.end());
    const std::size_t n = fitness.size();
    // For an even count the median is the mean of the two middle values: -5 and 7 give 1.
    const double median = n % 2 == 1 ? fitness[n / 2] : (fitness[n / 2 - 1] + fitness[n / 2]) / 2;
    // The best point is that of the last site listed with the best fitness.
    std::vector<double> bestPoint;
    for (const auto& site : listings[g])
      if (site.fitness == fitness.back()) bestPoint = site.point;
    std::vector<double> expected = {static_cast<double>(g), fitness.back(), median,
                                    fitness.front()};
    expected.insert(expected.end(), bestPoint.begin(), bestPoint.end());
    std::vector<double> found;
    for (const auto& field : fieldsOf(rows[g + 1], ',')) found.push_back(std::stod(field));
    EXPECT_EQ(found, expected) << rows[g + 1];
  }
}

TEST_P(RealReport, PlotIsAPngOrAnSvg) {
  // The upper-case SVG checks that the format is chosen without regard to the case of the file
  // name's ending.
  for (const std::string name : {"chart.png", "chart.SVG"}) {
    const std::string chart = (scratch.path() / name).string();
    const ToolRun run =
        runTool("--plot " + shellQuoted(chart) + " " + shellQuoted(reportPath), scratch);
    ASSERT_EQ(run.exitStatus, 0) << run.error;
    std::ifstream in(chart, std::ios::binary);
    // Eight bytes are the length of the PNG signature. An SVG is recognised by its first five, the
    // start of its XML declaration.
    std::string head(8, '\0');
    in.read(head.data(), 8);
    // The size tells a drawn chart from a file that holds a signature and hardly more.
    EXPECT_GT(fs::file_size(chart), 1000u);
    if (name.ends_with(".png")) {
      EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    } else {
      EXPECT_EQ(head.substr(0, 5), "<?xml");
    }
  }
}

// The names become part of the test names, where GoogleTest takes letters, digits and underscores,
// and the dimensions must agree with the points each program prints.
const Program programs[] = {{"Orvanta", ORVANTA_PATH, 1}, {"OrvantaV2", ORVANTA_V2_PATH, 3}};
INSTANTIATE_TEST_SUITE_P(BothPrograms, RealReport, ::testing::ValuesIn(programs),
                         [](const auto& info) { return info.param.name; });

// The name is built so that, pasted between single quotes in a gnuplot script, its first quote
// would end the string and the rest would run as commands. The chart must appear under exactly
// this name and touch must not have run.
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
  // A touch would act in the tool's working directory, which is the test's own here because no cd
  // precedes the tool, so both places are looked at.
  EXPECT_FALSE(fs::exists("injected"));
}

TEST(ReportPlot, WithoutGnuplotSaysWhatToInstall) {
  ScratchDirectory scratch;
  const std::string report =
      scratch.write("r.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_PATH)).output);
  const std::string chart = shellQuoted((scratch.path() / "chart.png").string());
  // The PATH holds just the scratch directory, where there is no gnuplot. The tool itself must
  // still start, so it has to be named by a path with a slash in it.
  const Outcome missing = runShell("PATH=" + shellQuoted(scratch.path().string()) + " " + tool +
                                   " --plot " + chart + " " + shellQuoted(report) + " 2>&1");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.output,
            "orvanta-report: gnuplot is not installed: install the Debian package gnuplot-nox\n");
  EXPECT_FALSE(fs::exists(scratch.path() / "chart.png"));
}

// A stand-in gnuplot, a script of body, ahead of the real one on the PATH or
// (alone) the only program there. Returns the assignment of that PATH.
std::string withStandInGnuplot(const ScratchDirectory& scratch, const std::string& body,
                               bool alone = false) {
  // The file must be called gnuplot, since that is the name looked up on the PATH, and it needs
  // the execute permission set on the next line.
  scratch.write("gnuplot", body);
  fs::permissions(scratch.path() / "gnuplot", fs::perms::owner_all);
  // The other directories stay on the PATH because the scripts use commands such as cat. The
  // result ends in a space and goes directly before the tool's name, so the assignment holds for
  // that one command.
  return "PATH=" + shellQuoted(scratch.path().string() + (alone ? "" : ":/usr/bin:/bin")) + " ";
}

// A stand-in that keeps the script it is given in gnuplot.script and draws a
// placeholder chart.
std::string withScriptKeepingGnuplot(const ScratchDirectory& scratch) {
  // The script has to print something: a gnuplot that succeeds without writing anything counts as
  // a failure, as the drewNothing case below shows.
  return withStandInGnuplot(scratch, "#!/bin/sh\ncat >" +
                                         shellQuoted((scratch.path() / "gnuplot.script").string()) +
                                         "\nprintf chart\n");
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The gaps are taken to the best value of the whole run. In ratio1000 they are 1000, 1 and 0,
// which stays linear; in ratio1001 the first is 1001. In medianGaps the best gaps are 1, 0 and 0
// and the median gaps 1001, 0.5 and 0, so the ratio 2002 comes from the medians. Gaps of 0 are
// left out of the ratio, and with none but those the scale is linear.
TEST(ReportPlot, ScaleFollowsTheSpreadOfTheGapsToTheBestSeen) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> fitness;
    bool logScale;
  };
  // Best and median gaps to the best seen, F*, span a ratio of 1000 (linear) or more (log).
  for (const Case& c :
       {Case{"ratio1000", {{-999}, {0}, {1}}, false}, Case{"ratio1001", {{-1000}, {0}, {1}}, true},
        Case{"medianGaps", {{-2000, 0}, {0, 1}, {1, 1}}, true},
        Case{"noGaps", {{4}, {4}}, false}}) {
    ScratchDirectory scratch;
    const std::string report = scratch.write("r.txt", reportWith(c.fitness));
    const ToolRun run =
        runTool("--plot c.png " + shellQuoted(report), scratch,
                "cd " + shellQuoted(scratch.path()) + " && " + withScriptKeepingGnuplot(scratch));
    ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.error;
    const std::string script = contentsOf(scratch.path() / "gnuplot.script");
    EXPECT_EQ(script.find("set logscale y\n") != std::string::npos, c.logScale) << c.name;
    // The data: generation, best, median; on a log scale their gaps to F*, a gap of 0 missing.
    double bestSeen = c.fitness.front().back();
    // The last value of a listing is its best, as the cases are written worst to best.
    for (const auto& listing : c.fitness) bestSeen = std::max(bestSeen, listing.back());
    const auto lines = linesOf(script);
    // The data stand in the script as a named block between this line and EOD. row is moved on one
    // line per generation below, so the check after the loop also shows that there are no rows
    // beyond the last generation.
    auto row = std::find(lines.begin(), lines.end(), "$convergence << EOD");
    ASSERT_NE(row, lines.end()) << script;
    for (std::size_t g = 0; g < c.fitness.size(); ++g) {
      const auto& listing = c.fitness[g];
      const std::size_t n = listing.size();
      const double median = n % 2 == 1 ? listing[n / 2] : (listing[n / 2 - 1] + listing[n / 2]) / 2;
      const auto fields = fieldsOf(*++row, ' ');
      ASSERT_EQ(fields.size(), 3u) << *row;
      EXPECT_EQ(std::stoi(fields[0]), static_cast<int>(g)) << c.name;
      const double values[] = {listing.back(), median};
      for (int k = 0; k < 2; ++k) {
        // Zero has no logarithm, so the generation that reaches the best seen has no point to
        // draw. The question mark is the text that stands for the missing value.
        if (c.logScale && values[k] == bestSeen) {
          EXPECT_EQ(fields[1 + k], "?") << c.name << ": " << *row;
        } else {
          // On a log scale the gap is plotted, which is positive and shrinks as the run improves;
          // on a linear scale the fitness itself is.
          EXPECT_EQ(std::stod(fields[1 + k]), c.logScale ? bestSeen - values[k] : values[k])
              << c.name << ": " << *row;
        }
      }
    }
    EXPECT_EQ(*++row, "EOD") << c.name;
  }
}

TEST(ReportPlot, ReachedAtIsTheComparisonsOne) {
  // The best falls from 8 and holds 6 from generation 2 on.
  ScratchDirectory scratch;
  const std::string report = scratch.write("r.txt", reportWith({{5}, {8}, {6}, {6}}));
  const ToolRun chart =
      runTool("--plot c.png " + shellQuoted(report), scratch,
              "cd " + shellQuoted(scratch.path()) + " && " + withScriptKeepingGnuplot(scratch));
  ASSERT_EQ(chart.exitStatus, 0) << chart.error;
  std::smatch legend;
  const std::string script = contentsOf(scratch.path() / "gnuplot.script");
  ASSERT_TRUE(std::regex_search(script, legend, std::regex("from generation ([0-9]+)\\)")))
      << script;
  EXPECT_EQ(legend[1], "2");
  // The same report is given twice because a single one would produce its history, not a
  // comparison.
  const ToolRun comparison =
      runTool("--csv " + shellQuoted(report) + " " + shellQuoted(report), scratch);
  ASSERT_EQ(comparison.exitStatus, 0) << comparison.error;
  // Row 1 is the first report, and field 2 is reached_at, after the name and the final best. It
  // must agree with the number in the chart's legend.
  EXPECT_EQ(fieldsOf(linesOf(comparison.output)[1], ',')[2], "2");
}

TEST(ReportPlot, GnuplotsMessagesStayQuietOnSuccessAndMakeOneLineOnFailure) {
  ScratchDirectory scratch;
  // A flat history: gnuplot warns of an empty y range, and draws.
  const std::string flat = scratch.write("flat.txt", reportWith({{3}, {3}, {3}}));
  const std::string chart = (scratch.path() / "c.png").string();
  const ToolRun quiet = runTool("--plot " + shellQuoted(chart) + " " + shellQuoted(flat), scratch);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.error, "");
  EXPECT_GT(fs::file_size(chart), 1000u);
  // The chart of the successful run is removed so that the listing at the end proves that the
  // failed run left none.
  fs::remove(chart);
  // The real gnuplot given a script that starts with a command it rejects.
  const ToolRun failed = runTool("--plot " + shellQuoted(chart) + " " + shellQuoted(flat), scratch,
                                 withStandInGnuplot(scratch,
                                                    "#!/bin/sh\n{ echo 'set nonsense'; cat; } | "
                                                    "/usr/bin/gnuplot\n"));
  EXPECT_EQ(failed.exitStatus, 1);
  // The expected text is a single line made from gnuplot's own message, without the script excerpt
  // and caret that gnuplot prints around an error.
  EXPECT_EQ(failed.error, "orvanta-report: gnuplot could not draw " + chart +
                              ": line 0: unrecognized option - see 'help set'.\n");
  EXPECT_EQ(filesIn(scratch.path()), (std::set<std::string>{"flat.txt", "gnuplot", "stderr"}));
}

// Goes through the ways in which drawing can fail, from a gnuplot that cannot start to one that
// ends well but draws nothing. After each, the directory must hold what it held before plus
// stderr, and the old c.png must be untouched.
TEST(ReportPlot, NoFailureLeavesAFileAndAnEarlierChartStays) {
  struct Case {
    const char* name;
    std::string gnuplot;  // the stand-in's script; empty: the real gnuplot
    bool alone;           // the stand-in is the only program on the PATH
    std::string limit;    // a command that runs the tool under a limit
    std::string message;  // after "orvanta-report: "
  };
  for (const Case& c : {
           Case{"cannotStart", "#!/nonexistent/interpreter\n", true, "",
                "cannot start gnuplot: No such file or directory"},
           Case{"noPipe", "", false, "exec 3>&- && prlimit --nofile=4 ",
                "cannot make a pipe to gnuplot: Too many open files"},
           Case{"exitStatus", "#!/bin/sh\ncat >/dev/null\nexit 3\n", false, "",
                "gnuplot could not draw c.png: it exited with status 3"},
           Case{"signal", "#!/bin/sh\nkill -9 $$\n", false, "",
                "gnuplot could not draw c.png: it was ended by signal 9"},
           Case{"drewNothing", "#!/bin/sh\ncat >/dev/null\n", false, "",
                "gnuplot could not draw c.png: it wrote nothing"},
       }) {
    if (!c.limit.empty() && underSanitizers) continue;  // they need descriptors too
    ScratchDirectory scratch;
    const std::string report = scratch.write("r.txt", joined(validLines));
    scratch.write("c.png", "an earlier chart");
    std::string prefix = "cd " + shellQuoted(scratch.path()) + " && " + c.limit;
    if (!c.gnuplot.empty()) prefix += withStandInGnuplot(scratch, c.gnuplot, c.alone);
    const ToolRun run = runTool("--plot c.png r.txt", scratch, prefix);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.error, "orvanta-report: " + c.message + "\n") << c.name;
    std::set<std::string> expected = {"r.txt", "c.png", "stderr"};
    if (!c.gnuplot.empty()) expected.insert("gnuplot");
    // An exact set, so a temporary file left behind fails the test as much as a lost report would.
    EXPECT_EQ(filesIn(scratch.path()), expected) << c.name;
    EXPECT_TRUE(contentsOf(scratch.path() / "c.png") == "an earlier chart") << c.name;
  }
}

// A process gets the lowest free descriptor, so with standard input closed, something the tool
// opens for itself can become number 0, the same number from which gnuplot reads its script. The
// tool has to keep the two apart.
TEST(ReportPlot, DrawsWithStandardInputClosed) {
  ScratchDirectory scratch;
  scratch.write("r.txt", joined(validLines));
  const ToolRun run =
      runTool("--plot c.png r.txt <&-", scratch, "cd " + shellQuoted(scratch.path()) + " && ");
  EXPECT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_EQ(contentsOf(scratch.path() / "c.png").substr(0, 4), "\x89PNG");
}

TEST(ReportPlot, AnyNameTheFileSystemTakesWorks) {
  ScratchDirectory scratch;
  const std::string report = scratch.write("r.txt", joined(validLines));
  // Linux file systems commonly take names of up to 255 bytes. A temporary name made by adding to
  // the chart's name would already fail at 255, so that length must work, and 256 must fail with
  // the system's message and leave nothing behind.
  for (const std::size_t length : {249u, 255u, 256u}) {
    const std::string name = std::string(length - 4, 'c') + ".png";
    const ToolRun run =
        runTool("--plot " + name + " r.txt", scratch, "cd " + shellQuoted(scratch.path()) + " && ");
    if (length <= 255) {
      EXPECT_EQ(run.exitStatus, 0) << length << ": " << run.error;
      EXPECT_EQ(filesIn(scratch.path()), (std::set<std::string>{"r.txt", name, "stderr"}));
      fs::remove(scratch.path() / name);
    } else {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.error, "orvanta-report: cannot write " + name + ": File name too long\n");
      EXPECT_EQ(filesIn(scratch.path()), (std::set<std::string>{"r.txt", "stderr"}));
    }
  }
}

TEST(ReportCompare, OneRowPerRunAndASummary) {
  ScratchDirectory scratch;
  std::string names;
  std::vector<std::vector<std::string>> lastRows;
  std::vector<int> reachedAt;
  for (const char* second : {"2026-01-01 00:00:00", "2026-01-01 00:00:01", "2026-01-01 00:00:02"}) {
    const std::string report = runShell(atSecond(second, ORVANTA_V2_PATH)).output;
    // Index 18 is the last digit of the seconds, which gives the files v2-0.txt, v2-1.txt and
    // v2-2.txt.
    const std::string path = scratch.write(std::string("v2-") + second[18] + ".txt", report);
    names += ' ';
    names += shellQuoted(path);
    // The last row of a report's own table is its final generation. Both tables print the same
    // numbers in the same form, so the comparison below can be made on text.
    lastRows.push_back(fieldsOf(linesOf(runTool(shellQuoted(path), scratch).output).back(), ' '));
    // Worked out from the listings and not by the tool, so that the "reached at" column is checked
    // against a second calculation.
    reachedAt.push_back(reachedAtOf(bestsOf(listingsOf(report))));
  }
  const ToolRun run = runTool(names, scratch);
  ASSERT_EQ(run.exitStatus, 0) << run.error;
  const auto rows = linesOf(run.output);
  // A header, three runs and the summary line.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(fieldsOf(rows[0], ' '), (std::vector<std::string>{"report", "final", "best", "reached",
                                                              "at", "best", "point"}));
  for (int i = 0; i < 3; ++i) {
    const auto row = fieldsOf(rows[i + 1], ' ');
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], lastRows[i][1]);  // final best
    EXPECT_EQ(row[2], std::to_string(reachedAt[i]));
    // The components start at field 3 here, after name, final best and reached at, but at field 4
    // in the history, which has the generation, best, median and worst before them.
    EXPECT_EQ(std::vector(row.begin() + 3, row.end()),
              std::vector(lastRows[i].begin() + 4, lastRows[i].end()));
  }
  // Seconds 0, 1 and 2 end at 117936, 117936 and 92736.
  EXPECT_EQ(rows[4],
            "2 of 3 runs reached the best value 117936; final best mean 109536, median 117936");
}

TEST(ReportCompare, RefusesReportsOfDifferentProblems) {
  ScratchDirectory scratch;
  const std::string one =
      scratch.write("one.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_PATH)).output);
  const std::string three =
      scratch.write("three.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_V2_PATH)).output);
  for (const std::string mode : {"", "--csv "}) {
    const ToolRun run = runTool(
        mode + shellQuoted(one) + " " + shellQuoted(one) + " " + shellQuoted(three), scratch);
    EXPECT_EQ(run.exitStatus, 1) << mode;
    EXPECT_EQ(run.error, "orvanta-report: " + three + ": its points have 3 components where " +
                             one + "'s have 1: only runs of one problem compare\n")
        << mode;
    // The first two reports do match, so an empty output shows that nothing is written until the
    // last one has been read and checked.
    EXPECT_EQ(run.output, "") << mode;
  }
}

// A field that holds a comma, a double quote, a line feed or a carriage return is put in double
// quotes, and a double quote inside it is doubled. Other names stay bare.
TEST(ReportCompare, CsvQuotesNamesAsRfc4180Says) {
  ScratchDirectory scratch;
  const std::string report = reportWith({{-5, 7}, {-5, 8}});  // 8 from generation 1, at x1 = 2
  std::string names;
  std::string expected = "report,final_best,reached_at,x1\n";
  for (const auto& [name, field] : std::vector<std::pair<std::string, std::string>>{
           {"plain.txt", "plain.txt"},
           {"comma,name.txt", "\"comma,name.txt\""},
           {"quote\"name.txt", "\"quote\"\"name.txt\""},
           {"line\nend.txt", "\"line\nend.txt\""},
           {"carriage\rreturn.txt", "\"carriage\rreturn.txt\""}}) {
    scratch.write(name, report);
    // Relative names, used together with the cd below, so that the report column holds just the
    // name and not the path of the scratch directory.
    names += " " + shellQuoted(name);
    expected += field + ",8,1,2\n";
  }
  const ToolRun run =
      runTool("--csv" + names, scratch, "cd " + shellQuoted(scratch.path()) + " && ");
  EXPECT_EQ(run.exitStatus, 0) << run.error;
  EXPECT_EQ(run.output, expected);
}

// The largest double is about 1.8e308. Adding 1.7e308 to itself before halving would overflow, and
// so would the difference between 1.7e308 and -1.7e308, so neither (a + b) / 2 nor a + (b - a) / 2
// gets through all three cases.
TEST(ReportSummaries, FiniteValuesNearTheLimitsStayFinite) {
  struct Case {
    double low, high;
    const char *lowText, *highText, *middle;  // as the tool writes them
  };
  for (const Case& c : {Case{1.7e308, 1.7e308, "1.7e+308", "1.7e+308", "1.7e+308"},
                        Case{-1.7e308, -1.7e308, "-1.7e+308", "-1.7e+308", "-1.7e+308"},
                        Case{-1.7e308, 1.7e308, "-1.7e+308", "1.7e+308", "0"}}) {
    ScratchDirectory scratch;
    // The median of one listing of the two, and the mean and median of two runs ending at them.
    const std::string both = scratch.write("both.txt", reportWith({{c.low, c.high}}));
    const std::string low = scratch.write("low.txt", reportWith({{c.low}}));
    const ToolRun history = runTool("--csv " + shellQuoted(both), scratch);
    EXPECT_EQ(history.exitStatus, 0) << history.error;
    // x1 is 2 in the equal cases as well, because the last of the sites with the best fitness
    // gives the best point.
    EXPECT_EQ(history.output, std::string("generation,best,median,worst,x1\n0,") + c.highText +
                                  "," + c.middle + "," + c.lowText + ",2\n");
    const ToolRun comparison = runTool(shellQuoted(low) + " " + shellQuoted(both), scratch);
    EXPECT_EQ(comparison.exitStatus, 0) << comparison.error;
    // low.txt ends at the low value and both.txt at the high one, so both runs reach the best
    // value when the two are equal, and one does otherwise.
    EXPECT_EQ(linesOf(comparison.output).back(),
              std::string(c.low == c.high ? "2" : "1") + " of 2 runs reached the best value " +
                  c.highText + "; final best mean " + c.middle + ", median " + c.middle);
  }
}

// A report with one fault, the 1-based line at which reading must stop, and the message expected
// there.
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
  // With no complete generation not even the header row is written; otherwise there is one row
  // more than there are generations.
  EXPECT_EQ(rows.size(), c.completeGenerations == 0 ? 0u : c.completeGenerations + 1u);
  for (int g = 0; g < c.completeGenerations; ++g)
    EXPECT_EQ(fieldsOf(rows[g + 1], ' ').front(), std::to_string(g));
}

const std::string longLine = "\tBee #2: x1 = 3.5 x2 = 4 fitness = 8" + std::string(70000, ' ');

// Most cases change one line of validLines. Columns count bytes from 1: "INITIAL POPULATION: " has
// 20, so a carriage return after it is in column 21, and after the 32 bytes of a generation header
// it is in column 33. The NUL case gives its length, 35, because a string made from a plain
// literal would end at the NUL.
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
        Malformed{"fewerSites", withLine(6, std::nullopt), 6,
                  "expected the listing line of site 2, \"\\tBee #2: ...\"", 1},
        Malformed{"extraSite", withLine(7, "\tBee #3: x1 = 1 x2 = 2 fitness = -5"), 7,
                  "expected empty line 1 of 2 after generation 1", 1},
        // Listings run worst to best.
        Malformed{"fitnessFallsInTheInitialPopulation",
                  withLine(3, "\tBee #2: x1 = 3 x2 = 4 fitness = -6"), 3,
                  "expected a fitness of at least -5 (listings run worst to best), found -6", 0},
        Malformed{"fitnessFallsInAGeneration",
                  withLine(6, "\tBee #2: x1 = 3.5 x2 = 4 fitness = -5.5"), 6,
                  "expected a fitness of at least -5 (listings run worst to best), found -5.5", 1},
        // The initial population ends at the header of generation 1: however that
        // header fails, it is not complete.
        Malformed{"firstHeaderWithTheWrongNumber", withLine(4, "---------GENERATION #2----------"),
                  4, "expected generation 1, found generation 2", 0},
        Malformed{"firstHeaderNotCanonical", withLine(4, "---------GENERATION #01----------"), 4,
                  "expected the header \"---------GENERATION #1----------\", found "
                  "\"---------GENERATION #01----------\"",
                  0},
        Malformed{"firstHeaderEndsInCarriageReturn",
                  withLine(4, "---------GENERATION #1----------\r"), 4,
                  "expected text, found the byte 0x0d in column 33", 0},
        Malformed{"headerEndsInCarriageReturn", withLine(9, "---------GENERATION #2----------\r"),
                  9, "expected text, found the byte 0x0d in column 33", 2}),
    [](const auto& info) { return info.param.name; });

// The first line lacks its final space, which is enough to be refused. In the pipeline 2>&1
// belongs to the tool, so its message arrives as the captured output.
TEST(MalformedReport, OnStandardInputIsNamedSo) {
  const Outcome run = runShell("printf 'INITIAL POPULATION:\\n' | " + tool + " 2>&1");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.output,
      "orvanta-report: (standard input):1: expected the first line \"INITIAL POPULATION: \"\n");
}

TEST(ReadError, IsNamedWithItsCause) {
  ScratchDirectory scratch;
  const std::string directory = scratch.path().string();
  struct Case {
    std::string arguments;
    std::string message;  // after "orvanta-report: "
  };
  // A directory can be opened for reading, and the error comes from the first read. That is why
  // the last two cases say "cannot read" with a line number and not "cannot open".
  for (const Case& c : {
           Case{"<&-", "(standard input):1: cannot read: Bad file descriptor"},
           Case{"< " + shellQuoted(directory), "(standard input):1: cannot read: Is a directory"},
           Case{shellQuoted(directory), directory + ":1: cannot read: Is a directory"},
       }) {
    const ToolRun run = runTool(c.arguments, scratch);
    EXPECT_EQ(run.exitStatus, 1) << c.arguments;
    EXPECT_EQ(run.error, "orvanta-report: " + c.message + "\n") << c.arguments;
    EXPECT_EQ(run.output, "") << c.arguments;
  }
}

TEST(ReadError, AfterACompleteGenerationIsNotTheEndOfTheReport) {
  // A terminal whose other side has written two complete listings and
  // closed: reading it gives them, then EIO.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  // Fatal checks from here on: each step needs the descriptor or the settings that the one before
  // has made.
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int other = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(other, &raw), 0);
  // Raw mode turns off output processing. Without it the terminal would turn each line feed into
  // carriage return and line feed, and the tool would refuse the carriage returns.
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(other, TCSANOW, &raw), 0);
  const std::string twoListings = joined(std::vector(validLines.begin(), validLines.begin() + 8));
  ASSERT_EQ(write(other, twoListings.data(), twoListings.size()),
            static_cast<ssize_t>(twoListings.size()));
  // This must come before the tool runs: while the other side is open, a read past the data would
  // wait instead of failing. terminal, in contrast, stays open until the run is over, since the
  // tool reads through it.
  close(other);
  ScratchDirectory scratch;
  const ToolRun run = runTool("--csv <&" + std::to_string(terminal), scratch);
  close(terminal);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.error, "orvanta-report: (standard input):9: cannot read: Input/output error\n");
  // What was complete before the error is still written: the medians are (-5 + 7) / 2 = 1 and (-5
  // + 8) / 2 = 1.5.
  EXPECT_EQ(run.output, "generation,best,median,worst,x1,x2\n0,7,1,-5,3,4\n1,8,1.5,-5,3.5,4\n");
}

TEST(ReportUsage, OutputThatCannotBeWrittenIsAFailureInEveryMode) {
  ScratchDirectory scratch;
  // A real report: its history is long enough for a buffered output to be
  // lost while the report is still being read.
  scratch.write("run.txt", runShell(atSecond("2026-01-01 00:00:00", ORVANTA_PATH)).output);
  for (const std::string arguments :
       {"run.txt", "--csv run.txt", "run.txt run.txt", "--csv run.txt run.txt", "--help",
        "--version", "--plot c.png run.txt", "--plot c.svg --csv run.txt"}) {
    // /dev/full accepts the open and fails each write, while >&- leaves no descriptor to write to.
    // Both must end in the same message, apart from the system's reason.
    for (const auto& [redirection, reason] : std::vector<std::pair<std::string, std::string>>{
             {">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}}) {
      const ToolRun run = runTool(arguments + " " + redirection, scratch,
                                  "cd " + shellQuoted(scratch.path()) + " && ");
      EXPECT_EQ(run.exitStatus, 1) << arguments << redirection;
      EXPECT_EQ(run.error, "orvanta-report: cannot write the output: " + reason + "\n")
          << arguments << redirection;
      // Not even a chart: the run failed.
      EXPECT_EQ(filesIn(scratch.path()), (std::set<std::string>{"run.txt", "stderr"}))
          << arguments << redirection;
    }
  }
}

// Two things fail here, the report and the output. The message about the report is the one that
// counts, and no second line about the output may follow.
TEST(ReportUsage, AMalformedReportWithLostOutputIsOneLine) {
  ScratchDirectory scratch;
  const std::string bad = scratch.write("bad.txt", withLine(9, "---------GENERATION #3----------"));
  const ToolRun run = runTool(shellQuoted(bad) + " >/dev/full", scratch);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.error,
            "orvanta-report: " + bad + ":9: expected generation 2, found generation 3\n");
}

// ulimit -v counts KiB, so 60000 is about 61 MB, while two doubles for each of four million sites
// come to 64 MB. In the command 2>&1 stands before >/dev/null, so the message is captured and the
// normal output dropped. The line at which memory runs out is not fixed, so the pattern accepts
// any number.
TEST(ReportUsage, OutOfMemoryIsOneLocatedLine) {
  if (underSanitizers) GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
  // One listing of four million sites, more than 60 MB of address space holds.
  const Outcome run = runShell(
      "awk 'BEGIN { print \"INITIAL POPULATION: \"; for (i = 1; i <= 4000000; i++) "
      "printf \"\\tBee #%d: x1 = 1 fitness = 1\\n\", i }' | (ulimit -v 60000; exec " +
      tool + " 2>&1 >/dev/null)");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("orvanta-report: \\(standard input\\):[0-9]+: out of "
                                              "memory\n")))
      << run.output;
}

TEST(ReportUsage, OptionsAndFiles) {
  ScratchDirectory scratch;
  const std::string valid = scratch.write("valid.txt", joined(validLines));
  struct Case {
    std::string arguments;
    // 0 is success, 1 a report that could not be used, and 2 a wrong command line, which must also
    // print the usage.
    int exitStatus;
    std::string firstErrorLine;  // empty: nothing on standard error
    std::string firstOutputLine;
  };
  const std::string usage = "usage: orvanta-report [--csv] [--plot FILE] [REPORT...]";
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "", usage},
           {"-h", 0, "", usage},
           {"--bogus " + shellQuoted(valid), 2, "orvanta-report: unknown option --bogus", ""},
           {"--plot", 2, "orvanta-report: --plot needs a file name", ""},
           {"--plot '' " + shellQuoted(valid), 2, "orvanta-report: --plot needs a file name", ""},
           {"--plot chart.pdf " + shellQuoted(valid), 2,
            "orvanta-report: the chart file must end in .png or .svg: chart.pdf", ""},
           {"--plot chart.png " + shellQuoted(valid) + " " + shellQuoted(valid), 2,
            "orvanta-report: --plot takes a single report", ""},
           {shellQuoted(valid + ".missing"), 1,
            "orvanta-report: " + valid + ".missing: cannot open: No such file or directory", ""},
           {"- < " + shellQuoted(valid), 0, "", "generation,best,median,worst,x1,x2"},
       }) {
    // Cases that succeed in reading a report get --csv in front, so that their first output line
    // is the exact CSV header. The help cases and the failing ones run as written.
    const std::string arguments =
        c.exitStatus == 0 && c.firstOutputLine != usage ? "--csv " + c.arguments : c.arguments;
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

// A file that cannot be opened gives an empty string, so a wrong manual page directory shows up as
// missing options or a missing title, not as an error here.
std::string fileContents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The options a manual page's OPTIONS section lists: the options on the line
// after each .TP (such as "-h, --help"), their roff dashes made plain.
std::set<std::string> manualPageOptions(const std::string& page) {
  std::set<std::string> options;
  bool inOptions = false, tagged = false;
  for (const std::string& line : linesOf(page)) {
    // Each section heading sets the flag anew, so the .TP entries of the sections after OPTIONS
    // are not taken.
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (inOptions && tagged) {
      const std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
      // An option starts at the line's beginning or after a space, so a hyphen inside a word is
      // not one. "-h, --help" gives -h and --help, as the comma is outside the character class.
      // The iterators refer to option and plain, so both must be named objects that outlive the
      // loop.
      const std::regex option("(^| )(-[-a-z]*)");
      for (auto found = std::sregex_iterator(plain.begin(), plain.end(), option);
           found != std::sregex_iterator(); ++found)
        options.insert((*found)[2].str());
    }
    // Set after the line has been looked at, so that it applies to the next line alone.
    tagged = line == ".TP";
  }
  return options;
}

TEST(ReportUsage, HelpAndManualPageListTheSameOptionsAndTheToolTakesThem) {
  ScratchDirectory scratch;
  const ToolRun help = runTool("--help", scratch);
  ASSERT_EQ(help.exitStatus, 0);
  std::set<std::string> helpOptions;
  for (const std::string& line : linesOf(help.output)) {  // "  -h, --help   show ..."
    if (!line.starts_with("  -")) continue;
    for (std::string field : fieldsOf(line, ' ')) {
      // Stops at the first word that is no option, be it an argument such as FILE or the
      // description, so dashes further along the line are not counted.
      if (!field.starts_with("-")) break;
      if (field.ends_with(",")) field.pop_back();
      helpOptions.insert(field);
    }
  }
  const std::set<std::string> manualOptions =
      manualPageOptions(fileContents(ORVANTA_MAN_DIR "/orvanta-report.1"));
  EXPECT_EQ(helpOptions, manualOptions);
  EXPECT_TRUE(helpOptions.contains("--version") && helpOptions.contains("-h") &&
              helpOptions.contains("--"))
      << help.output;
  // Each option runs alone with empty input. It may well fail, --plot for want of a file name for
  // instance; what matters is that it is not called unknown.
  for (const std::string& option : helpOptions) {
    const ToolRun run = runTool(option + " </dev/null", scratch);
    EXPECT_FALSE(run.error.starts_with("orvanta-report: unknown option")) << option << run.error;
  }
}

TEST(ReportUsage, VersionIsTheProjectsAndEveryManualPagesOne) {
  ScratchDirectory scratch;
  const ToolRun run = runTool("--version", scratch);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output, "orvanta-report (Orvanta) " ORVANTA_VERSION "\n");
  for (const std::string page : {"Orvanta.1", "OrvantaV2.1", "orvanta-report.1"}) {
    const std::string title = linesOf(fileContents(ORVANTA_MAN_DIR "/" + page)).front();
    // The first line of each page must hold the project name and version as one quoted argument
    // with a space on either side, so a longer version that merely begins the same does not match.
    EXPECT_NE(title.find(" \"Orvanta " ORVANTA_VERSION "\" "), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace orvanta::testing
