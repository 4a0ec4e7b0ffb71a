// Checkpoints: a run stopped or killed at any instant and started again ends
// with the uninterrupted result, keeping what was saved; a finished
// checkpoint answers at once; checkpoints that are damaged, of another run
// or in use are refused and left as they were; a failed save says why and
// keeps the last good checkpoint.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <orvanta/orvanta.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint_problem.hpp"

extern char** environ;

namespace orvanta {
namespace {

using testing::checkpointBox;
using testing::checkpointOptions;
using testing::rotatedValley;

class CheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    path = (directory / "run.state").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string bytesOf(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // What a run threw, or "ran" when it threw nothing.
  template <class Objective>
  static std::string errorOf(Objective&& objective,
                             const std::vector<std::pair<double, double>>& box,
                             const Options& options) {
    try {
      minimize(objective, box, options);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "ran";
  }
  std::int64_t savedEvaluations() const {
    std::ifstream in(path, std::ios::binary);
    return Search::load(in).progress().evaluations;
  }

  std::filesystem::path directory;
  std::string path;
};

std::string textOf(const Result& result) {
  std::string text = std::to_string(result.evaluations) + " " + std::to_string(result.generations);
  char word[20];
  std::snprintf(word, sizeof word, " %016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(result.value)));
  text += word;
  for (double component : result.point) {
    std::snprintf(word, sizeof word, " %016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(component)));
    text += word;
  }
  return text;
}

Result uninterrupted(Strategy strategy) {
  return minimize(rotatedValley, checkpointBox, checkpointOptions(strategy, 1));
}

TEST_F(CheckpointTest, StoppedRunsResumeToTheUninterruptedResultWithoutRepeatingACall) {
  for (Strategy strategy : strategies()) {
    std::filesystem::remove(path);
    Options options = checkpointOptions(strategy, 1, path);
    options.checkpointInterval = 1000;  // only the save at the end
    std::atomic<std::int64_t> calls = 0;
    const auto counted = [&](std::span<const double> x) {
      ++calls;
      return rotatedValley(x);
    };
    std::vector<int> generations;
    std::vector<std::int64_t> evaluations;
    for (int stopAt : {0, 4, 9, 30}) {
      options.observer = [&](const Progress& progress) {
        generations.push_back(progress.generation);
        evaluations.push_back(progress.evaluations);
        return progress.generation == stopAt ? Next::stop : Next::proceed;
      };
      EXPECT_EQ(minimize(counted, checkpointBox, options).generations, stopAt);
      EXPECT_EQ(savedEvaluations(), calls);
    }
    options.observer = nullptr;
    options.threads = 3;  // a run may resume on another thread count
    EXPECT_EQ(textOf(minimize(counted, checkpointBox, options)), textOf(uninterrupted(strategy)));
    EXPECT_EQ(calls, options.evaluationBudget);
    // The observer saw each generation once, its counts going on across resumes.
    for (std::size_t i = 0; i < generations.size(); ++i)
      EXPECT_EQ(generations[i], static_cast<int>(i));
    for (std::size_t i = 1; i < evaluations.size(); ++i)
      EXPECT_GT(evaluations[i], evaluations[i - 1]);
  }
}

TEST_F(CheckpointTest, AFinishedCheckpointReturnsItsResultWithoutCallingTheObjective) {
  const Options options = checkpointOptions(Strategy::adaptive, 1, path);
  const Result first = minimize(rotatedValley, checkpointBox, options);
  const std::string saved = bytesOf(path);
  int calls = 0;
  const Result again = minimize(
      [&](std::span<const double> x) {
        ++calls;
        return rotatedValley(x);
      },
      checkpointBox, options);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(textOf(again), textOf(first));
  EXPECT_EQ(bytesOf(path), saved);
}

struct OtherRun {
  const char* name;
  void (*change)(Options&, std::vector<std::pair<double, double>>&);
  const char* difference;  // empty: the run resumes
};

class CheckpointOfAnotherRun : public CheckpointTest,
                               public ::testing::WithParamInterface<OtherRun> {};

TEST_P(CheckpointOfAnotherRun, IsRefusedNamingTheDifferenceAndLeftAsItWas) {
  Options options = checkpointOptions(Strategy::adaptive, 1, path);
  options.observer = [](const Progress& p) {
    return p.generation == 3 ? Next::stop : Next::proceed;
  };
  minimize(rotatedValley, checkpointBox, options);
  const std::string saved = bytesOf(path);
  options.observer = [](const Progress& p) {
    return p.generation == 4 ? Next::stop : Next::proceed;
  };
  auto box = checkpointBox;
  GetParam().change(options, box);
  const std::string difference = GetParam().difference;
  const std::string error = errorOf(rotatedValley, box, options);
  if (difference.empty()) {
    EXPECT_EQ(error, "ran");
  } else {
    EXPECT_EQ(error, "orvanta: checkpoint " + path + " was written by a run with another " +
                         difference + " (saved, then this run's)");
    EXPECT_EQ(bytesOf(path), saved);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckpointOfAnotherRun,
    ::testing::Values(OtherRun{"seed", [](Options& o, auto&) { o.seed = 7; }, "seed (2026, not 7)"},
                      OtherRun{"budget", [](Options& o, auto&) { o.evaluationBudget = 9000; },
                               "evaluationBudget (6000, not 9000)"},
                      OtherRun{"strategy",
                               [](Options& o, auto&) { o.strategy = Strategy::classic; },
                               "strategy (adaptive, not classic)"},
                      OtherRun{"patch", [](Options& o, auto&) { o.initialPatchSize = 0.2; },
                               "initialPatchSize (0.1, not 0.2)"},
                      OtherRun{"target", [](Options& o, auto&) { o.targetValue = 1e-3; },
                               "targetValue (nan, not 0.001)"},
                      OtherRun{"bounds", [](Options&, auto& box) { box[4].second = 5; },
                               "box component 4 (-3, 4, not -3, 5)"},
                      OtherRun{"dimension", [](Options&, auto& box) { box.pop_back(); },
                               "box dimension (10, not 9)"},
                      OtherRun{"threadsAndInterval",
                               [](Options& o, auto&) {
                                 o.threads = 2;
                                 o.checkpointInterval = 3;
                               },
                               ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(CheckpointTest, ADamagedCheckpointIsRefusedAndLeftAsItWas) {
  Options options = checkpointOptions(Strategy::classic, 1, path);
  options.observer = [](const Progress& p) {
    return p.generation == 2 ? Next::stop : Next::proceed;
  };
  minimize(rotatedValley, checkpointBox, options);
  std::string damaged = bytesOf(path);
  damaged[damaged.size() / 2] ^= 0x10;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(errorOf(rotatedValley, checkpointBox, options),
            "orvanta: checkpoint " + path +
                " is refused: orvanta: saved state is damaged: its checksum does not match");
  EXPECT_EQ(bytesOf(path), damaged);
}

TEST_F(CheckpointTest, ACheckpointInUseByAnotherRunIsRefused) {
  const int held = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  int calls = 0;
  EXPECT_EQ(
      errorOf([&](std::span<const double>) { return double(++calls); }, checkpointBox,
              checkpointOptions(Strategy::adaptive, 1, path)),
      "orvanta: checkpoint " + path + " is in use by another run (it holds " + path + ".lock)");
  EXPECT_EQ(calls, 0);
  close(held);
  EXPECT_EQ(textOf(minimize(rotatedValley, checkpointBox,
                            checkpointOptions(Strategy::adaptive, 1, path))),
            textOf(uninterrupted(Strategy::adaptive)));
}

// A link to the checkpoint is the checkpoint: a run on it is refused while
// another runs on the file, and its saves write the file, leaving the link.
TEST_F(CheckpointTest, ALinkToTheCheckpointLocksAndWritesTheFileItLeadsTo) {
  const std::string alias = (directory / "alias.state").string();
  std::filesystem::create_symlink(path, alias);
  {
    const detail::Checkpoint held(path, 1000);
    EXPECT_EQ(
        errorOf(rotatedValley, checkpointBox, checkpointOptions(Strategy::adaptive, 1, alias)),
        "orvanta: checkpoint " + path + " is in use by another run (it holds " + path + ".lock)");
  }
  const Result result =
      minimize(rotatedValley, checkpointBox, checkpointOptions(Strategy::adaptive, 1, alias));
  EXPECT_TRUE(std::filesystem::is_symlink(alias));
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(textOf(result), textOf(uninterrupted(Strategy::adaptive)));
  EXPECT_EQ(textOf(minimize(rotatedValley, checkpointBox,
                            checkpointOptions(Strategy::adaptive, 1, path))),
            textOf(result));  // the finished run, from the file itself
}

// Where no lock file can be made (here its name is taken by a directory, as
// a read-only filesystem refuses one), a finished checkpoint still gives its
// result, and an unfinished one is refused saying why.
TEST_F(CheckpointTest, WithoutALockFileAFinishedCheckpointStillGivesItsResultAndNoOtherRuns) {
  const Result finished =
      minimize(rotatedValley, checkpointBox, checkpointOptions(Strategy::adaptive, 1, path));
  std::filesystem::remove(path + ".lock");
  std::filesystem::create_directory(path + ".lock");
  int calls = 0;
  const auto counted = [&](std::span<const double> x) {
    ++calls;
    return rotatedValley(x);
  };
  EXPECT_EQ(
      textOf(minimize(counted, checkpointBox, checkpointOptions(Strategy::adaptive, 1, path))),
      textOf(finished));
  EXPECT_EQ(calls, 0);
  // A new checkpoint, and an unfinished one, which is left as it was.
  const std::string fresh = (directory / "fresh.state").string(),
                    unfinished = (directory / "unfinished.state").string();
  Options stopped = checkpointOptions(Strategy::adaptive, 1, unfinished);
  stopped.observer = [](const Progress& p) {
    return p.generation == 3 ? Next::stop : Next::proceed;
  };
  minimize(rotatedValley, checkpointBox, stopped);
  const std::string saved = bytesOf(unfinished);
  std::filesystem::remove(unfinished + ".lock");
  for (const std::string& other : {fresh, unfinished}) {
    std::filesystem::create_directory(other + ".lock");
    EXPECT_EQ(errorOf(counted, checkpointBox, checkpointOptions(Strategy::adaptive, 1, other)),
              "orvanta: checkpoint " + other + ": cannot open its lock file " + other +
                  ".lock: Is a directory");
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bytesOf(unfinished), saved);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(CheckpointTest, ADirectoryAsThePathIsNamedAsSuch) {
  EXPECT_EQ(errorOf(rotatedValley, checkpointBox,
                    checkpointOptions(Strategy::adaptive, 1, directory.string())),
            "orvanta: checkpoint " + directory.string() + " is a directory, not a file");
}

TEST_F(CheckpointTest, AFailedSaveSaysWhyAndKeepsTheLastGoodCheckpoint) {
  Options options = checkpointOptions(Strategy::adaptive, 1, path);
  std::int64_t savedBefore = 0;
  options.observer = [&](const Progress& p) {
    // The temporary file's name taken by a directory: the next save cannot write it.
    if (p.generation == 5) {
      savedBefore = savedEvaluations();
      std::filesystem::create_directory(path + ".saving");
    }
    return Next::proceed;
  };
  EXPECT_EQ(errorOf(rotatedValley, checkpointBox, options),
            "orvanta: checkpoint " + path + ": cannot save to " + path + ".saving: Is a directory");
  EXPECT_GT(savedBefore, 0);
  EXPECT_EQ(savedEvaluations(), savedBefore);
}

TEST_F(CheckpointTest, ASaveIntoAVanishedDirectoryNamesThePathAndTheReason) {
  Options options = checkpointOptions(Strategy::adaptive, 1, path);
  options.observer = [&](const Progress& p) {
    if (p.generation == 3) std::filesystem::remove_all(directory);
    return Next::proceed;
  };
  EXPECT_EQ(errorOf(rotatedValley, checkpointBox, options),
            "orvanta: checkpoint " + path + ": cannot save to " + path +
                ".saving: No such file or directory");
}

// ---- really killed ----

struct Kills {
  const char* name;
  Strategy strategy;
  int threads;
  std::vector<long> atCalls;                     // each run kills itself at its own call number
  std::vector<std::chrono::microseconds> after;  // then runs killed from outside after a delay
};

class KilledRun : public CheckpointTest, public ::testing::WithParamInterface<Kills> {
 protected:
  // Starts the child run, which kills itself delay microseconds after its
  // call dieAt; its pid.
  pid_t start(long dieAt, long delay = 0) {
    const std::string output = path + ".result", die = std::to_string(dieAt),
                      threads = std::to_string(GetParam().threads),
                      strategy = nameOf(GetParam().strategy), after = std::to_string(delay);
    const char* argv[] = {CHECKPOINT_CHILD_PATH, path.c_str(),     output.c_str(), die.c_str(),
                          threads.c_str(),       strategy.c_str(), after.c_str(),  nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, CHECKPOINT_CHILD_PATH, nullptr, nullptr, const_cast<char**>(argv),
                          environ),
              0);
    return pid;
  }
  // Waits for it; whether SIGKILL ended it (else it must have finished well).
  static bool killed(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
  }
  // After each kill the checkpoint is whole, and holds no less than before.
  void expectProgressKept(std::int64_t& saved) {
    if (!std::filesystem::exists(path)) return;
    const std::int64_t now = savedEvaluations();
    EXPECT_GE(now, saved);
    saved = now;
  }

  // The calls the last finished run made, after it has written its result
  // as the uninterrupted run's.
  long expectTheUninterruptedResult() {
    std::ifstream in(path + ".result");
    long calls = 0;
    in >> calls;
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest.substr(std::min<std::size_t>(1, rest.size())),
              textOf(uninterrupted(GetParam().strategy)));
    return calls;
  }
  // The last run, not killed: it ends with the uninterrupted result, having
  // evaluated only what the checkpoint had not saved.
  void expectTheUninterruptedEnd() {
    const std::int64_t savedAtLastStart = std::filesystem::exists(path) ? savedEvaluations() : 0;
    ASSERT_FALSE(killed(start(0)));
    EXPECT_EQ(expectTheUninterruptedResult(),
              checkpointOptions(GetParam().strategy, 1).evaluationBudget - savedAtLastStart);
  }
};

TEST_P(KilledRun, EndsWithTheUninterruptedResultAndNeverRepeatsWhatWasSaved) {
  std::int64_t saved = 0;
  for (long dieAt : GetParam().atCalls) {
    SCOPED_TRACE("killed at call " + std::to_string(dieAt));
    EXPECT_TRUE(killed(start(dieAt)));
    expectProgressKept(saved);
  }
  EXPECT_GT(saved, 0);
  for (auto delay : GetParam().after) {
    const pid_t pid = start(0);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    killed(pid);
    expectProgressKept(saved);
  }
  expectTheUninterruptedEnd();
}

// Thirty kills at instants drawn over the run: each a drawn delay after a
// drawn call, so that it lands wherever the run then is (evaluating,
// saving, between the two, or finishing). A kill from another thread lands
// later than asked, by more on a fast disk, where a whole run takes a few
// milliseconds: each call is drawn from what is left of the budget, spread
// over the kills left, and a run that finishes before its kill must hold
// the uninterrupted result, and the next kill starts a run afresh. A delay
// is at most the time of 20 evaluations as an uninterrupted run takes them
// here. The draws are seeded, so a failure names its kill.
TEST_P(KilledRun, AtThirtyRandomInstantsEndsWithTheUninterruptedResult) {
  const std::int64_t budget = checkpointOptions(GetParam().strategy, 1).evaluationBudget;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_FALSE(killed(start(0)));
  const double evaluationMicroseconds =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count() /
      static_cast<double>(budget);
  const auto afresh = [&] {
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".result");
  };
  afresh();
  const long longestDelay = std::max(1L, std::lround(20 * evaluationMicroseconds));
  std::mt19937_64 random(20261226);
  std::int64_t saved = 0;
  int kills = 0, finishedFirst = 0;
  for (int attempt = 0; kills < 30 && attempt < 300; ++attempt) {
    const int left = 30 - kills;
    const std::int64_t spread = std::max<std::int64_t>(1, 2 * (budget - saved) / (left + 1));
    const long call =
        static_cast<long>(std::uniform_int_distribution<std::int64_t>(1, spread)(random));
    const long delay = std::uniform_int_distribution<long>(0, longestDelay)(random);
    SCOPED_TRACE("killed " + std::to_string(delay) + " µs after call " + std::to_string(call) +
                 ", " + std::to_string(saved) + " saved");
    if (killed(start(call, delay))) {
      ++kills;
      expectProgressKept(saved);
      continue;
    }
    expectTheUninterruptedResult();
    ++finishedFirst;
    afresh();
    saved = 0;
  }
  RecordProperty("kills", kills);
  RecordProperty("finishedBeforeTheirKill", finishedFirst);
  EXPECT_EQ(kills, 30);
  expectTheUninterruptedEnd();
}

using std::chrono::microseconds;
INSTANTIATE_TEST_SUITE_P(
    Instants, KilledRun,
    ::testing::Values(
        Kills{"shaped",
              Strategy::shaped,
              1,
              {1, 12, 13, 700, 3000},
              {microseconds(0), microseconds(400), microseconds(4000), microseconds(20000)}},
        Kills{"shapedOnThreeThreads", Strategy::shaped, 3, {25, 1999}, {microseconds(2000)}},
        Kills{"adaptive",
              Strategy::adaptive,
              1,
              {1, 40, 41, 700, 31, 2000},
              {microseconds(0), microseconds(300), microseconds(3000), microseconds(20000)}},
        Kills{"adaptiveOnThreeThreads",
              Strategy::adaptive,
              3,
              {15, 16, 999, 1500},
              {microseconds(1000), microseconds(10000)}},
        Kills{"classic",
              Strategy::classic,
              1,
              {2, 13, 14, 15, 800, 2500},
              {microseconds(500), microseconds(5000)}},
        Kills{"random", Strategy::random, 1, {1, 10, 11, 3000}, {microseconds(1000)}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvanta
