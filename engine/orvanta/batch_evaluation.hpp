// Evaluating a batch of candidates, on one thread or on several through
// OpenMP. The values land in the batch's own order, so what the run does with
// them next cannot depend on the thread count or the scheduling.
#ifndef ORVANTA_BATCH_EVALUATION_HPP
#define ORVANTA_BATCH_EVALUATION_HPP

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "detail/exact_arithmetic_begin.hpp"

namespace orvanta::detail {

// values[i] = valueAt(i) for every i < count. An exception ends the batch: the
// one of the lowest index reaches the caller, after every thread has joined.
// Without OpenMP the batch runs on the calling thread, with the same result.
template <class ValueAt>
void evaluateBatch(const ValueAt& valueAt, double* values, int count, int threads) {
  // More threads than the hardware runs at once cannot help, and a huge
  // count would only exhaust the system: the count is capped there.
  threads =
      std::min<int>(threads, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
#ifdef _OPENMP
  if (threads > 1 && count > 1) {
    std::vector<std::exception_ptr> failures(count);
    // Candidates past the lowest failure so far cannot matter: skip them.
    std::atomic<int> lowestFailure = count;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
    for (int i = 0; i < count; ++i) {
      if (i > lowestFailure.load(std::memory_order_relaxed)) continue;
      try {
        values[i] = valueAt(i);
      } catch (...) {
        failures[i] = std::current_exception();
        int lowest = lowestFailure.load();
        while (i < lowest && !lowestFailure.compare_exchange_weak(lowest, i)) {
        }
      }
    }
    if (lowestFailure < count) std::rethrow_exception(failures[lowestFailure]);
    return;
  }
#else
  (void)threads;
#endif
  for (int i = 0; i < count; ++i) values[i] = valueAt(i);
}

}  // namespace orvanta::detail

#include "detail/exact_arithmetic_end.hpp"

#endif
