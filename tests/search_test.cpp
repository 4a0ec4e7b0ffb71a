// The ask/tell core: a loop over Search gives minimize's result bit for bit,
// ask is repeatable, refused calls are harmless, the first population runs
// on the threads, and saved states load to go on exactly, or are refused
// whole when damaged.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <option_table.hpp>
#include <optional>
#include <orvanta/orvanta.hpp>
#include <saved_state.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using Bounds = std::vector<std::pair<double, double>>;
const Bounds box = {{0, 100}, {-5, 5}, {1e-3, 1}};

// Words of a saved body before its bounds: the sense, the saved options and
// the dimension.
const std::size_t identityWordsBeforeTheBox = [] {
  std::size_t words = 2;
  detail::forEachOption([&](const auto& option) { words += option.saved ? 1 : 0; });
  return words;
}();

double valley(std::span<const double> x) {
  const double a = x[0] / 100 - 0.3, b = x[1] / 5 + 0.2, c = x[2] - 0.25;
  return 1e3 * (a + b) * (a + b) + (a - b) * (a - b) + c * c;
}

Options optionsWith(Strategy strategy, std::uint64_t seed, std::int64_t budget = 3000) {
  Options options;
  options.strategy = strategy;
  options.seed = seed;
  options.evaluationBudget = budget;
  options.randomScoutCount = 2;
  return options;
}

void expectSameResult(const Result& a, const Result& b) {
  EXPECT_EQ(a.point, b.point);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.value), std::bit_cast<std::uint64_t>(b.value));
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.generations, b.generations);
}

// One ask and one tell; false once the run is done. A run with constraints
// (a loaded state's may have them) is told each is met.
bool step(Search& search, double (*f)(std::span<const double>) = valley) {
  if (search.done()) return false;
  const Batch& batch = search.ask();
  EXPECT_GT(batch.size(), 0u);
  std::vector<double> values(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) values[i] = f(batch.point(i));
  const auto m = static_cast<std::size_t>(search.options().constraintCount);
  if (m > 0)
    search.tell(values, std::vector<double>(m * batch.size(), -1.0));
  else
    search.tell(values);
  return true;
}

Result runToTheEnd(Search& search) {
  while (step(search)) {
  }
  return search.result();
}

struct LoopCase {
  Strategy strategy;
  Sense sense;
  std::uint64_t seed;
  int threads;
  std::int64_t budget;
  bool surrogate = false;
};

class AskTellLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(AskTellLoop, GivesMinimizesResultBitForBitAndSpendsTheBudgetExactly) {
  const LoopCase& c = GetParam();
  Options options = optionsWith(c.strategy, c.seed, c.budget);
  options.threads = c.threads;
  options.surrogate = c.surrogate;
  const auto negated = [](std::span<const double> x) { return -valley(x); };
  const Result expected =
      c.sense == Sense::minimize ? minimize(valley, box, options) : maximize(negated, box, options);
  Search search(box, options, c.sense);
  std::int64_t told = 0;
  while (!search.done()) {
    const Batch& batch = search.ask();
    ASSERT_GT(batch.size(), 0u);
    std::vector<double> values;
    for (std::size_t i = 0; i < batch.size(); ++i)
      values.push_back(c.sense == Sense::minimize ? valley(batch.point(i))
                                                  : negated(batch.point(i)));
    told += static_cast<std::int64_t>(values.size());
    search.tell(values);
  }
  expectSameResult(search.result(), expected);
  EXPECT_EQ(told, c.budget);
  EXPECT_THROW(search.ask(), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(
    SeedsStrategiesThreads, AskTellLoop,
    ::testing::Values(LoopCase{Strategy::shaped, Sense::minimize, 1, 1, 3000},
                      LoopCase{Strategy::shaped, Sense::minimize, 2, 3, 20000},
                      LoopCase{Strategy::shaped, Sense::maximize, 3, 3, 2500},
                      LoopCase{Strategy::shaped, Sense::minimize, 4, 1, 7},
                      LoopCase{Strategy::shaped, Sense::minimize, 5, 3, 3000, true},
                      LoopCase{Strategy::shaped, Sense::maximize, 6, 1, 2500, true},
                      LoopCase{Strategy::adaptive, Sense::minimize, 1, 1, 3000},
                      LoopCase{Strategy::adaptive, Sense::minimize, 2, 3, 3000},
                      LoopCase{Strategy::adaptive, Sense::maximize, 3, 3, 2500},
                      LoopCase{Strategy::adaptive, Sense::minimize, 4, 1, 7},
                      LoopCase{Strategy::classic, Sense::minimize, 1, 1, 3000},
                      LoopCase{Strategy::classic, Sense::minimize, 2, 3, 3001},
                      LoopCase{Strategy::classic, Sense::maximize, 3, 1, 2500},
                      LoopCase{Strategy::classic, Sense::minimize, 4, 3, 11}));

TEST(AskTell, AskIsRepeatableAndDrawsNothingMoreUntilTheNextTell) {
  for (Strategy strategy : strategies()) {
    const Options options = optionsWith(strategy, 5);
    Search once(box, options), thrice(box, options);
    while (!once.done()) {
      const Batch& batch = once.ask();
      const std::vector<double> first(batch.points().begin(), batch.points().end());
      thrice.ask();
      thrice.ask();
      const Batch& again = thrice.ask();
      ASSERT_EQ(std::vector<double>(again.points().begin(), again.points().end()), first);
      ASSERT_EQ(once.ask().points().data(), batch.points().data());
      std::vector<double> values(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) values[i] = valley(batch.point(i));
      once.tell(values);
      thrice.tell(values);
    }
    expectSameResult(thrice.result(), minimize(valley, box, options));
  }
}

TEST(AskTell, RefusedTellsChangeNothing) {
  for (Strategy strategy : strategies()) {
    const Options options = optionsWith(strategy, 6);
    Search search(box, options);
    EXPECT_THROW(search.tell({1.0}), std::logic_error);  // nothing asked yet
    int round = 0;
    while (!search.done()) {
      const Batch& batch = search.ask();
      std::vector<double> values(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) values[i] = valley(batch.point(i));
      if (round++ % 7 == 0) {
        std::vector<double> tooMany = values, tooFew(values.begin(), values.end() - 1);
        tooMany.push_back(0);
        EXPECT_THROW(search.tell(tooMany), std::invalid_argument);
        EXPECT_THROW(search.tell(tooFew), std::invalid_argument);
      }
      search.tell(values);
      if (round % 5 == 0) {
        EXPECT_THROW(search.tell(values), std::logic_error);  // told twice
      }
    }
    expectSameResult(search.result(), minimize(valley, box, options));
  }
}

TEST(AskTell, WrongCountMessageSaysWhatWasExpected) {
  Search search(box, optionsWith(Strategy::adaptive, 1));
  const std::size_t size = search.ask().size();
  try {
    search.tell(std::vector<double>(size + 1));
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "orvanta: tell takes one value per candidate of the batch, " + std::to_string(size) +
                  ", got " + std::to_string(size + 1));
  }
}

TEST(AskTell, TheFirstPopulationIsEvaluatedOnTheThreads) {
  // Each call of the first batch waits for another thread to be inside the
  // objective too; on one thread it would wait in vain.
  Options options = optionsWith(Strategy::adaptive, 1, 20);
  options.threads = 2;
  std::atomic<int> inside = 0;
  std::atomic<bool> metAnother = false;
  minimize(
      [&](std::span<const double> x) {
        ++inside;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (inside.load() < 2 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        if (inside.load() >= 2) metAnother = true;
        return valley(x);
      },
      box, options);
  EXPECT_TRUE(metAnother);
}

// ---- saved states ----

std::string savedBytes(const Search& search) {
  std::ostringstream out;
  search.save(out);
  return out.str();
}

Search loaded(const std::string& bytes) {
  std::istringstream in(bytes);
  return Search::load(in);
}

struct SaveInstant {
  const char* name;
  Strategy strategy;
  int steps;      // batches told before the save
  bool askFirst;  // a batch asked and not told when saved
  std::int64_t budget = 2000;
  int randomScoutCount = 2;
  Covariance covariance = Covariance::automatic;
  bool surrogate = false;
};

class SavedState : public ::testing::TestWithParam<SaveInstant> {};

TEST_P(SavedState, LoadsToGoOnBitForBitAndSavesToTheSameBytes) {
  const SaveInstant& c = GetParam();
  Options options = optionsWith(c.strategy, 8, c.budget);
  options.randomScoutCount = c.randomScoutCount;
  if (c.strategy == Strategy::shaped) options.covariance = c.covariance;
  options.surrogate = c.surrogate;
  Search original(box, options);
  for (int i = 0; i < c.steps; ++i) step(original);
  if (c.askFirst) original.ask();
  const std::string bytes = savedBytes(original);
  Search copy = loaded(bytes);
  EXPECT_EQ(savedBytes(copy), bytes);
  EXPECT_EQ(copy.done(), original.done());
  if (c.askFirst) {
    const Batch &a = original.ask(), &b = copy.ask();
    EXPECT_EQ(std::vector<double>(a.points().begin(), a.points().end()),
              std::vector<double>(b.points().begin(), b.points().end()));
  }
  expectSameResult(runToTheEnd(copy), runToTheEnd(original));
  expectSameResult(copy.result(), minimize(valley, box, options));
}

INSTANTIATE_TEST_SUITE_P(
    Instants, SavedState,
    ::testing::Values(SaveInstant{"shapedAtTheStart", Strategy::shaped, 0, false},
                      SaveInstant{"shapedFirstBatchAsked", Strategy::shaped, 0, true},
                      SaveInstant{"shapedMidRun", Strategy::shaped, 17, false},
                      SaveInstant{"shapedMidRunAsked", Strategy::shaped, 17, true},
                      SaveInstant{"shapedAfterRestarts", Strategy::shaped, 300, true, 20000},
                      SaveInstant{"shapedAtTheEnd", Strategy::shaped, 1000000, false},
                      SaveInstant{"diagonalMidRun", Strategy::shaped, 17, false, 2000, 2,
                                  Covariance::diagonal},
                      SaveInstant{"diagonalMidRunAsked", Strategy::shaped, 17, true, 2000, 2,
                                  Covariance::diagonal},
                      SaveInstant{"diagonalAfterRestarts", Strategy::shaped, 300, true, 20000, 2,
                                  Covariance::diagonal},
                      // Within a generation evaluated in rounds, and after one.
                      SaveInstant{"surrogateMidRun", Strategy::shaped, 40, false, 2000, 2,
                                  Covariance::automatic, true},
                      SaveInstant{"surrogateMidRunAsked", Strategy::shaped, 41, true, 2000, 2,
                                  Covariance::automatic, true},
                      SaveInstant{"surrogateDiagonalAsked", Strategy::shaped, 41, true, 2000, 2,
                                  Covariance::diagonal, true},
                      SaveInstant{"surrogateAfterRestarts", Strategy::shaped, 600, true, 20000, 2,
                                  Covariance::automatic, true},
                      SaveInstant{"adaptiveAtTheStart", Strategy::adaptive, 0, false},
                      SaveInstant{"adaptiveFirstBatchAsked", Strategy::adaptive, 0, true},
                      SaveInstant{"adaptiveMidRun", Strategy::adaptive, 17, false},
                      SaveInstant{"adaptiveMidRunAsked", Strategy::adaptive, 17, true},
                      SaveInstant{"adaptiveAtTheEnd", Strategy::adaptive, 1000000, false},
                      SaveInstant{"classicAtTheStart", Strategy::classic, 0, false},
                      SaveInstant{"classicInsideTheForagerPass", Strategy::classic, 9, true},
                      SaveInstant{"classicBeforeTheScouts", Strategy::classic, 21, false},
                      SaveInstant{"classicAtTheEnd", Strategy::classic, 1000000, false},
                      // The budget cuts the first population: sites and random
                      // scouts together outnumber what an int holds.
                      SaveInstant{"shapedFirstBatchOfHugeCountsAsked", Strategy::shaped, 0, true,
                                  2000, std::numeric_limits<int>::max()},
                      SaveInstant{"adaptiveFirstBatchOfHugeCountsAsked", Strategy::adaptive, 0,
                                  true, 2000, std::numeric_limits<int>::max()},
                      SaveInstant{"classicFirstBatchOfHugeCountsAsked", Strategy::classic, 0, true,
                                  2000, std::numeric_limits<int>::max()}),
    [](const auto& info) { return info.param.name; });

// automatic is a full covariance up to fullCovarianceUpTo components and a
// diagonal one above, as the size of the saved site shows: a full factor's
// triangle of n (n + 1) / 2 values, a diagonal one's n.
TEST(SavedState, AutomaticCovarianceIsFullUpToItsDimensionAndDiagonalAbove) {
  const auto savedSize = [](int n, Covariance covariance) {
    Options options = optionsWith(Strategy::shaped, 3, 100);
    options.covariance = covariance;
    Search search(std::vector<std::pair<double, double>>(n, {0.0, 1.0}), options);
    step(search);  // the first population, after which the site is saved
    return savedBytes(search).size();
  };
  for (const int n : {fullCovarianceUpTo, fullCovarianceUpTo + 1}) {
    const std::size_t full = savedSize(n, Covariance::full),
                      diagonal = savedSize(n, Covariance::diagonal);
    const auto size = static_cast<std::size_t>(n);
    EXPECT_EQ(full - diagonal, 8 * (size * (size + 1) / 2 - size));
    EXPECT_EQ(savedSize(n, Covariance::automatic), n > fullCovarianceUpTo ? diagonal : full) << n;
  }
}

// A site's stagnation test compares the medians of the newest and the
// oldest fifth of its history, which a run keeps sorted as the history
// turns and a loaded run sorts afresh. On values that are noise that test
// decides when sites end, so a run loaded after every batch must end as one
// never saved.
double noise(std::span<const double> x) { return std::sin(1e4 * x[0] + 3e4 * x[1] + 7e4 * x[2]); }

TEST(SavedState, ARunLoadedAfterEveryBatchEndsAsOneNeverSaved) {
  const Options options = optionsWith(Strategy::shaped, 5, 20000);
  Search kept(box, options), reloaded(box, options);
  while (step(kept, noise)) {
  }
  while (step(reloaded, noise)) reloaded = loaded(savedBytes(reloaded));
  expectSameResult(reloaded.result(), kept.result());
}

// A surrogate's generation is evaluated in rounds, so a save may come
// between rounds, or with one asked: a run loaded after every batch, and
// after every ask, ends as one never saved.
TEST(SavedState, ASurrogateRunLoadedAtEveryInstantEndsAsOneNeverSaved) {
  Options options = optionsWith(Strategy::shaped, 5, 1500);
  options.surrogate = true;
  Search kept(box, options), reloaded(box, options);
  while (step(kept)) {
  }
  while (!reloaded.done()) {
    reloaded.ask();
    reloaded = loaded(savedBytes(reloaded));
    step(reloaded);
    reloaded = loaded(savedBytes(reloaded));
  }
  expectSameResult(reloaded.result(), kept.result());
}

// The progress names the criterion that ended the last site, from none
// before the first ends, and a loaded run names the same.
TEST(SavedState, KeepsWhatEndedTheLastSite) {
  Search search(box, optionsWith(Strategy::shaped, 3, 20000));
  EXPECT_EQ(search.progress().lastSiteStop, SiteStop::none);
  while (search.progress().lastSiteStop == SiteStop::none && step(search)) {
  }
  const SiteStop ended = search.progress().lastSiteStop;
  ASSERT_NE(ended, SiteStop::none) << "no site ended within the budget";
  EXPECT_EQ(loaded(savedBytes(search)).progress().lastSiteStop, ended) << nameOf(ended);
}

TEST(SavedState, AFinishedRunLoadsAsFinishedWithItsResult) {
  Search search(box, optionsWith(Strategy::adaptive, 9, 500));
  const Result result = runToTheEnd(search);
  Search copy = loaded(savedBytes(search));
  EXPECT_TRUE(copy.done());
  EXPECT_THROW(copy.ask(), std::logic_error);
  expectSameResult(copy.result(), result);
}

TEST(SavedState, KeepsTheOptionsThatDecideTheRunAndNotTheOthers) {
  Options options = optionsWith(Strategy::classic, 10, 700);
  options.scoutCount = 4;
  options.foragerRadius = 0.25;
  options.threads = 3;
  options.checkpointInterval = 5;
  const Search copy = loaded(savedBytes(Search(box, options, Sense::maximize)));
  EXPECT_EQ(copy.options().seed, 10u);
  EXPECT_EQ(copy.options().evaluationBudget, 700);
  EXPECT_EQ(copy.options().strategy, Strategy::classic);
  EXPECT_EQ(copy.options().scoutCount, 4);
  EXPECT_EQ(copy.options().foragerRadius, 0.25);
  EXPECT_EQ(copy.options().threads, 1);
  EXPECT_EQ(copy.options().checkpointInterval, 0.1);
  EXPECT_EQ(copy.sense(), Sense::maximize);
  EXPECT_TRUE(copy.differenceFrom(Search(box, options, Sense::maximize)).empty());
}

// A Search moved from holds no run; each call says so rather than crash, and
// it takes a run again by assignment.
TEST(MovedFrom, EveryCallThrowsLogicErrorUntilAssignedAgain) {
  Search search(box, optionsWith(Strategy::shaped, 1, 300));
  Search taken = std::move(search);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"done", [&] { search.done(); }},
      {"ask", [&] { search.ask(); }},
      {"tell", [&] { search.tell({1.0}); }},
      {"betweenGenerations", [&] { search.betweenGenerations(); }},
      {"progress", [&] { search.progress(); }},
      {"result", [&] { search.result(); }},
      {"options", [&] { search.options(); }},
      {"sense", [&] { search.sense(); }},
      {"dimension", [&] { search.dimension(); }},
      {"saved", [&] { search.saved(); }},
      {"differenceFrom", [&] { search.differenceFrom(taken); }},
      {"differenceFromIt", [&] { taken.differenceFrom(search); }}};
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "orvanta: this Search was moved from");
    }
  }
  search = std::move(taken);
  EXPECT_TRUE(step(search));
}

