// orvanta::mpi::minimize and maximize: one run spread over the ranks of an MPI
// communicator, for objectives too costly for the threads of one machine.
//
//   MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
//   orvanta::Result result = orvanta::mpi::minimize(f, box, options, MPI_COMM_WORLD);
//
// Every rank of the communicator calls it with the same objective, box and
// options, and every rank returns the same Result: bit for bit the one
// orvanta::minimize(f, box, options) returns in one process, whatever the
// number of ranks and whatever options.threads each rank uses for its share.
//
// How: every rank holds the same Search, which is deterministic, so every
// rank asks the same batch without any points being sent. Each rank evaluates
// a contiguous share of the batch (on its own options.threads), and one
// MPI_Allgatherv per batch hands every rank all values in batch order, with
// each rank's first failure riding along; then every rank tells the same
// values. An observer adds one broadcast per generation, a checkpoint none but
// one at the end.
//
// - Arguments are checked on every rank first (those minimize checks; the
//   communicator; MPI initialised). Then rank 0 sends its fresh saved state
//   and each rank compares it with its own: ranks called with another box,
//   sense or option that decides the result all throw std::invalid_argument
//   naming the difference, as do all ranks when one rank's arguments are
//   refused (that rank throws its own). threads may differ between ranks.
// - An exception from the objective on any rank ends the run on every rank,
//   with no MPI_Abort: the first failure in batch order wins, as with threads.
//   The rank whose objective threw it rethrows its own exception; every other
//   rank throws std::runtime_error with the same what().
// - The observer runs on rank 0 only (other ranks' observers are not called),
//   between generations; its Next::stop stops every rank.
// - options.checkpoint: rank 0 alone opens, locks, reads and saves the file
//   (see checkpoint.hpp); other ranks' checkpoint fields are ignored. A resumed
//   run starts every rank from the state rank 0 read, so a run may resume on
//   another number of ranks and ends with the same result. A failure there
//   (a refused file, a save that fails) ends every rank as an objective's does.
//
// The objective runs on the calling thread, or on options.threads threads of
// the engine's pool that make no MPI calls: MPI_THREAD_FUNNELED is enough. The
// communicator is duplicated for the run, so its messages never meet the
// caller's. Every rank must run the same binary, with the same data behind
// the objective: the layer checks the arguments, not what the objective does.
#ifndef ORVANTA_MPI_HPP
#define ORVANTA_MPI_HPP

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <orvanta/detail/checkpoint.hpp>
#include <orvanta/detail/worker_pool.hpp>
#include <orvanta/optimize.hpp>
#include <orvanta/search.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta::mpi {

template <class Objective, class BoxRange>
Result minimize(Objective&& objective, const BoxRange& box, const Options& options, MPI_Comm comm);
template <class Objective>
Result minimize(Objective&& objective, Box box, const Options& options, MPI_Comm comm);
template <class Objective, class BoxRange>
Result maximize(Objective&& objective, const BoxRange& box, const Options& options, MPI_Comm comm);
template <class Objective>
Result maximize(Objective&& objective, Box box, const Options& options, MPI_Comm comm);

namespace detail {

inline void check(int code, const char* call) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string("orvanta::mpi: ") + call +
                           " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

// The run's own duplicate of the caller's communicator, and the few
// collectives the run needs.
class Ranks {
 public:
  explicit Ranks(MPI_Comm comm) {
    check(MPI_Comm_dup(comm, &own), "MPI_Comm_dup");
    MPI_Comm_rank(own, &me);
    MPI_Comm_size(own, &count);
  }
  Ranks(const Ranks&) = delete;
  Ranks& operator=(const Ranks&) = delete;
  ~Ranks() { MPI_Comm_free(&own); }

  int rank() const { return me; }
  int size() const { return count; }
  bool root() const { return me == 0; }

