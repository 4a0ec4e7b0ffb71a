// Evaluating batches of candidates on a run's threads. One pool serves a
// whole run: its threads start at the first batch worth splitting and wait
// between batches. A batch too cheap to split (its estimated work, from the
// calls timed before it, below a few tens of microseconds a thread) runs on
// the calling thread, so threads never make a cheap objective slower; a
// batch takes no more threads than the fewest rounds of calls need. The
// values land in the batch's own order, so what the run does with them next
// depends neither on the thread count nor on that choice.
#ifndef ORVANTA_WORKER_POOL_HPP
#define ORVANTA_WORKER_POOL_HPP

#include <memory>

#include "cplusplus20.hpp"

namespace orvanta::detail {

// The CPUs this process may run on: the count of its affinity mask, which
// taskset and cgroup cpusets narrow (std::thread::hardware_concurrency
// counts the machine's), or the hardware's count where there is no mask;
// at least 1.
int usableCpus();

class WorkerPool {
 public:
  // A thread woken for a batch should have at least this much of it to do;
  // waking and joining one costs some microseconds.
  static constexpr double leastShareSeconds = 50e-6;

  // threads is capped at usableCpus().
  explicit WorkerPool(int threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // values[i] = valueAt(i) for every i < count. An exception ends the batch:
  // the one of the lowest index reaches the caller once every thread is done
  // with the batch; candidates past it may be skipped.
  template <class ValueAt>
  void evaluate(const ValueAt& valueAt, double* values, int count) {
    if (alone) {
      // One thread: the calls in order, inlined here, with nothing to time or share.
      for (int i = 0; i < count; ++i) values[i] = valueAt(i);
      return;
    }
    struct Work {
      const ValueAt& valueAt;
      double* values;
    } work{valueAt, values};
    run(count, &work, [](void* context, int i) {
      Work& w = *static_cast<Work*>(context);
      w.values[i] = w.valueAt(i);
    });
  }

 private:
  void run(int count, void* context, void (*task)(void*, int));

  struct Shared;
  std::unique_ptr<Shared> shared;
  bool alone;  // capped at one thread
};

}  // namespace orvanta::detail

#endif
