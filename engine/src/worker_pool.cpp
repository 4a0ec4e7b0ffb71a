// The run's pool of threads: started once, woken for each batch worth
// splitting, joined at the end of the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <orvanta/detail/worker_pool.hpp>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace orvanta::detail {

int usableCpus() {
  const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
#if defined(__linux__)
  // A set large enough for every CPU the hardware reports, and then some.
  const int most = std::max(hardware, 1024);
  cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(most));
  if (set != nullptr) {
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(most));
    CPU_ZERO_S(size, set);
    const int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
#endif
  return hardware;
}

namespace {

// A thread that waits (a worker for the next batch, the caller for the last
// calls of its batch) spins before it sleeps, at least this long and as
// long as about one call takes, up to a limit: what it waits for is then
// mostly a call still running plus the run's own short work between
// batches, and a thread woken from sleep may take a millisecond to run
// when the machine is busy.
constexpr std::chrono::nanoseconds shortestSpin = std::chrono::microseconds(200);
constexpr std::chrono::nanoseconds longestSpin = std::chrono::milliseconds(2);

int cappedThreads(int threads) { return std::clamp(threads, 1, usableCpus()); }

// Whether ready() became true within the given time.
template <class Ready>
bool spinUntil(const Ready& ready, std::chrono::nanoseconds time = shortestSpin) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__SSE2__)
    _mm_pause();
#endif
    if (i % 64 == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
  }
}

}  // namespace

struct WorkerPool::Shared {
  explicit Shared(int threads) : limit(cappedThreads(threads)) {}

  void startWorkers();
  void workerLoop(int id);
  void claimAndEvaluate();
  void evaluateInOrder(int first);
  void evaluateOnThreads(int first, int participants);

  int limit;
  std::vector<std::thread> workers;

  // A new batch is announced by one word, its number and how many workers
  // help with it, read at once; a batch is closed by announcing it again
  // with no helpers. A worker spins, then sleeps on wake. Changes that a
  // sleeper waits for are made under the mutex.
  //
  // A batch ends when its candidates are done, whoever did them: it never
  // waits for a helper that has not yet woken (a thread woken from sleep
  // may take a millisecond to run when the machine is busy). A helper
  // counts itself inside before it looks at the batch and leaves if the
  // batch was closed meanwhile; the caller closes the batch and waits for
  // those inside (who find nothing left to claim) before it changes the
  // batch's fields for the next.
  static constexpr int helperBits = 20;  // more helpers than any machine has threads
  static std::uint64_t announcing(std::uint64_t number, int helpers) {
    return number << helperBits | static_cast<std::uint64_t>(helpers);
  }
  static int helpersOf(std::uint64_t announcement) {
    return static_cast<int>(announcement & ((std::uint64_t{1} << helperBits) - 1));
  }
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::atomic<std::uint64_t> announcement{0};
  std::uint64_t batches = 0;  // announced so far, the calling thread's count
  std::atomic<bool> stopping{false};
  std::atomic<int> inside{0};      // helpers that may read the current batch
  std::atomic<int> unfinished{0};  // the current batch's candidates not yet done
  std::atomic<std::int64_t> spinNanoseconds{shortestSpin.count()};
  std::chrono::nanoseconds spin() const {
    return std::chrono::nanoseconds(spinNanoseconds.load(std::memory_order_relaxed));
  }
  int sleepers = 0;           // workers asleep on wake, under the mutex
  bool callerAsleep = false;  // the calling thread asleep on finished

  // The current batch.
  int count = 0;
  int chunk = 1;
  void* context = nullptr;
  void (*task)(void*, int) = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> lowestFailure{0};
  std::exception_ptr failure;  // of lowestFailure, under the mutex

  // Seconds per call, from the last batch; below zero before the first.
  double secondsPerCall = -1;
};

void WorkerPool::Shared::startWorkers() {
  try {
    while (static_cast<int>(workers.size()) + 1 < limit)
      workers.emplace_back([this, id = static_cast<int>(workers.size())] { workerLoop(id); });
  } catch (const std::system_error&) {
    // The system gave fewer threads than asked: the pool uses those it has.
    limit = static_cast<int>(workers.size()) + 1;
  }
}