  void broadcast(std::int64_t* words, int n, int from) {
    check(MPI_Bcast(words, n, MPI_INT64_T, from, own), "MPI_Bcast");
  }
  // The text of rank `from`, on every rank.
  std::string broadcast(std::string text, int from) {
    std::int64_t length = static_cast<std::int64_t>(text.size());
    broadcast(&length, 1, from);
    text.resize(static_cast<std::size_t>(length));
    if (length > 0)
      check(MPI_Bcast(text.data(), static_cast<int>(length), MPI_CHAR, from, own), "MPI_Bcast");
    return text;
  }
  // The lowest of every rank's value.
  int lowest(int value) {
    int result = value;
    check(MPI_Allreduce(&value, &result, 1, MPI_INT, MPI_MIN, own), "MPI_Allreduce");
    return result;
  }
  // Every rank's values, in rank order. A rank done with its share early waits
  // without holding a core, which would otherwise be taken from ranks (or
  // their threads) still evaluating on the same host: it polls, yielding its
  // core between polls, for `polling` (about one call, since what it waits
  // for is mostly the others' last calls, and a thread woken from sleep may
  // take a millisecond to run on a busy machine), then sleeps between polls
  // for a tenth of the time waited so far, at most 1 ms, which keeps the
  // delay this adds near a tenth of the wait.
  void gather(const std::vector<double>& mine, std::vector<double>& all,
              const std::vector<int>& counts, const std::vector<int>& offsets,
              std::chrono::steady_clock::duration polling) {
    using namespace std::chrono;
    MPI_Request request;
    check(MPI_Iallgatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(),
                          counts.data(), offsets.data(), MPI_DOUBLE, own, &request),
          "MPI_Iallgatherv");
    const auto start = steady_clock::now();
    for (int done = 0;;) {
      check(MPI_Test(&request, &done, MPI_STATUS_IGNORE), "MPI_Test");
      if (done) return;
      const auto waited = steady_clock::now() - start;
      if (waited > polling)
        std::this_thread::sleep_for(std::min<steady_clock::duration>(waited / 10, 1ms));
      else
        std::this_thread::yield();
    }
  }

 private:
  MPI_Comm own = MPI_COMM_NULL;
  int me = 0;
  int count = 1;
};

inline std::string messageOf(const std::exception_ptr& failure, int rank) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "orvanta::mpi: rank " + std::to_string(rank) +
           " threw an exception that is not a std::exception";
  }
}

// Ends the run on every rank with the failure that rank `owner` holds: the
// owner rethrows its own exception, every other rank a std::runtime_error
// with its what().
[[noreturn]] inline void fail(Ranks& ranks, int owner, const std::exception_ptr& mine) {
  const std::string message =
      ranks.broadcast(ranks.rank() == owner ? messageOf(mine, ranks.rank()) : std::string(), owner);
  if (ranks.rank() == owner) std::rethrow_exception(mine);
  throw std::runtime_error(message);
}

// Rank 0's word on one step that only it takes (the observer, the clock, a save).
enum Word : std::int64_t { proceed, stop, failed, timeUp };

struct Start {
  bool observer;    // rank 0 has an observer
  bool checkpoint;  // rank 0 has a checkpoint
  bool timed;       // rank 0 has a time limit
};

// Every rank's arguments against rank 0's, before the run: rank 0 sends its
// fresh saved state and whether it has an observer and a checkpoint. When a
// rank's arguments are refused or differ from rank 0's, every rank throws
// std::invalid_argument with the lowest such rank's reason; a rank whose own
// arguments were refused throws its own exception.
inline Start agree(Ranks& ranks, const std::optional<Search>& search,
                   const std::exception_ptr& refused, const Options& options) {
  std::int64_t header[4] = {search ? 1 : 0, options.observer ? 1 : 0,
                            options.checkpoint.empty() ? 0 : 1, options.timeLimit > 0 ? 1 : 0};
  ranks.broadcast(header, 4, 0);
  const std::string fresh =
      ranks.broadcast(ranks.root() && search ? search->saved() : std::string(), 0);
  std::string problem;
  if (refused) {
    problem = "orvanta::mpi: rank " + std::to_string(ranks.rank()) +
              "'s arguments are refused: " + messageOf(refused, ranks.rank());
  } else if (!ranks.root() && header[0] == 1) {
    std::istringstream in(fresh);
    const std::string difference = search->differenceFrom(Search::load(in));
    if (!difference.empty())
      problem = "orvanta::mpi: rank " + std::to_string(ranks.rank()) + " was called with another " +
                difference + " than rank 0";
  }
  const int first = ranks.lowest(problem.empty() ? ranks.size() : ranks.rank());
  if (first < ranks.size()) {
    const std::string reason = ranks.broadcast(problem, first);
    if (refused) std::rethrow_exception(refused);
    throw std::invalid_argument(reason);
  }
  return {header[1] == 1, header[2] == 1, header[3] == 1};
}

