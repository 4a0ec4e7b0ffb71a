// The thread pool that evaluates batches: costly batches spread over the
// threads with every value in its place, cheap ones stay on the calling
// thread, the lowest index's exception wins, and a run on a costly objective
// gives the same result on any thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <orvanta/detail/worker_pool.hpp>
#include <orvanta/orvanta.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orvanta {
namespace {

void spinFor(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Calls that take about the given time each, noting the thread each ran on
// (each index written by one call: no lock, nothing allocated).
struct TimedCalls {
  explicit TimedCalls(std::chrono::microseconds duration) : each(duration) {}
  std::chrono::microseconds each;
  std::vector<std::thread::id> ranOn;
  double operator()(int i) {
    if (each.count() > 0) spinFor(each);
    ranOn[i] = std::this_thread::get_id();
    return 10.0 * i;
  }
  std::set<std::thread::id> threads() const { return {ranOn.begin(), ranOn.end()}; }
};

std::vector<double> evaluated(detail::WorkerPool& pool, TimedCalls& calls, int count) {
  calls.ranOn.assign(count, std::thread::id());
  std::vector<double> values(count, -1);
  pool.evaluate([&](int i) { return calls(i); }, values.data(), count);
  return values;
}

std::vector<double> expectedValues(int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(10.0 * i);
  return values;
}

TEST(WorkerPool, SpreadsACostlyBatchOverItsThreadsWithEveryValueInItsPlace) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
  detail::WorkerPool pool(4);
  TimedCalls calls(std::chrono::microseconds(300));
  // The first call is timed on the calling thread, the rest shared out.
  EXPECT_EQ(evaluated(pool, calls, 24), expectedValues(24));
  EXPECT_GT(calls.threads().size(), 1u);
  EXPECT_LE(calls.threads().size(), 4u);
}

// The pool splits a batch by the time the batch before it took. A busy
// machine (or a sanitizer) can stretch a batch of cheap calls past two
// threads' shares, and then splitting the next is right; so the test holds
// the pool to the calling thread after each batch it timed (from outside,
// so no shorter than the pool did) below that, and needs a few such.
TEST(WorkerPool, KeepsACheapBatchOnTheCallingThread) {
  detail::WorkerPool pool(8);
  TimedCalls calls(std::chrono::microseconds(0));
  const auto timed = [&] {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(evaluated(pool, calls, 20), expectedValues(20));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  double before = timed();
  int checked = 0;
  for (int batch = 0; batch < 200 && checked < 5; ++batch) {
    const bool cheap = before < 2 * detail::WorkerPool::leastShareSeconds;
    before = timed();
    if (!cheap) continue;
    ++checked;
    EXPECT_EQ(calls.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  }
  if (checked < 5) GTEST_SKIP() << "the machine was too busy to time a cheap batch five times";
}

TEST(WorkerPool, TheLowestIndexsExceptionReachesTheCaller) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
  detail::WorkerPool pool(4);
  TimedCalls calls(std::chrono::microseconds(300));
  evaluated(pool, calls, 16);  // so that the next batch is split
  // Index 9 throws as soon as it is reached; index 3 throws after 5 ms,
  // long after that, and still wins.
  std::vector<double> values(16);
  try {
    pool.evaluate(
        [&](int i) -> double {
          if (i == 9) throw std::runtime_error("9");
          spinFor(std::chrono::microseconds(i == 3 ? 5000 : 300));
          if (i == 3) throw std::runtime_error("3");
          return i;
        },
        values.data(), 16);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "3");
  }
  // The pool goes on after a failed batch.
  EXPECT_EQ(evaluated(pool, calls, 16), expectedValues(16));
}

// Batches of every size from two to three rounds of the threads, one after
// the other, many of them with helpers that find nothing left to claim (a
// batch ends once its candidates are done, not once every helper has
// looked): each candidate is evaluated exactly once, in its own batch, and
// a batch that throws hands the next a clean pool.
TEST(WorkerPool, EvaluatesEveryCandidateOfEveryBatchExactlyOnce) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
  detail::WorkerPool pool(8);
  TimedCalls calls(std::chrono::microseconds(300));
  evaluated(pool, calls, 16);  // so that the batches below are split
  for (int round = 0; round < 4; ++round)
    for (int count = 2; count <= 24; ++count) {
      SCOPED_TRACE("batch of " + std::to_string(count) + ", round " + std::to_string(round));
      const int batch = round * 100 + count;
      const int throwing = round == 3 ? count / 2 : -1;  // the last round's batches throw
      std::vector<std::atomic<int>> times(static_cast<std::size_t>(count));
      std::vector<double> values(static_cast<std::size_t>(count), -1);
      try {
        pool.evaluate(
            [&](int i) -> double {
              ++times[i];
              spinFor(std::chrono::microseconds(60 + 10 * (i % 3)));
              if (i == throwing) throw std::runtime_error(std::to_string(batch));
              return batch + 0.001 * i;
            },
            values.data(), count);
        EXPECT_EQ(throwing, -1) << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::to_string(batch));
      }
      for (int i = 0; i < count; ++i) {
        // Past the failure, a candidate may be skipped; before it, none is.
        if (throwing >= 0 && i > throwing) {
          EXPECT_LE(times[i].load(), 1) << i;
          continue;
        }
        EXPECT_EQ(times[i].load(), 1) << i;
        if (i != throwing) {
          EXPECT_EQ(values[i], batch + 0.001 * i) << i;
        }
      }
    }
}

TEST(WorkerPool, ARunOnACostlyObjectiveGivesTheSameResultOnAnyThreadCount) {
  const auto costlySphere = [](std::span<const double> x) {
    spinFor(std::chrono::microseconds(100));
    double sum = 0;
    for (double component : x) sum += (component - 0.3) * (component - 0.3);
    return sum;
  };
  const std::vector<std::pair<double, double>> box(4, {-1.0, 1.0});
  // The default, with its batch and with one wider than the threads.
  for (const auto& [strategy, populationSize] :
       {std::pair{Strategy::shaped, 0}, std::pair{Strategy::adaptive, 0},
        std::pair{Strategy::shaped, 12}}) {
    SCOPED_TRACE(std::string(nameOf(strategy)) + " " + std::to_string(populationSize));
    Options options;
    options.seed = 5;
    options.evaluationBudget = 600;
    options.strategy = strategy;
    options.populationSize = populationSize;
    const Result one = minimize(costlySphere, box, options);
    options.threads = 3;
    const Result three = minimize(costlySphere, box, options);
    EXPECT_EQ(three.point, one.point);
    EXPECT_EQ(three.value, one.value);
    EXPECT_EQ(three.evaluations, one.evaluations);
    EXPECT_EQ(three.generations, one.generations);
  }
}

#if defined(__linux__)
// Narrowed to two CPUs (as taskset does), the process counts two, and a
// pool of eight threads asked for is capped there.
TEST(WorkerPool, CountsTheCpusThisProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one usable CPU";
  EXPECT_EQ(detail::usableCpus(), CPU_COUNT(&all));
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++chosen;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const int narrowed = detail::usableCpus();
  std::set<std::thread::id> seen;
  std::mutex guard;
  detail::WorkerPool pool(8);
  std::vector<double> values(64);
  pool.evaluate(
      [&](int i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
        const std::lock_guard<std::mutex> lock(guard);
        seen.insert(std::this_thread::get_id());
        return static_cast<double>(i);
      },
      values.data(), static_cast<int>(values.size()));
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 2);
  EXPECT_LE(seen.size(), 2u);
}
#endif

}  // namespace
}  // namespace orvanta
