// The run function: its result, its observer and its report.
#include <gtest/gtest.h>

#include <cerrno>
#include <orvanta/colony/run.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Orvanta.hpp"

namespace orvanta {
namespace {

// Runs the same seeded configuration through `run` and checks three outputs against each other:
// the returned result, the generations handed to the observer, and the text written to the report.
// The helpers turn a report into per-generation listings, so most checks compare two runs or two
// views of one run. The last tests cover report streams that refuse output.
constexpr unsigned seed = 20261222;

std::string reportOf(unsigned runSeed) {
  std::ostringstream report;
  run<OrvantaConfig>(runSeed, report);
  return report.str();
}

// The sites as the report lists them.
template <class Sites>
std::string listingOf(const Sites& sites) {
  std::ostringstream listing;
  sites.print(listing);
  return listing.str();
}

// The listing blocks of a report: the lines after each header, up to the
// next empty line or header.
std::vector<std::string> listingsIn(const std::string& report) {
  std::vector<std::string> listings;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // Any non-empty line without a leading tab counts as a header and opens a new entry. A tabbed
    // line must therefore follow some header, since back() on an empty vector is undefined.
    if (line[0] != '\t') {
      listings.emplace_back();
      continue;
    }
    listings.back() += line + '\n';
  }
  return listings;
}

TEST(Run, ObserverSeesEveryGenerationInOrderAsTheReportListsIt) {
  std::vector<int> generations;
  std::vector<std::string> seen;
  std::ostringstream report;
  const auto result = run<OrvantaConfig>(seed, report, [&](int generation, const auto& sites) {
    generations.push_back(generation);
    seen.push_back(listingOf(sites));
  });
  // Generation 0 is observed too, so 100 generations make 101 calls.
  ASSERT_EQ(generations.size(), 101u);
  for (int g = 0; g <= 100; ++g) EXPECT_EQ(generations[g], g);
  EXPECT_EQ(seen, listingsIn(report.str()));
  // The second run has no observer, so equal text shows that observing leaves the report
  // unchanged.
  EXPECT_EQ(report.str(), reportOf(seed));
  EXPECT_EQ(result.generations, 100);
}

TEST(Run, ResultIsTheBestSiteOfTheLastListing) {
  std::ostringstream report;
  const auto result = run<OrvantaConfig>(seed, report);
  const std::string last = listingsIn(report.str()).back();
  // Cutting at the last tab leaves only the final line, because a site's line holds its one tab at
  // the start.
  const std::string bestLine = last.substr(last.rfind('\t'));
  std::ostringstream expected;
  expected << "\tBee #20: x1 = " << result.point[0] << " fitness = " << result.fitness << '\n';
  EXPECT_EQ(bestLine, expected.str());
}

TEST(Run, ObserverStopsTheRunAfterThatGenerationsListing) {
  for (int stopAt : {0, 1, 5}) {
    std::ostringstream report;
    int calls = 0;
    const auto result = run<OrvantaConfig>(seed, report, [&](int generation, const auto&) {
      ++calls;
      return generation == stopAt ? Next::stop : Next::proceed;
    });
    EXPECT_EQ(calls, stopAt + 1);
    EXPECT_EQ(result.generations, stopAt);
    const std::string full = reportOf(seed);
    // The expected report is the full one cut just before the following header: for stopAt 5 that
    // is "#6-", which keeps generations 0 to 5.
    const std::string nextHeader = "---------GENERATION #" + std::to_string(stopAt + 1) + "-";
    EXPECT_EQ(report.str(), full.substr(0, full.find(nextHeader))) << "stopped at " << stopAt;
  }
}

TEST(Run, WithoutAReportGivesTheSameResult) {
  std::ostringstream report;
  const auto reported = run<OrvantaConfig>(seed, report);
  // This observer returns nothing, unlike the one that returns Next, and the run still goes to its
  // end.
  const auto silent = run<OrvantaConfig>(seed, [](int, const auto&) {});
  EXPECT_EQ(silent.point, reported.point);
  EXPECT_EQ(silent.fitness, reported.fitness);
  EXPECT_EQ(silent.generations, 100);
}

TEST(Run, AReportThatCannotBeWrittenStopsTheRun) {
  std::ostringstream report;
  // With badbit set beforehand the first write already fails, so the throw must come before any
  // observer call.
  report.setstate(std::ios::badbit);
  int observed = 0;
  EXPECT_THROW(run<OrvantaConfig>(seed, report, [&](int, const auto&) { ++observed; }),
               ReportWriteError);
  EXPECT_EQ(observed, 0);
}

// A stream buffer that takes a number of characters, then refuses the rest
// without setting errno, as a stream of the caller's own may.
class RefusingBuffer : public std::streambuf {
 public:
  explicit RefusingBuffer(int accepted) : left(accepted) {}

 protected:
  // No put area is set, so every character arrives here; returning eof makes the ostream set
  // badbit.
  int_type overflow(int_type c) override { return left-- > 0 ? c : traits_type::eof(); }

 private:
  int left;
};

TEST(Run, AFailedLineIsNamedByItsOwnWriteNotByAnEarlierErrno) {
  for (int accepted : {0, 30, 500}) {
    RefusingBuffer buffer(accepted);
    std::ostream report(&buffer);
    errno = ENOSPC;  // left over from work before the run, or between lines
    try {
      run<OrvantaConfig>(seed, report);
      ADD_FAILURE() << "the run went on past a refused line";
    } catch (const ReportWriteError& error) {
      // ENOSPC is still in errno unless the run clears it, so a message built from the stale value
      // would fail this comparison.
      EXPECT_STREQ(error.what(), "cannot write the report: write error") << accepted;
    }
  }
}

}  // namespace
}  // namespace orvanta