// Rank 0 opens the checkpoint and reads it; when it holds a run, every rank
// goes on from that state.
inline void openCheckpoint(Ranks& ranks, Search& search, const Options& options,
                           std::optional<orvanta::detail::Checkpoint>& checkpoint) {
  std::exception_ptr failure;
  std::int64_t word[2] = {proceed, 0};  // the word, and whether a saved run was found
  std::string state;
  if (ranks.root()) {
    try {
      checkpoint.emplace(options.checkpoint, options.checkpointInterval);
      if (std::optional<Search> saved = checkpoint->resume(search)) {
        state = saved->saved();
        search = std::move(*saved);
        word[1] = 1;
      }
    } catch (...) {
      failure = std::current_exception();
      word[0] = failed;
    }
  }
  ranks.broadcast(word, 2, 0);
  if (word[0] == failed) fail(ranks, 0, failure);
  if (word[1] == 1) {
    state = ranks.broadcast(std::move(state), 0);
    if (!ranks.root()) {
      std::istringstream in(state);
      search = Search::load(in);
    }
  }
}

// A rank's failure in the gathered values: the batch index of its first
// failing candidate, or one of these.
constexpr double noFailure = std::numeric_limits<double>::infinity();
constexpr double beforeTheBatch = -1;  // rank 0's save after the last batch failed

template <class Objective>
Result drive(Objective& objective, Search& search, const Options& options, Ranks& ranks,
             Start start, orvanta::detail::Checkpoint* checkpoint,
             const orvanta::detail::Deadline& deadline) {
  const int size = ranks.size();
  std::vector<double> mine, all, myConstraints;
  std::vector<int> counts(static_cast<std::size_t>(size)), offsets(counts.size());
  std::vector<unsigned char> threw;
  orvanta::detail::WorkerPool workers(options.threads);
  std::exception_ptr pending;  // rank 0: a save that failed, told with the next batch
  const auto m = static_cast<std::size_t>(options.constraintCount);
  const auto evaluate = [&](const Batch& batch, std::vector<double>& values,
                            std::vector<double>& constraints) {
    const auto n = static_cast<std::int64_t>(batch.size());
    const auto per = static_cast<std::int64_t>(1 + m);  // a value and its constraints
    // Rank r evaluates candidates [n r / size, n (r + 1) / size) and sends
    // their values, then their constraint values, then its failure.
    for (int r = 0, offset = 0; r < size; ++r) {
      counts[r] = static_cast<int>((n * (r + 1) / size - n * r / size) * per) + 1;
      offsets[r] = offset;
      offset += counts[r];
    }
    const std::int64_t begin = n * ranks.rank() / size;
    const int share = static_cast<int>((counts[ranks.rank()] - 1) / per);
    mine.assign(static_cast<std::size_t>(share * per) + 1, 0.0);
    myConstraints.assign(static_cast<std::size_t>(share) * m, 0.0);
    std::exception_ptr failure = pending;
    mine.back() = pending ? beforeTheBatch : noFailure;
    const auto started = std::chrono::steady_clock::now();
    if (!pending) {
      threw.assign(static_cast<std::size_t>(share), 0);
      try {
        workers.evaluate(
            [&](int i) {
              try {
                return orvanta::detail::valueAt(
                    objective, batch.point(static_cast<std::size_t>(begin + i)),
                    myConstraints.data() + static_cast<std::size_t>(i) * m, m);
              } catch (...) {
                threw[i] = 1;
                throw;
              }
            },
            mine.data(), share);
      } catch (...) {
        // the pool passes on the exception of the lowest index that threw.
        failure = std::current_exception();
        int first = 0;
        while (first < share && !threw[first]) ++first;
        mine.back() = static_cast<double>(begin + (first < share ? first : 0));
      }
    }
    std::copy(myConstraints.begin(), myConstraints.end(), mine.begin() + share);
    all.resize(static_cast<std::size_t>(n * per + size));
    // This rank's time a call, from its share of this batch.
    using namespace std::chrono;
    const auto perCall = share > 0 ? (steady_clock::now() - started) / share : 0us;
    const auto polling = std::clamp<steady_clock::duration>(perCall * 3 / 2, 100us, 2ms);
    ranks.gather(mine, all, counts, offsets, polling);

    int owner = -1;
    double firstFailure = noFailure;
    for (int r = 0, i = 0; r < size; ++r) {
      const int theirs = static_cast<int>((counts[r] - 1) / per);
      const double* from = all.data() + offsets[r];
      std::copy(from + theirs, from + theirs * per, constraints.begin() + i * m);
      for (int k = 0; k < theirs; ++k) values[i++] = from[k];
      const double failedAt = all[offsets[r] + counts[r] - 1];
      if (failedAt < firstFailure) {
        firstFailure = failedAt;
        owner = r;
      }
    }
    if (owner >= 0) fail(ranks, owner, failure);
  };
  // The observer and the clock are rank 0's, which saves when due and tells
  // every rank whether to go on; without either, rank 0 saves alone.
  const auto afterBatch = [&](Search& run) {
    const bool observed = run.betweenGenerations() && start.observer;
    if (observed || start.timed) {
      std::int64_t word = proceed;
      std::exception_ptr failure;
      if (ranks.root()) {
        try {
          if (observed && options.observer(run.progress()) == Next::stop)
            word = stop;
          else if (deadline.passed())
            word = timeUp;
          if (checkpoint && word == proceed && !run.done()) checkpoint->saveIfDue(run);
        } catch (...) {
          failure = std::current_exception();
          word = failed;
        }
      }
      ranks.broadcast(&word, 1, 0);
      if (word == failed) fail(ranks, 0, failure);
      return word == stop     ? StopReason::observer
             : word == timeUp ? StopReason::timeLimit
                              : StopReason::running;
    }
    if (checkpoint && !run.done()) {
      try {
        checkpoint->saveIfDue(run);
      } catch (...) {
        pending = std::current_exception();
      }
    }
    return StopReason::running;
  };
  const auto finish = [&](bool ran) {
    if (!start.checkpoint || !ran) return;
    std::int64_t word = proceed;
    std::exception_ptr failure;
    if (checkpoint) {
      try {
        checkpoint->save(search);
      } catch (...) {
        failure = std::current_exception();
        word = failed;
      }
    }
    ranks.broadcast(&word, 1, 0);
    if (word == failed) fail(ranks, 0, failure);
  };
  return orvanta::detail::driveSearch(search, evaluate, afterBatch, finish, options.keepHistory);
}