TEST(Sense, OneOfNoneIsRefused) {
  try {
    Search search(box, Options{}, static_cast<Sense>(5));
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "orvanta: sense must be Sense::minimize or Sense::maximize, got 5");
  }
}

// Code written for earlier releases still compiles, told that the names changed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(Sense, TheEarlierSpellingsAreTheSameSenses) {
  EXPECT_EQ(Sense::minimise, Sense::minimize);
  EXPECT_EQ(Sense::maximise, Sense::maximize);
}
#pragma GCC diagnostic pop

TEST(SavedState, TheEnvelopeIsNameVersionLengthBodyAndCrc32c) {
  EXPECT_EQ(detail::crc32c("123456789"), 0xE3069283u);  // the published check value
  Search search(box, optionsWith(Strategy::adaptive, 1));
  step(search);
  const std::string bytes = savedBytes(search);
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(0, 8), "ORVANTA\n");
  EXPECT_EQ(detail::wordAt(bytes, 8), detail::stateFormatVersion);
  EXPECT_EQ(detail::wordAt(bytes, 16), bytes.size() - 32);
  EXPECT_EQ(detail::wordAt(bytes, bytes.size() - 8),
            detail::crc32c(std::string_view(bytes).substr(0, bytes.size() - 8)));
}

// A state the format-4 library saved: a shaped run (seed 7, budget 3000) on
// an ellipsoid in the box [-1e4, 1e4]^4, after 25 generations. Format 4
// kept the covariance and its path in the problem's units; loaded into the
// box's, the site draws its foragers about its mean, well inside the box (a
// covariance left in the problem's units, 1e8 times too wide, clips them all
// to its faces), and the run goes on to the optimum's neighbourhood.
TEST(SavedState, AShapedStateOfFormat4GoesOnFromItsSite) {
  std::ifstream file(ORVANTA_TEST_DATA "/shaped_format_4_wide.state", std::ios::binary);
  ASSERT_TRUE(file) << "no saved state of format 4";
  Search search = Search::load(file);
  ASSERT_EQ(search.progress().generation, 25);
  const auto ellipsoid = [](std::span<const double> x) {
    double sum = 0, scale = 1;
    for (double v : x) {
      const double u = v / 1e4 - 0.3;
      sum += scale * u * u;
      scale *= 100;
    }
    return sum;
  };
  const double loaded = search.progress().bestValue;
  const Batch& batch = search.ask();
  int clipped = 0;
  for (std::size_t i = 0; i < batch.size(); ++i)
    for (const double x : batch.point(i)) clipped += std::abs(x) == 1e4;
  EXPECT_LE(clipped, 4) << "of " << batch.size() * 4;  // 1 here; all 32 in the problem's units
  for (int generation = 0; generation < 30; ++generation) ASSERT_TRUE(step(search, ellipsoid));
  EXPECT_LT(search.progress().bestValue, 0.01 * loaded);
}

