// The run's pool of threads: started once, woken for each batch worth
// splitting, joined at the end of the run.
#include <orvanta/worker_pool.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta::detail {

namespace {

// A thread woken for a batch should have at least this much of it to do;
// waking and joining one costs some microseconds.
constexpr double leastShareSeconds = 50e-6;

int cappedThreads(int threads) {
  const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return std::clamp(threads, 1, hardware);
}

}  // namespace

struct WorkerPool::Shared {
  explicit Shared(int threads) : limit(cappedThreads(threads)) {}

  void startWorkers();
  void workerLoop(int id);
  void claimAndEvaluate();
  void evaluateInOrder();

  int limit;
  std::vector<std::thread> workers;

  std::mutex mutex;
  std::condition_variable wake, finished;
  std::uint64_t batchNumber = 0;
  bool stopping = false;
  int helpers = 0;  // workers taking part in the current batch
  int busy = 0;     // of those, the ones not yet done with it

  // The current batch.
  int count = 0;
  int chunk = 1;
  void* context = nullptr;
  void (*task)(void*, int) = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> lowestFailure{0};
  std::exception_ptr failure;  // of lowestFailure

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
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || batchNumber != seen; });
      if (stopping) return;
      seen = batchNumber;
      if (id >= helpers) continue;
    }
    claimAndEvaluate();
    std::lock_guard lock(mutex);
    if (--busy == 0) finished.notify_one();
  }
}

void WorkerPool::Shared::claimAndEvaluate() {
  for (;;) {
    const int begin = next.fetch_add(chunk, std::memory_order_relaxed);
    if (begin >= count) return;
    const int end = std::min(count, begin + chunk);
    for (int i = begin; i < end; ++i) {
      // Candidates past the lowest failure so far cannot matter.
      if (i > lowestFailure.load(std::memory_order_relaxed)) return;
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
  }
}

void WorkerPool::Shared::evaluateInOrder() {
  for (int i = 0; i < count; ++i) task(context, i);
}

WorkerPool::WorkerPool(int threads) : shared(std::make_unique<Shared>(threads)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping = true;
  }
  shared->wake.notify_all();
  for (std::thread& worker : shared->workers) worker.join();
}

int WorkerPool::threads() const { return shared->limit; }

void WorkerPool::run(int count, void* context, void (*task)(void*, int)) {
  Shared& s = *shared;
  // The first batch is timed on this thread; later ones take as many threads
  // as their estimated work keeps busy.
  int participants = 1;
  if (s.limit > 1 && count > 1 && s.secondsPerCall >= 0) {
    const double work = s.secondsPerCall * count;
    participants = static_cast<int>(std::min<double>({double(s.limit), double(count),
                                                      work / leastShareSeconds}));
    participants = std::max(participants, 1);
  }
  if (participants > 1 && s.workers.empty()) {
    s.startWorkers();
    participants = std::min(participants, s.limit);
  }

  const auto started = std::chrono::steady_clock::now();
  s.count = count;
  s.context = context;
  s.task = task;
  if (participants == 1) {
    s.evaluateInOrder();  // the first exception is the lowest index's
  } else {
    s.chunk = std::max(1, count / (4 * participants));
    s.next.store(0, std::memory_order_relaxed);
    s.lowestFailure.store(count, std::memory_order_relaxed);
    s.failure = nullptr;
    {
      std::lock_guard lock(s.mutex);
      s.helpers = participants - 1;
      s.busy = s.helpers;
      ++s.batchNumber;
    }
    s.wake.notify_all();
    s.claimAndEvaluate();
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return s.busy == 0; });
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (count > 0) s.secondsPerCall = elapsed.count() * participants / count;
  if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
}

}  // namespace orvanta::detail