template <class Objective, class BoxRange>
Result optimize(Objective& objective, const BoxRange& box, const Options& options, Sense sense,
                MPI_Comm comm) {
  const orvanta::detail::Deadline deadline(options.timeLimit);
  std::optional<Search> search;
  std::exception_ptr refused;
  try {
    search.emplace(box, options, sense);
    orvanta::detail::checkConstraintsAgree<Objective>(options);
  } catch (const std::invalid_argument&) {
    refused = std::current_exception();
  }
  if (comm == MPI_COMM_NULL)
    throw std::invalid_argument("orvanta::mpi: the communicator is MPI_COMM_NULL");
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized)
    throw std::logic_error("orvanta::mpi: MPI must be initialised, and not yet finalised");

  Ranks ranks(comm);
  const Start start = agree(ranks, search, refused, options);
  std::optional<orvanta::detail::Checkpoint> checkpoint;
  if (start.checkpoint) openCheckpoint(ranks, *search, options, checkpoint);
  return drive(objective, *search, options, ranks, start, checkpoint ? &*checkpoint : nullptr,
               deadline);
}

}  // namespace detail

template <class Objective, class BoxRange>
Result minimize(Objective&& objective, const BoxRange& box, const Options& options, MPI_Comm comm) {
  return detail::optimize(objective, box, options, Sense::minimize, comm);
}

template <class Objective>
Result minimize(Objective&& objective, Box box, const Options& options, MPI_Comm comm) {
  return detail::optimize(objective, box, options, Sense::minimize, comm);
}

template <class Objective, class BoxRange>
Result maximize(Objective&& objective, const BoxRange& box, const Options& options, MPI_Comm comm) {
  return detail::optimize(objective, box, options, Sense::maximize, comm);
}

template <class Objective>
Result maximize(Objective&& objective, Box box, const Options& options, MPI_Comm comm) {
  return detail::optimize(objective, box, options, Sense::maximize, comm);
}

}  // namespace orvanta::mpi

#endif