// A state the first format's library saved: a shaped run on a 4-D ellipsoid
// (seed 11, budget 3000), 60 generations told and a batch asked. It loads,
// its learnt shape carries the run on to a precise optimum, and it saves in
// the current format.
TEST(SavedState, AStateOfTheFirstFormatLoadsAndRunsOnWithWhatItLearnt) {
  std::ifstream file(ORVANTA_TEST_DATA "/shaped_format_1.state", std::ios::binary);
  ASSERT_TRUE(file) << "no saved state of the first format";
  Search search = Search::load(file);
  ASSERT_EQ(search.progress().evaluations, 482);
  ASSERT_GT(search.progress().bestValue, 1e-6);
  const auto ellipsoid = [](std::span<const double> x) {
    double sum = 0, scale = 1;
    for (double v : x) {
      sum += scale * (v - 0.3) * (v - 0.3);
      scale *= 10;
    }
    return sum;
  };
  while (step(search, ellipsoid)) {
  }
  EXPECT_EQ(search.progress().evaluations, 3000);
  EXPECT_LT(search.result().value, 1e-12);
  EXPECT_EQ(detail::wordAt(search.saved(), 8), detail::stateFormatVersion);
}

std::string refusalOf(const std::string& bytes) {
  try {
    loaded(bytes);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

// Every strategy's state at five stages: before anything is told, with the
// first population asked, after it, mid-run with a batch asked, and at the end.
TEST(DamagedState, EveryTruncationAndEveryFlippedBitIsRefused) {
  std::size_t damaged = 0;
  for (const Strategy strategy : strategies())
    for (const auto& [steps, asked] : {std::pair{0, false}, std::pair{0, true}, std::pair{1, false},
                                       std::pair{7, true}, std::pair{1000000, false}}) {
      SCOPED_TRACE(std::string(nameOf(strategy)) + " after " + std::to_string(steps) + " steps");
      Search search(box, optionsWith(strategy, 2, 300));
      for (int i = 0; i < steps && step(search); ++i) {
      }
      if (asked) search.ask();
      const std::string bytes = savedBytes(search);
      for (std::size_t length = 0; length < bytes.size(); ++length, ++damaged)
        ASSERT_NE(refusalOf(bytes.substr(0, length)), "accepted") << "cut at " << length;
      for (std::size_t at = 0; at < bytes.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
          std::string flipped = bytes;
          flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
          ASSERT_NE(refusalOf(flipped), "accepted") << "byte " << at << ", bit " << bit;
          ++damaged;
        }
    }
  RecordProperty("damagedStatesRefused", static_cast<int>(damaged));
  EXPECT_GT(damaged, 150000u);  // the loops ran over the twenty states
}

// A state whose envelope is sound around another body or version.
// A body sealed as a state of the given version, with a sound checksum.
std::string sealedAs(const std::string& body, std::uint64_t version) {
  std::string state = "ORVANTA\n";
  detail::appendWord(state, version);
  detail::appendWord(state, body.size());
  state += body;
  detail::appendWord(state, detail::crc32c(state));
  return state;
}

std::string resealed(const std::string& bytes, std::uint64_t version,
                     std::string (*change)(std::string)) {
  return sealedAs(change(bytes.substr(24, bytes.size() - 32)), version);
}

std::string same(std::string body) { return body; }

struct Damage {
  const char* name;
  std::string (*make)(const std::string& good);
  const char* message;
};

class DamagedStates : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStates, AreRefusedSayingWhatIsWrong) {
  Search search(box, optionsWith(Strategy::adaptive, 3, 300));
  step(search);
  const std::string good = savedBytes(search);
  const std::string message = GetParam().message;
  // The whole message, or its start where it goes on with a size.
  EXPECT_EQ(refusalOf(GetParam().make(good)).substr(0, message.size()), message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStates,
    ::testing::Values(
        Damage{"empty", [](const std::string&) { return std::string(); },
               "orvanta: saved state is empty"},
        Damage{"notAState", [](const std::string&) { return std::string("x1 = 3 fitness = 2\n"); },
               "orvanta: saved state is not an orvanta saved state: it does not start with the "
               "format name"},
        Damage{"cutInTheHeader", [](const std::string& good) { return good.substr(0, 20); },
               "orvanta: saved state is truncated inside its header"},
        Damage{"cutInTheBody", [](const std::string& good) { return good.substr(0, 100); },
               "orvanta: saved state is truncated: 100 of "},
        Damage{"flippedBody",
               [](const std::string& good) {
                 std::string bad = good;
                 bad[60] ^= 4;
                 return bad;
               },
               "orvanta: saved state is damaged: its checksum does not match"},
        Damage{"newerVersion",
               [](const std::string& good) {
                 return resealed(good, detail::stateFormatVersion + 1, same);
               },
               "orvanta: saved state has format version 10, newer than this library reads (9)"},
        Damage{"soundButShort",
               [](const std::string& good) {
                 return resealed(good, detail::stateFormatVersion,
                                 [](std::string body) { return body.substr(0, 80); });
               },
               "orvanta: saved state ends inside its fields"},
        Damage{"soundButLong",
               [](const std::string& good) {
                 return resealed(good, detail::stateFormatVersion,
                                 [](std::string body) { return body + std::string(8, '\0'); });
               },
               "orvanta: saved state has bytes past its last field"},
        Damage{"soundButAPointOutsideTheBox",
               [](const std::string& good) {
                 // The first lower bound raised above the first site's point.
                 return resealed(good, detail::stateFormatVersion, [](std::string body) {
                   const std::size_t lower = identityWordsBeforeTheBox;
                   body.replace(lower * 8, 8, std::string("\0\0\0\0\0\0\x59\x40", 8));        // 100
                   body.replace((lower + 3) * 8, 8, std::string("\0\0\0\0\0\0\x69\x40", 8));  // 200
                   return body;
                 });
               },
               "orvanta: saved state holds the best point outside the box"},
        Damage{"soundButNoBudget",
               [](const std::string& good) {
                 return resealed(good, detail::stateFormatVersion, [](std::string body) {
                   body.replace(2 * 8, 8, std::string(8, '\0'));
                   return body;
                 });
               },
               "orvanta: saved state holds arguments no run accepts: orvanta: "
               "options.evaluationBudget must be at least 1, got 0"}),
    [](const auto& info) { return info.param.name; });

// A shaped site's history, which the stagnation test keeps sorted, holds
// fitnesses, and a fitness is never NaN.
TEST(DamagedState, ASiteHistoryHoldingNaNIsRefused) {
  Search search(box, optionsWith(Strategy::shaped, 3, 300));
  for (int i = 0; i < 5; ++i) step(search);
  ASSERT_TRUE(search.betweenGenerations());
  // The body ends with the history's last value, what ended the last site,
  // the site's scale (a word per component), the surrogate's archive count
  // and pending flag (0 and 0) and the count of a batch asked.
  const std::string bad =
      resealed(savedBytes(search), detail::stateFormatVersion, [](std::string body) {
        body.replace(body.size() - 8 * (5 + box.size()), 8, std::string("\0\0\0\0\0\0\xf8\x7f", 8));
        return body;
      });
  EXPECT_EQ(refusalOf(bad), "orvanta: saved state holds a site history value that is NaN");
}

// Where a field of a saved shaped run lies, in 8-byte words from the body's
// start, for D components and S sites once the table is made.
struct ShapedLayout {
  std::size_t D, S;
  // The identity and box, the generator, three counters, the best value
  // and point, the tolerance's reference value and evaluations, the best
  // point's violation.
  std::size_t sites() const { return identityWordsBeforeTheBox + 2 * D + 4 + 3 + 1 + D + 3; }
  std::size_t patchSize(std::size_t site) const { return sites() + 1 + site * (D + 3) + D + 1; }
  std::size_t idle(std::size_t site) const { return patchSize(site) + 1; }
  std::size_t section() const { return sites() + 1 + S * (D + 3); }
  std::size_t foragers() const { return section() + 5; }
  std::size_t stepSize() const { return section() + 6; }
  std::size_t sigma() const { return section() + 8 + D; }
  std::size_t siteGenerations() const { return sigma() + 1; }
  std::size_t mean() const { return sigma() + 2; }
  std::size_t pathSigma() const { return mean() + D; }
  std::size_t pathC() const { return mean() + 2 * D; }
  // L's lower triangle, column by column: L(0, 0), L(1, 0), L(2, 0), L(1, 1), ...
  std::size_t factor() const { return mean() + 3 * D; }
  std::size_t history() const { return factor() + D * (D + 1) / 2; }
};

std::string withWord(std::string body, std::size_t word, std::uint64_t value) {
  std::string bytes;
  detail::appendWord(bytes, value);
  body.replace(8 * word, 8, bytes);
  return body;
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

struct PoisonedField {
  const char* name;
  std::size_t (*word)(const ShapedLayout&);
  std::uint64_t value;
  const char* message;
};

class PoisonedStates : public ::testing::TestWithParam<PoisonedField> {};

// A state sealed with a sound checksum but holding a value no run holds is
// refused, naming the field, before the run could ask a point of NaN or
// overflow a counter.
TEST_P(PoisonedStates, AreRefusedNamingTheField) {
  Options options = optionsWith(Strategy::shaped, 3, 3000);
  Search search(box, options);
  for (int i = 0; i < 30; ++i) step(search);
  search.ask();
  const std::string good = savedBytes(search);
  const ShapedLayout layout{3, 10};
  const std::string body = good.substr(24, good.size() - 32);
  ASSERT_EQ(detail::wordAt(body, 8 * layout.sites()), 10u) << "the layout is not the format's";
  ASSERT_EQ(detail::wordAt(body, 8 * layout.foragers()), 7u);  // 4 + 3 ln 3
  ASSERT_NO_THROW(loaded(good));
  const PoisonedField& c = GetParam();
  const std::string state = detail::sealState(withWord(body, c.word(layout), c.value));
  // The whole message, or its start where it goes on with a bound.
  const std::string message = c.message;
  EXPECT_EQ(refusalOf(state).substr(0, message.size()), message);
}

constexpr double huge = 1e308;
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfValue, PoisonedStates,
    ::testing::Values(
        PoisonedField{"nanSigma", [](const ShapedLayout& l) { return l.sigma(); },
                      bitsOf(std::nan("")),
                      "orvanta: saved state holds a step size sigma that is not finite"},
        PoisonedField{"infiniteSigma", [](const ShapedLayout& l) { return l.sigma(); },
                      bitsOf(INFINITY),
                      "orvanta: saved state holds a step size sigma that is not finite"},
        PoisonedField{"zeroSigma", [](const ShapedLayout& l) { return l.sigma(); }, bitsOf(0.0),
                      "orvanta: saved state holds a step size sigma that is not positive"},
        PoisonedField{"hugeSigma", [](const ShapedLayout& l) { return l.sigma(); }, bitsOf(huge),
                      "orvanta: saved state holds a step size and covariance wider than a site "
                      "reaches"},
        PoisonedField{"negativeInitialStep", [](const ShapedLayout& l) { return l.stepSize(); },
                      bitsOf(-0.1),
                      "orvanta: saved state holds a site's initial step size that is not positive"},
        PoisonedField{"nanMean", [](const ShapedLayout& l) { return l.mean() + 1; },
                      bitsOf(std::nan("")),
                      "orvanta: saved state holds a site mean that is not finite"},
        PoisonedField{"hugeMean", [](const ShapedLayout& l) { return l.mean(); }, bitsOf(huge),
                      "orvanta: saved state holds a site mean far outside the box"},
        PoisonedField{"infinitePath", [](const ShapedLayout& l) { return l.pathSigma() + 2; },
                      bitsOf(-INFINITY),
                      "orvanta: saved state holds a step-size path that is not finite"},
        // Finite, but beyond what the paths' updates make: the next update
        // would overflow the factor.
        PoisonedField{"hugePath", [](const ShapedLayout& l) { return l.pathSigma() + 1; },
                      bitsOf(huge),
                      "orvanta: saved state holds a step-size path longer than its updates make"},
        PoisonedField{"hugeCovariancePath", [](const ShapedLayout& l) { return l.pathC(); },
                      bitsOf(huge),
                      "orvanta: saved state holds a covariance path wider than a site reaches"},
        PoisonedField{"nanCovariancePath", [](const ShapedLayout& l) { return l.pathC(); },
                      bitsOf(std::nan("")),
                      "orvanta: saved state holds a covariance path that is not finite"},
        PoisonedField{"nanFactor", [](const ShapedLayout& l) { return l.factor() + 1; },
                      bitsOf(std::nan("")),
                      "orvanta: saved state holds a covariance factor that is not finite"},
        PoisonedField{"zeroPivot", [](const ShapedLayout& l) { return l.factor() + 3; },
                      bitsOf(0.0),
                      "orvanta: saved state holds a covariance factor whose diagonal is not "
                      "positive"},
        PoisonedField{"negativePivot", [](const ShapedLayout& l) { return l.factor() + 5; },
                      bitsOf(-0.5),
                      "orvanta: saved state holds a covariance factor whose diagonal is not "
                      "positive"},
        PoisonedField{"hugeFactor", [](const ShapedLayout& l) { return l.factor() + 1; },
                      bitsOf(huge),
                      "orvanta: saved state holds a step size and covariance wider than a site "
                      "reaches"},
        PoisonedField{"siteGenerationsAtTheLimit",
                      [](const ShapedLayout& l) { return l.siteGenerations(); }, INT_MAX,
                      "orvanta: saved state holds 2147483647 as site generations, outside [0, "},
        PoisonedField{"historyAtTheLimit", [](const ShapedLayout& l) { return l.history(); },
                      std::uint64_t{INT64_MAX},
                      "orvanta: saved state holds 9223372036854775807 as history, outside [0, "},
        PoisonedField{"idleAtTheLimit", [](const ShapedLayout& l) { return l.idle(4); }, INT_MAX,
                      "orvanta: saved state holds 2147483647 as idle generations, outside [0, "},
        PoisonedField{"negativePatch", [](const ShapedLayout& l) { return l.patchSize(2); },
                      bitsOf(-INFINITY),
                      "orvanta: saved state holds a site's patch size that is negative or NaN"}),
    [](const auto& info) { return info.param.name; });

// A surrogate's round asked is its batch, and a forager it evaluated has a
// fitness: a state whose batch is not the round, or whose evaluated forager
// holds NaN, would tell the wrong foragers or learn from NaN, and is refused.
TEST(DamagedState, ASurrogateRoundThatIsNotItsBatchOrHoldsNaNIsRefused) {
  Options options = optionsWith(Strategy::shaped, 5, 1500);
  options.surrogate = true;
  Search search(box, options);
  while (search.ask().size() != 2) step(search);  // a generation's second round
  const std::string good = savedBytes(search);
  ASSERT_NO_THROW(loaded(good));
  const std::size_t words = (good.size() - 32) / 8, batch = 2, d = box.size(), foragers = 7;
  // From the body's end: the batch (its size, then an owner and a point a
  // candidate), the round (its size, its length, its two foragers), each
  // forager's evaluated flag and before them their fitnesses.
  const std::size_t flags = words - batch * (1 + d) - 1 - batch - 2 - foragers;
  const std::size_t values = flags - foragers;
  const std::string body = good.substr(24, good.size() - 32);
  std::size_t evaluated = 0;
  while (detail::wordAt(body, 8 * (flags + evaluated)) != 1) ++evaluated;
  ASSERT_LT(evaluated, foragers);
  EXPECT_EQ(refusalOf(detail::sealState(withWord(body, values + evaluated, bitsOf(std::nan(""))))),
            "orvanta: saved state holds a surrogate forager's fitness that is not its own");
  const double moved = detail::wordAt(body, 8 * (words - 1)) == bitsOf(0.5) ? 0.25 : 0.5;
  EXPECT_EQ(refusalOf(detail::sealState(withWord(body, words - 1, bitsOf(moved)))),
            "orvanta: saved state holds a surrogate round that is not its batch");
}

// States of older formats kept what version 7 no longer does, and it is
// checked before it is used: a format-4 state's covariance C (in the
// problem's units, row by row from word 129 of its body; D = 4) before it is
// factorised, and a format-1 state's pending foragers, where they were drawn
// (its body's last words), before their normals are solved for.
// A state of format 7 has no covariance option and keeps a full factor: above
// fullCovarianceUpTo components it loads as automatic, a diagonal site, which
// keeps that factor's variances and runs on from them.
TEST(SavedState, AFormat7StateAboveTheFullDimensionLoadsAsADiagonalSite) {
  const int n = fullCovarianceUpTo + 1;
  const std::vector<std::pair<double, double>> wide(n, {0.0, 1.0});
  Options options = optionsWith(Strategy::shaped, 3, 400);
  options.covariance = Covariance::full;
  Search full(wide, options);
  step(full);
  step(full);  // a generation of the site learnt
  const std::string saved = savedBytes(full);
  // The covariance and surrogate options are the body's thirteenth and
  // fourteenth words; the surrogate's two words of state come before the
  // body's last (no batch asked).
  Search older = loaded(resealed(saved, 7, [](std::string body) {
    body.erase(body.size() - 3 * 8, 2 * 8);
    return body.erase(12 * 8, 2 * 8);
  }));
  const auto size = static_cast<std::size_t>(n);
  EXPECT_EQ(savedBytes(older).size(), saved.size() - 8 * (size * (size + 1) / 2 - size));
  EXPECT_EQ(runToTheEnd(older).evaluations, 400);
}

TEST(SavedState, WhatOlderFormatsKeptIsCheckedBeforeItIsUsed) {
  const auto bytesOf = [](const char* name) {
    std::ifstream file(std::string(ORVANTA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  struct Case {
    const char* file;
    std::uint64_t version;
    std::vector<std::pair<std::size_t, double>> words;  // word ~0: the body's last
    const char* message;
  };
  constexpr std::size_t c = 129, n = 4;
  const std::vector<Case> cases = {
      {"shaped_format_4_wide.state", 4, {}, nullptr},
      {"shaped_format_4_wide.state",
       4,
       {{c + 1, 1e15}, {c + n, 1e15}},
       "orvanta: saved state holds a covariance element larger than its variances allow"},
      {"shaped_format_4_wide.state",
       4,
       {{c + n + 1, 0.0}},
       "orvanta: saved state holds a covariance whose diagonal is not positive"},
      {"shaped_format_1.state", 1, {}, nullptr},
      {"shaped_format_1.state",
       1,
       {{~std::size_t{0}, 1e300}},
       "orvanta: saved state holds a forager's drawn point far outside the box"},
  };
  for (const Case& k : cases) {
    const std::string bytes = bytesOf(k.file);
    ASSERT_GT(bytes.size(), 32u) << k.file;
    std::string body = bytes.substr(24, bytes.size() - 32);
    for (const auto& [word, value] : k.words)
      body = withWord(body, word == ~std::size_t{0} ? body.size() / 8 - 1 : word, bitsOf(value));
    std::istringstream in(sealedAs(body, k.version));
    if (k.message == nullptr) {
      EXPECT_NO_THROW(Search::load(in)) << k.file;
      continue;
    }
    try {
      Search::load(in);
      ADD_FAILURE() << k.file << " loaded: " << k.message;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), k.message);
    }
  }
}

// Whether a state sealed with a sound checksum loads; when it does, it asks
// only points in the box (in a box of its own, when the change was to the
// run's identity: then finite points) for a few steps, and saves a state
// that loads again.
bool loadsAndRunsSoundly(const std::string& state, bool ownBox) {
  std::optional<Search> run;
  try {
    run.emplace(loaded(state));
  } catch (const std::runtime_error&) {
    return false;
  }
  const auto inBox = [&](const Batch& batch) {
    for (std::size_t i = 0; i < batch.size(); ++i)
      for (std::size_t k = 0; k < box.size(); ++k) {
        const double x = batch.point(i)[k];
        if (ownBox ? !std::isfinite(x) : !(x >= box.begin()[k].first && x <= box.begin()[k].second))
          return false;
      }
    return true;
  };
  for (int i = 0; i < 3 && !run->done(); ++i) {
    EXPECT_TRUE(inBox(run->ask()));
    step(*run);
  }
  EXPECT_NO_THROW(loaded(savedBytes(*run)));
  return true;
}

// A changed identity (words 0 to 17 of the body: sense, options, dimension,
// box) is another run, in a box of its own.
const std::size_t identityWords = identityWordsBeforeTheBox + 2 * 3;

// Every field of saved runs of each strategy, at a few stages, replaced in
// turn by hostile values and sealed again with a sound checksum: a state
// that loads asks only points in the box, and after a few steps saves a
// state that loads again. Under UBSan, no step of them overflows.
TEST(ResealedStates, ThatLoadAskOnlyPointsInTheBoxAndSaveStatesThatLoad) {
  const std::uint64_t hostile[] = {
      bitsOf(std::nan("")), bitsOf(INFINITY), bitsOf(-INFINITY),        bitsOf(1e308),
      bitsOf(-1e308),       INT_MAX,          std::uint64_t{INT64_MAX}, ~std::uint64_t{0}};
  int accepted = 0, tried = 0;
  // Each strategy's run, and a shaped one with the surrogate's archive and
  // rounds.
  std::vector<Options> runs;
  for (const Strategy strategy : strategies()) runs.push_back(optionsWith(strategy, 7, 3000));
  runs.push_back(optionsWith(Strategy::shaped, 7, 3000));
  runs.back().surrogate = true;
  for (const Options& options : runs)
    for (const auto& [steps, asked] :
         {std::pair{1, true}, std::pair{40, false}, std::pair{40, true}}) {
      Search search(box, options);
      for (int i = 0; i < steps; ++i) step(search);
      if (asked) search.ask();
      const std::string good = savedBytes(search);
      const std::string body = good.substr(24, good.size() - 32);
      for (std::size_t word = 0; word < body.size() / 8; ++word)
        for (const std::uint64_t value : hostile) {
          SCOPED_TRACE(std::string(nameOf(options.strategy)) +
                       (options.surrogate ? " with the surrogate" : "") + " after " +
                       std::to_string(steps) + (asked ? " steps and an ask" : " steps") +
                       ", word " + std::to_string(word) + " = " + std::to_string(value));
          ++tried;
          accepted += loadsAndRunsSoundly(detail::sealState(withWord(body, word, value)),
                                          word < identityWords);
          if (::testing::Test::HasFailure()) return;
        }
    }
  EXPECT_GT(tried, 10000);
  EXPECT_GT(accepted, 0);  // the values a field may hold are accepted, and run
}

// The same for every bit of the body flipped, and every cut of the body,
// each sealed again: the states of the damaged-state test above that get
// past the checksum.
TEST(ResealedStates, WithAnyBitFlippedOrCutThatLoadRunSoundly) {
  int accepted = 0, tried = 0;
  for (const Strategy strategy : strategies())
    for (const auto& [steps, asked] : {std::pair{0, false}, std::pair{0, true}, std::pair{1, false},
                                       std::pair{7, true}, std::pair{1000000, false}}) {
      Search search(box, optionsWith(strategy, 2, 300));
      for (int i = 0; i < steps && step(search); ++i) {
      }
      if (asked) search.ask();
      const std::string good = savedBytes(search);
      const std::string body = good.substr(24, good.size() - 32);
      for (std::size_t at = 0; at < body.size(); ++at) {
        SCOPED_TRACE(std::string(nameOf(strategy)) + " after " + std::to_string(steps) +
                     " steps, byte " + std::to_string(at));
        const bool identity = at / 8 < identityWords;
        ++tried;
        accepted += loadsAndRunsSoundly(detail::sealState(body.substr(0, at)), identity);
        for (int bit = 0; bit < 8; ++bit) {
          std::string flipped = body;
          flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
          ++tried;
          accepted += loadsAndRunsSoundly(detail::sealState(flipped), identity);
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  RecordProperty("resealedStatesTried", tried);
  RecordProperty("resealedStatesAccepted", accepted);
  EXPECT_GT(tried, 150000);
  EXPECT_GT(accepted, 0);  // low bits of a double are values a run may hold
}

// A stream that cannot be read is not an empty state: the message says so.
TEST(DamagedState, AStreamThatCannotBeReadIsNamedAsSuch) {
  std::ifstream missing("/nonexistent/orvanta.state", std::ios::binary);
  std::istringstream failed(savedBytes(Search(box, optionsWith(Strategy::shaped, 3, 300))));
  failed.setstate(std::ios::failbit);
  for (std::istream* in :
       {static_cast<std::istream*>(&missing), static_cast<std::istream*>(&failed)}) {
    try {
      Search::load(*in);
      ADD_FAILURE() << "a stream that cannot be read was loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(),
                   "orvanta: saved state cannot be read: the stream is not readable "
                   "(a file that did not open?)");
    }
  }
}

}  // namespace
}  // namespace orvanta