void WorkerPool::Shared::workerLoop(int id) {
  std::uint64_t seen = 0;
  const auto announced = [&] {
    return stopping.load(std::memory_order_acquire) ||
           announcement.load(std::memory_order_acquire) != seen;
  };
  for (;;) {
    if (!spinUntil(announced, spin())) {
      std::unique_lock lock(mutex);
      ++sleepers;
      wake.wait(lock, announced);
      --sleepers;
    }
    if (stopping.load(std::memory_order_acquire)) return;
    seen = announcement.load(std::memory_order_acquire);
    if (id >= helpersOf(seen)) continue;
    inside.fetch_add(1, std::memory_order_seq_cst);
    if (announcement.load(std::memory_order_seq_cst) == seen) claimAndEvaluate();
    inside.fetch_sub(1, std::memory_order_release);
  }
}

void WorkerPool::Shared::claimAndEvaluate() {
  for (;;) {
    const int begin = next.fetch_add(chunk, std::memory_order_relaxed);
    if (begin >= count) return;
    const int end = std::min(count, begin + chunk);
    for (int i = begin; i < end; ++i) {
      // Candidates past the lowest failure so far cannot matter.
      if (i > lowestFailure.load(std::memory_order_relaxed)) continue;
      try {
        task(context, i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (i < lowestFailure.load(std::memory_order_relaxed)) {
          lowestFailure.store(i, std::memory_order_relaxed);
          failure = std::current_exception();
        }
      }
    }
    if (unfinished.fetch_sub(end - begin, std::memory_order_acq_rel) == end - begin) {
      std::lock_guard lock(mutex);
      if (callerAsleep) finished.notify_one();
    }
  }
}

void WorkerPool::Shared::evaluateInOrder(int first) {
  for (int i = first; i < count; ++i) task(context, i);
}

void WorkerPool::Shared::evaluateOnThreads(int first, int participants) {
  chunk = std::max(1, (count - first) / (4 * participants));
  next.store(first, std::memory_order_relaxed);
  lowestFailure.store(count, std::memory_order_relaxed);
  failure = nullptr;
  unfinished.store(count - first, std::memory_order_relaxed);
  bool anyAsleep;
  {
    std::lock_guard lock(mutex);
    announcement.store(announcing(++batches, participants - 1), std::memory_order_release);
    anyAsleep = sleepers > 0;
  }
  if (anyAsleep) wake.notify_all();
  claimAndEvaluate();
  const auto done = [&] { return unfinished.load(std::memory_order_acquire) == 0; };
  if (!spinUntil(done, spin())) {
    std::unique_lock lock(mutex);
    callerAsleep = true;
    finished.wait(lock, done);
    callerAsleep = false;
  }
  // Those inside now find every candidate claimed, and leave at once.
  announcement.store(announcing(batches, 0), std::memory_order_seq_cst);
  const auto left = [&] { return inside.load(std::memory_order_seq_cst) == 0; };
  while (!spinUntil(left)) {
  }
}

WorkerPool::WorkerPool(int threads)
    : shared(std::make_unique<Shared>(threads)), alone(shared->limit == 1) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping.store(true, std::memory_order_release);
  }
  shared->wake.notify_all();
  for (std::thread& worker : shared->workers) worker.join();
}

void WorkerPool::run(int count, void* context, void (*task)(void*, int)) {
  Shared& s = *shared;
  s.count = count;
  s.context = context;
  s.task = task;  // more than one thread allowed: evaluate runs a pool of one itself
  int first = 0;
  if (count > 1 && s.secondsPerCall < 0) {
    // Nothing timed yet: the first call is, on this thread, before the rest
    // of its batch is shared out.
    const auto started = std::chrono::steady_clock::now();
    task(context, 0);
    s.secondsPerCall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    first = 1;
  }
  // As many threads as the estimated work keeps busy, and no more than the
  // fewest rounds of calls need.
  const int rest = count - first;
  int participants = 1;
  if (rest > 1) {
    const double work = s.secondsPerCall * rest;
    participants = static_cast<int>(std::min<double>(s.limit, work / leastShareSeconds));
    participants = std::clamp(participants, 1, rest);
    const int rounds = (rest + participants - 1) / participants;
    participants = (rest + rounds - 1) / rounds;
  }
  if (participants > 1 && s.workers.empty()) {
    s.startWorkers();
    participants = std::min(participants, s.limit);
  }

  const auto started = std::chrono::steady_clock::now();
  if (participants == 1)
    s.evaluateInOrder(first);  // the first exception is the lowest index's
  else
    s.evaluateOnThreads(first, participants);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (rest > 0) s.secondsPerCall = elapsed.count() * participants / rest;
  const std::chrono::duration<double> call(1.5 * s.secondsPerCall);
  s.spinNanoseconds.store(std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(call),
                                     shortestSpin, longestSpin)
                              .count(),
                          std::memory_order_relaxed);
  if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
}

}  // namespace orvanta::detail
