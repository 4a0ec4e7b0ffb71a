// The MPI layer, run by CTest under mpirun on 1 to 4 ranks: every rank returns
// the plain run's result bit for bit; faults on any rank end every rank with
// the first failure's message; ranks with differing arguments all refuse to
// run; a checkpointed run resumes on another number of ranks.
//
// usage: orvanta_mpi_tests identity | faults | mismatch
//        orvanta_mpi_tests checkpoint-stop DIR | checkpoint-resume DIR | checkpoint-finished DIR
// Each rank prints its failed checks; the exit status is 1 on every rank when
// any rank failed one.
#include <mpi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <orvanta/mpi.hpp>
#include <orvanta/orvanta.hpp>
#include <runtime_configuration.hpp>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Set once in main, before any group runs. Checks compare against them to decide what this rank in
// particular should have seen; 0 and 1 describe a lone rank.
int rank = 0, size = 1;
// This rank's failures alone; main adds them up over the ranks. It is a plain int, so expect must
// not be called from an objective that runs on several threads.
int failures = 0;

// Records a failure and goes on instead of throwing: a rank that left early would skip the
// collective calls further down, and the other ranks would wait in them.
void expect(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "rank %d of %d: FAILED: %s\n", rank, size, what.c_str());
}

// Collective, so every rank must call it equally often and in the same order; the calls below
// therefore stand outside any branch that depends on the rank. With 0, 1 and 0 on three ranks,
// each of them gets 1.
int sumOverRanks(int value) {
  int sum = 0;
  MPI_Allreduce(&value, &sum, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return sum;
}

// Rank 0's text, on every rank.
std::string onRankZero(std::string text) {
  // The length goes ahead of the text because the other ranks may hold strings of another length
  // and must make room before they receive.
  int length = static_cast<int>(text.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
  // On rank 0 this changes nothing. Elsewhere it cuts or grows the string to rank 0's length, so
  // that both sides of the second broadcast name the same count.
  text.resize(static_cast<std::size_t>(length));
  MPI_Bcast(text.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
  return text;
}

using BoxVector = std::vector<std::pair<double, double>>;

// A narrow valley, cheap, with its minimum off the box's centre.
double valley(std::span<const double> x) {
  // Adds a term for each pair of neighbours: steep across the line where they are equal, gentle
  // along it. For x = (1, 0.5), along is 0 and across is 0.5, which gives 50 * 0.25 = 12.5, and
  // the last term makes it 12.6.
  double sum = 0;
  // Written as k + 1 < size so that one component gives no pairs at all; the one-dimensional case
  // is then left with the last term alone.
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double along = x[k] + x[k + 1] - 1.5, across = x[k] - x[k + 1];
    sum += along * along + 50 * across * across;
  }
  // Reads x[0] unconditionally, so the box needs at least one component.
  return sum + 0.1 * x[0] * x[0];
}

// The centre is 0.5 in each component, while the pair terms vanish where all components are 0.75.
const BoxVector box4(4, {-3.0, 4.0});

// Both runs of a comparison start from these options, and the fixed seed is what makes them
// comparable. The messages expected in mismatch() quote the seed 7 and the budget 2000, so a
// change here must be made there too.
orvanta::Options baseOptions() {
  orvanta::Options options;
  options.seed = 7;
  options.evaluationBudget = 2000;
  options.randomScoutCount = 2;
  return options;
}

// Compares doubles by their bytes: equal NaNs count as the same, and 0.0 and -0.0 do not. The
// sizes are compared first, which keeps memcmp inside both vectors. The violation is not part of
// it; the constraints check compares that itself.
bool same(const orvanta::Result& a, const orvanta::Result& b) {
  return a.point.size() == b.point.size() &&
         std::memcmp(a.point.data(), b.point.data(), a.point.size() * sizeof(double)) == 0 &&
         std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.evaluations == b.evaluations &&
         a.generations == b.generations && a.stopReason == b.stopReason;
}

// Text for failure messages. The point is left out, so two results that differ in nothing but the
// point read alike here although same() tells them apart.
std::string describe(const orvanta::Result& r) {
  return "value " + orvanta::detail::textOf(r.value) + ", " + std::to_string(r.evaluations) +
         " evaluations, " + std::to_string(r.generations) + " generations, stopped by " +
         orvanta::nameOf(r.stopReason);
}

// A healthy run after a refused or failed one: nothing of it is left behind.
void expectHealthyRun(const std::string& after) {
  // Collective like the run itself, so each rank has to get here whatever its last run threw. A
  // message or a flag left over from that run would be taken up by this one and show as a hang or
  // another result.
  const orvanta::Options options = baseOptions();
  const orvanta::Result plain = orvanta::minimize(valley, box4, options);
  const orvanta::Result spread = orvanta::mpi::minimize(valley, box4, options, MPI_COMM_WORLD);
  expect(same(spread, plain), "the run after " + after + " differs from the plain run");
}

// ---- identity ----

struct IdentityCase {
  const char* name;
  BoxVector box;
  orvanta::Sense sense;
  // Applied to a fresh copy of baseOptions(), so the cases do not add up.
  std::function<void(orvanta::Options&)> change;
};

// Each rank makes the plain run for itself and compares its own return value with it, so a result
// that is right on rank 0 alone still fails.
void identity() {
  const IdentityCase cases[] = {
      {"defaults", box4, orvanta::Sense::minimize, [](orvanta::Options&) {}},
      {"adaptive strategy", box4, orvanta::Sense::minimize,
       [](orvanta::Options& o) { o.strategy = orvanta::Strategy::adaptive; }},
      {"budget not a multiple of anything", box4, orvanta::Sense::minimize,
       [](orvanta::Options& o) { o.evaluationBudget = 2503; }},
      {"classic strategy", box4, orvanta::Sense::minimize,
       [](orvanta::Options& o) {
         o.strategy = orvanta::Strategy::classic;
         o.randomScoutCount = 5;
         o.evaluationBudget = 900;
       }},
      {"maximised, 7-D, generation cap", BoxVector(7, {-1.0, 2.0}), orvanta::Sense::maximize,
       [](orvanta::Options& o) {
         // Together with the large enough budget this lets the cap end the run; 13 scouts divide
         // evenly among none of 2, 3 or 4 ranks.
         o.generationCount = 9;
         o.scoutCount = 13;
       }},
      {"budget below the first population", box4, orvanta::Sense::minimize,
       [](orvanta::Options& o) { o.evaluationBudget = 3; }},
      {"one-dimensional, budget of one", BoxVector{{0.0, 1.0}}, orvanta::Sense::minimize,
       [](orvanta::Options& o) { o.evaluationBudget = 1; }},
      {"integer and fixed components", BoxVector{{-1.0, 2.0}, {0.5, 0.5}, {-3.0, 3.0}, {0.0, 4.0}},
       orvanta::Sense::minimize,
       [](orvanta::Options& o) {
         // Indexes into the box: the last two components take whole values, while component 1 is
         // fixed by its equal bounds of 0.5.
         o.integers = {2, 3};
       }},
      // Its rounds are batches of one to a few.
      {"surrogate", box4, orvanta::Sense::minimize,
       [](orvanta::Options& o) { o.surrogate = true; }},
  };
  for (const IdentityCase& c : cases) {
    orvanta::Options options = baseOptions();
    c.change(options);
    // The one place that picks among the four entry points, so the plain and the spread run of a
    // case cannot differ in sense or box by mistake.
    const auto run = [&](auto&& f, const orvanta::Options& o, bool spread) {
      if (c.sense == orvanta::Sense::maximize)
        return spread ? orvanta::mpi::maximize(f, c.box, o, MPI_COMM_WORLD)
                      : orvanta::maximize(f, c.box, o);
      return spread ? orvanta::mpi::minimize(f, c.box, o, MPI_COMM_WORLD)
                    : orvanta::minimize(f, c.box, o);
    };
    // Made before the thread count is changed, and used as the reference for both passes of the
    // loop.
    const orvanta::Result plain = run(valley, options, false);
    // One thread on every rank, then a thread count that differs from rank to rank.
    for (int threads : {1, 1 + rank % 3}) {
      // The second value is 1, 2, 3, 1 on ranks 0 to 3, so the ranks disagree about it as soon as
      // there are two of them.
      options.threads = threads;
      // Atomic because several threads of this rank may call the objective at once, and new in
      // each pass so that the sum below covers one run.
      std::atomic<int> calls = 0;
      const auto counted = [&](std::span<const double> x) {
        ++calls;
        return valley(x);
      };
      const orvanta::Result spread = run(counted, options, true);
      const std::string name =
          std::string(c.name) + " with " + std::to_string(threads) + " threads on this rank";
      expect(same(spread, plain),
             name + ": " + describe(spread) + " where the plain run has " + describe(plain));
      // Each candidate is evaluated once, on one rank.
      const int total = sumOverRanks(calls);
      // Equal results would not reveal a candidate evaluated on two ranks, since both would find
      // the same value; the number of calls does.
      expect(total == spread.evaluations, name + ": the ranks made " + std::to_string(total) +
                                              " calls for " + std::to_string(spread.evaluations) +
                                              " evaluations");
      // Asks for work on this rank when there were at least 100 evaluations per rank. On 4 ranks
      // that is 400, which leaves out the budgets of 3 and 1, where some ranks may rightly get
      // nothing. The maximised and the classic case are left out by the other two conditions.
      if (spread.evaluations >= 100 * size && c.sense == orvanta::Sense::minimize &&
          options.strategy != orvanta::Strategy::classic)
        expect(calls > 0, name + ": this rank evaluated nothing");
    }
  }

  // Constraint values gathered with the objective's: the least infeasible or
  // best feasible point as the plain run finds it.
  {
    orvanta::Options options = baseOptions();
    // Has to match the number of entries the objective writes to g.
    options.constraintCount = 2;
    options.threads = 1 + rank % 2;
    const auto constrained = [](std::span<const double> x, std::span<double> g) {
      g[0] = x[0] * x[0] + x[1] * x[1] - 1;
      g[1] = 0.5 - x[2];
      return valley(x);
    };
    const orvanta::Result plain = orvanta::minimize(constrained, box4, options);
    const orvanta::Result spread =
        orvanta::mpi::minimize(constrained, box4, options, MPI_COMM_WORLD);
    // same() does not look at the violation, so it is compared here.
    expect(same(spread, plain) && spread.violation == plain.violation,
           "constraints: " + describe(spread) + " where the plain run has " + describe(plain));
  }

  // A braced box, as orvanta::minimize takes one.
  {
    // A template parameter cannot be deduced from a braced list, so that this compiles is already
    // part of the check.
    const orvanta::Options options = baseOptions();
    expect(same(orvanta::mpi::minimize(valley, {{-1.0, 1.0}, {0.0, 3.0}}, options, MPI_COMM_WORLD),
                orvanta::minimize(valley, {{-1.0, 1.0}, {0.0, 3.0}}, options)),
           "a braced box: the result differs from the plain run");
  }

  // The observer: rank 0's alone runs, and its stop ends every rank's run
  // where the plain run ends; other ranks' observers are never called.
  {
    orvanta::Options options = baseOptions();
    // Filled by the plain run on each rank, then again by the spread run on rank 0, which keeps
    // this observer.
    std::vector<int> seen;
    options.observer = [&](const orvanta::Progress& p) {
      seen.push_back(p.generation);
      return p.generation == 12 ? orvanta::Next::stop : orvanta::Next::proceed;
    };
    const orvanta::Result plain = orvanta::minimize(valley, box4, options);
    // Takes the plain run's generations out and leaves seen empty. Without the reset rank 0's list
    // would hold both runs, one after the other, and could not match.
    const std::vector<int> plainSeen = std::exchange(seen, {});
    int otherCalls = 0;
    // The other ranks get an observer that would stop at its first call, so a wrong call would
    // change the result as well as the count.
    if (rank != 0)
      options.observer = [&](const orvanta::Progress&) {
        ++otherCalls;
        return orvanta::Next::stop;
      };
    const orvanta::Result spread = orvanta::mpi::minimize(valley, box4, options, MPI_COMM_WORLD);
    expect(same(spread, plain), "observer stop at generation 12: " + describe(spread) +
                                    " where the plain run has " + describe(plain));
    // Guards the comparison above: two runs that ended for another reason before generation 12
    // could be equal without any stop having been passed on.
    expect(plain.generations == 12 && plain.stopReason == orvanta::StopReason::observer,
           "the plain run was not stopped by its observer at generation 12");
    if (rank == 0)
      expect(seen == plainSeen, "rank 0's observer saw other generations than the plain run's");
    else
      expect(otherCalls == 0, "rank " + std::to_string(rank) + "'s own observer was called");
  }

  // The time limit: rank 0's clock ends every rank's run at one batch, and
  // the result is the plain ask/tell run's after as many evaluations.
  {
    orvanta::Options options = baseOptions();
    // Too large to be reached in time: a million calls of at least 100 microseconds take 100
    // seconds on one thread, and 25 on four, against a limit of 0.1.
    options.evaluationBudget = 1000000;
    options.timeLimit = rank == 0 ? 0.1 : 0;  // only rank 0's is read
    const auto slow = [](std::span<const double> x) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      return valley(x);
    };
    const orvanta::Result cut = orvanta::mpi::minimize(slow, box4, options, MPI_COMM_WORLD);
    // A copy in the type that MPI_LONG_LONG stands for. The broadcast overwrites it with rank 0's
    // count, while cut keeps this rank's own.
    long long evaluations = cut.evaluations;
    MPI_Bcast(&evaluations, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    // How far the clock lets the run get varies from one execution to the next, so the count is
    // compared between the ranks and not with a fixed number.
    expect(cut.stopReason == orvanta::StopReason::timeLimit && cut.evaluations == evaluations &&
               evaluations < options.evaluationBudget,
           "time limit: " + describe(cut) + ", rank 0 made " + std::to_string(evaluations));
    // Keeps the clock out of the replay, which is to be ended by the count alone.
    options.timeLimit = 0;
    orvanta::Search plain(box4, options);
    std::vector<double> values;
    // Replays whole batches until the count is reached. If the spread run had been cut in the
    // middle of a batch, the replay would overshoot and the comparison of the counts would fail.
    while (plain.progress().evaluations < cut.evaluations) {
      const orvanta::Batch& batch = plain.ask();
      values.resize(batch.size());
      // One value per point, in the batch's order. valley gives what slow gives, without the
      // sleep.
      for (std::size_t i = 0; i < batch.size(); ++i) values[i] = valley(batch.point(i));
      plain.tell(values);
    }
    expect(plain.result().point == cut.point && plain.progress().evaluations == cut.evaluations,
           "time limit: not a prefix of the plain run");
  }
}

// ---- faults ----

struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The points of batch `batch` of the run with these options (its first
// population is batch 0).
std::vector<std::vector<double>> pointsOfBatch(const orvanta::Options& options, int batch) {
  // Tells the search the true values of `batch` whole batches, which brings it to the state the
  // real run has at that point, and then asks once more. For batch 5 the loop runs five times and
  // the sixth ask gives the points. It holds for the failing runs because their earlier batches
  // are evaluated normally.
  orvanta::Search search(box4, options);
  for (int b = 0; b < batch; ++b) {
    const orvanta::Batch& asked = search.ask();
    std::vector<double> values;
    for (std::size_t i = 0; i < asked.size(); ++i) values.push_back(valley(asked.point(i)));
    search.tell(values);
  }
  const orvanta::Batch& asked = search.ask();
  std::vector<std::vector<double>> points;
  // Copied, because the batch is a reference obtained from a search that ends with this function.
  for (std::size_t i = 0; i < asked.size(); ++i)
    points.emplace_back(asked.point(i).begin(), asked.point(i).end());
  return points;
}

// One way to fail: which batch, which of its candidates, on how many threads and with what kind of
// exception. The candidates are a function of the batch's size, as that is not known until the
// search has been replayed.
struct FaultCase {
  const char* name;
  int batch;
  // The failing candidates, from the batch's size.
  std::function<std::set<std::size_t>(std::size_t)> failing;
  int threads;
  // When false the objective throws an int, which has no message to pass to the other ranks.
  bool standardException;
};

// For each case the failing points are worked out in advance and the objective throws when it
// meets one. Then each rank sorts what reached it into its own exception or a message from
// elsewhere, and the ranks count the owners together.
void faults() {
  const FaultCase cases[] = {
      {"first candidate (rank 0)", 0, [](std::size_t) { return std::set<std::size_t>{0}; }, 1,
       true},
      {"last candidate (last rank)", 0, [](std::size_t n) { return std::set<std::size_t>{n - 1}; },
       1, true},
      {"two ranks in a later batch", 5,
       [](std::size_t n) {
         return std::set<std::size_t>{1, n - 1};
       },
       1, true},
      {"several on each rank's threads", 7,
       [](std::size_t n) {
         return std::set<std::size_t>{n / 2, n - 2, n - 1};
       },
       2, true},
      {"every candidate", 3,
       [](std::size_t n) {
         std::set<std::size_t> all;
         for (std::size_t i = 0; i < n; ++i) all.insert(i);
         return all;
       },
       2, true},
      {"not a std::exception, last candidate", 2,
       [](std::size_t n) { return std::set<std::size_t>{n - 1}; }, 1, false},
  };
  for (const FaultCase& c : cases) {
    orvanta::Options options = baseOptions();
    const std::vector<std::vector<double>> points = pointsOfBatch(options, c.batch);
    const std::set<std::size_t> failing = c.failing(points.size());
    // Lets a rank check that the exception it gets back is one it really threw, and not one
    // rebuilt from another rank's message.
    std::set<std::string> thrown;  // by this rank's objective
    // A spin lock around thrown: two threads of this rank may fail at the same time, and a
    // std::set does not allow concurrent inserts.
    std::atomic<bool> busy = false;
    const auto objective = [&](std::span<const double> x) {
      for (std::size_t i : failing) {
        // The objective is not told an index, so a candidate is recognised by its exact
        // coordinates. That works because the run asks for the same points, bit for bit, as the
        // replay did.
        if (!std::equal(x.begin(), x.end(), points[i].begin(), points[i].end())) continue;
        const std::string message =
            "fault at candidate " + std::to_string(i) + " of batch " + std::to_string(c.batch);
        while (busy.exchange(true)) {
        }
        thrown.insert(message);
        // Released by hand before either throw; an exception leaving with the lock held would keep
        // the other threads spinning for good.
        busy = false;
        if (!c.standardException) throw 42;
        throw Fault(message);
      }
      return valley(x);
    };
    // A std::set is sorted, so its first element is the failure that comes first in batch order.
    // For candidates 1 and n - 1 of batch 5 that is "fault at candidate 1 of batch 5".
    const std::string expected = c.standardException
                                     ? "fault at candidate " + std::to_string(*failing.begin()) +
                                           " of batch " + std::to_string(c.batch)
                                     : "";
    // The int case is left out, because the handler below takes a Fault and an int would pass it
    // by.
    if (c.standardException) {
      // The plain run fails with the same message: the first in batch order.
      try {
        orvanta::minimize(objective, box4, options);
        expect(false, std::string(c.name) + ": the plain run did not throw");
      } catch (const Fault& error) {
        expect(error.what() == expected,
               std::string(c.name) + ": the plain run threw " + error.what() + ", not " + expected);
      }
      // The plain run has just filled the set on each rank. Left there, those entries would let a
      // rank pass the ownership check with a fault it did not throw in the spread run.
      thrown.clear();
    }
    options.threads = c.threads;
    // Becomes 1 when the exception arrives in the type the objective threw, which marks this rank
    // as the one rethrowing its own.
    int own = 0;
    try {
      orvanta::mpi::minimize(objective, box4, options, MPI_COMM_WORLD);
      expect(false, std::string(c.name) + ": the run did not throw");
    } catch (const Fault& error) {
      // This handler has to stand before the one for std::exception, since Fault derives from it.
      // Fault is a type of its own so that the original can be told from a runtime_error carrying
      // the same text.
      own = 1;
      expect(error.what() == expected,
             std::string(c.name) + ": rethrew " + error.what() + ", not " + expected);
      expect(thrown.count(error.what()) == 1,
             std::string(c.name) + ": rethrew a fault this rank's objective did not throw");
    } catch (int) {
      own = 1;
      expect(!c.standardException, std::string(c.name) + ": an int reached this rank");
    } catch (const std::exception& error) {
      // typeid of a reference gives the type of the object itself, so a class derived from
      // std::runtime_error would not pass.
      expect(typeid(error) == typeid(std::runtime_error),
             std::string(c.name) + ": a rank without the fault threw " + typeid(error).name());
      if (c.standardException)
        expect(error.what() == expected, std::string(c.name) + ": a rank without the fault threw " +
                                             error.what() + ", not " + expected);
      else
        expect(std::string(error.what()).find("not a std::exception") != std::string::npos,
               std::string(c.name) + ": a rank without the fault threw " + error.what());
    }
    // Placed after the handlers, so each rank takes part in the sum however its run ended.
    const int owners = sumOverRanks(own);
    expect(owners == 1, std::string(c.name) + ": " + std::to_string(owners) +
                            " ranks rethrew their own exception, not one");
    // Candidate 0 belongs to rank 0, so when it fails that rank must be the owner and no other.
    // "every candidate" comes through here as well.
    if (*failing.begin() == 0)
      expect((rank == 0) == (own == 1), std::string(c.name) + ": not rank 0's own exception");
    // True when the last candidate is the only one to fail. With 1 and n - 1 the first failure is
    // candidate 1, and the last rank is not expected to own it.
    if (*failing.begin() == points.size() - 1)
      expect((rank == size - 1) == (own == 1),
             std::string(c.name) + ": not the last rank's own exception");
    expectHealthyRun(c.name);
  }

  // Rank 0's observer throws: rank 0 gets its exception, the others its message.
  {
    orvanta::Options options = baseOptions();
    if (rank == 0)
      options.observer = [](const orvanta::Progress& p) {
        // Thrown between batches and not by an objective, so the other ranks can have no exception
        // of their own to rethrow.
        if (p.generation == 4) throw Fault("the observer gives up at generation 4");
        return orvanta::Next::proceed;
      };
    try {
      orvanta::mpi::minimize(valley, box4, options, MPI_COMM_WORLD);
      expect(false, "a throwing observer: the run did not throw");
    } catch (const Fault& error) {
      expect(rank == 0, "a throwing observer: its exception reached another rank");
    } catch (const std::exception& error) {
      // Rank 0 arriving here would mean that its exception had lost its type on the way.
      expect(rank != 0 && typeid(error) == typeid(std::runtime_error) &&
                 std::string(error.what()) == "the observer gives up at generation 4",
             std::string("a throwing observer: rank threw ") + error.what());
    }
    expectHealthyRun("a throwing observer");
  }

  // Rank 0's checkpoint cannot be opened: the plain run's message on every rank.
  {
    orvanta::Options options = baseOptions();
    options.checkpoint = "/nonexistent-orvanta-directory/run.state";
    // Taken from the plain run instead of being written out, so the check stays right if the
    // wording of the message changes.
    std::string plainMessage;
    try {
      orvanta::minimize(valley, box4, options);
    } catch (const std::runtime_error& error) {
      plainMessage = error.what();
    }
    expect(!plainMessage.empty(), "an unusable checkpoint: the plain run did not throw");
    // The other ranks now have no path that could fail, so the message they throw must have come
    // from rank 0.
    if (rank != 0) options.checkpoint.clear();
    try {
      orvanta::mpi::minimize(valley, box4, options, MPI_COMM_WORLD);
      expect(false, "an unusable checkpoint: the run did not throw");
    } catch (const std::runtime_error& error) {
      expect(error.what() == plainMessage,
             std::string("an unusable checkpoint: threw ") + error.what());
    }
    expectHealthyRun("an unusable checkpoint");
  }

  // Rank 0's saves start to fail halfway (its directory is removed), with no
  // observer: the failure ends every rank at the next batch.
  {
    // mkdtemp replaces the six X in the string itself. Rank 0 alone does that and uses the path;
    // on the other ranks it stays a pattern.
    std::string directory = (std::filesystem::temp_directory_path() / "orvanta-XXXXXX").string();
    if (rank == 0) expect(mkdtemp(directory.data()) != nullptr, "mkdtemp failed");
    orvanta::Options options = baseOptions();
    options.checkpointInterval = 0;
    if (rank == 0) options.checkpoint = directory + "/run.state";
    int calls = 0;
    const auto objective = [&](std::span<const double> x) {
      // Counts on rank 0 only. An even share of 2000 evaluations is 500 on 4 ranks, so at call 300
      // batches are still to come, and a run that carried on to its end would pass the 400 checked
      // below.
      if (rank == 0 && ++calls == 300) std::filesystem::remove_all(directory);
      return valley(x);
    };
    // Stays empty when nothing is thrown, and rank 0's search for the message then fails.
    std::string what;
    try {
      orvanta::mpi::minimize(objective, box4, options, MPI_COMM_WORLD);
    } catch (const std::runtime_error& error) {
      what = error.what();
    }
    if (rank == 0)
      expect(what.find("cannot save to " + directory + "/run.state.saving") != std::string::npos,
             "failing saves: rank 0 threw \"" + what + "\"");
    // onRankZero is collective and therefore called on every rank; rank 0 simply compares its text
    // with itself.
    expect(what == onRankZero(what), "failing saves: threw \"" + what + "\", not rank 0's message");
    // The save after the next batch failed, not the one at the end.
    if (rank == 0)
      expect(calls < 400, "failing saves: rank 0 went on to call " + std::to_string(calls));
    expectHealthyRun("failing saves");
  }
}

// ---- mismatch ----

struct MismatchCase {
  const char* name;
  int changedRank;  // -1: the last rank; -2: every rank
  // Edits the changed rank's own copies of the options, the box and the sense.
  std::function<void(orvanta::Options&, BoxVector&, orvanta::Sense&)> change;
  // What every rank throws; the changed rank's own refusal when refusedHere.
  std::string message;
  // True where the changed rank's arguments are bad in themselves and not merely different. That
  // rank then throws the plain refusal, and the others throw the message naming the rank.
  bool refusedHere;
};

void mismatch() {
  // Needs at least two ranks, which main sees to: with one, the last rank would be rank 0 and
  // would be compared with itself.
  const int last = size - 1;
  const std::string lastRank = "orvanta::mpi: rank " + std::to_string(last);
  const MismatchCase cases[] = {
      {"seed", -1, [](orvanta::Options& o, BoxVector&, orvanta::Sense&) { o.seed = 8; },
       lastRank + " was called with another seed (8, not 7) than rank 0", false},
      {"budget", -1,
       [](orvanta::Options& o, BoxVector&, orvanta::Sense&) { o.evaluationBudget = 2001; },
       lastRank + " was called with another evaluationBudget (2001, not 2000) than rank 0", false},
      {"strategy", -1,
       [](orvanta::Options& o, BoxVector&, orvanta::Sense&) {
         // The expected text says "not shaped", so it depends on shaped being the default that
         // baseOptions() leaves in place.
         o.strategy = orvanta::Strategy::classic;
       },
       lastRank + " was called with another strategy (classic, not shaped) than rank 0", false},
      {"sense", -1,
       [](orvanta::Options&, BoxVector&, orvanta::Sense& s) { s = orvanta::Sense::maximize; },
       lastRank + " was called with another sense (maximize, not minimize) than rank 0", false},
      {"box bound", -1, [](orvanta::Options&, BoxVector& b, orvanta::Sense&) { b[2].second = 5; },
       lastRank + " was called with another box component 2 (-3, 5, not -3, 4) than rank 0", false},
      {"box dimension", -1, [](orvanta::Options&, BoxVector& b, orvanta::Sense&) { b.pop_back(); },
       lastRank + " was called with another box dimension (3, not 4) than rank 0", false},
      {"refused on the last rank", -1,
       [](orvanta::Options& o, BoxVector&, orvanta::Sense&) { o.scoutCount = 0; },
       lastRank + "'s arguments are refused: orvanta: options.scoutCount must be at least 1, got 0",
       true},
      {"refused on rank 0", 0,
       [](orvanta::Options& o, BoxVector&, orvanta::Sense&) { o.evaluationBudget = 0; },
       "orvanta::mpi: rank 0's arguments are refused: orvanta: options.evaluationBudget must be at "
       "least 1, got 0",
       true},
      {"refused on every rank", -2,
       [](orvanta::Options& o, BoxVector&, orvanta::Sense&) { o.threads = 0; },
       "orvanta::mpi: rank 0's arguments are refused: orvanta: options.threads must be at least 1, "
       "got 0",
       true},
  };
  for (const MismatchCase& c : cases) {
    // -2 is kept as it is and equals no rank; the first half of the next line deals with it.
    const int changed = c.changedRank == -1 ? last : c.changedRank;
    const bool here = c.changedRank == -2 || rank == changed;
    orvanta::Options options = baseOptions();
    BoxVector box = box4;
    orvanta::Sense sense = orvanta::Sense::minimize;
    if (here) c.change(options, box, sense);
    std::string plainRefusal;  // what orvanta::minimize says of these arguments
    try {
      // Building a search checks the arguments without evaluating anything. On ranks with
      // acceptable arguments, such as the seed 8, the text stays empty.
      orvanta::Search(box, options, sense);
    } catch (const std::invalid_argument& error) {
      plainRefusal = error.what();
    }
    try {
      // In the "sense" case the last rank calls maximize while the others call minimize, so both
      // entry points have to meet in the same comparison of arguments.
      if (sense == orvanta::Sense::maximize)
        orvanta::mpi::maximize(valley, box, options, MPI_COMM_WORLD);
      else
        orvanta::mpi::minimize(valley, box, options, MPI_COMM_WORLD);
      expect(false, std::string(c.name) + ": the run did not throw");
    } catch (const std::invalid_argument& error) {
      // With scoutCount = 0 on the last of 4 ranks, rank 3 expects "orvanta: options.scoutCount
      // must be at least 1, got 0", and ranks 0 to 2 expect the same text behind "orvanta::mpi:
      // rank 3's arguments are refused: ". When every rank is refused, each expects its own plain
      // refusal.
      const std::string wanted = here && c.refusedHere ? plainRefusal : c.message;
      expect(error.what() == wanted,
             std::string(c.name) + ": threw \"" + error.what() + "\", not \"" + wanted + "\"");
    }
    expectHealthyRun(c.name);
  }

  // Options that do not decide the result may differ: threads, and the
  // observer and checkpoint fields of ranks other than 0.
  orvanta::Options options = baseOptions();
  options.threads = 1 + rank % 2;
  // Both settings would show if they were used: the path lies in a missing directory, and the
  // observer would stop the run at its first call.
  if (rank != 0) {
    options.checkpoint = "/nonexistent-orvanta-directory/rank.state";
    options.observer = [](const orvanta::Progress&) { return orvanta::Next::stop; };
  }
  // The reference run takes untouched base options, not this rank's altered ones.
  expect(same(orvanta::mpi::minimize(valley, box4, options, MPI_COMM_WORLD),
              orvanta::minimize(valley, box4, baseOptions())),
         "ranks differing in threads, observer and checkpoint: not the plain result");
}

// ---- checkpoint, across three invocations on different rank counts ----

orvanta::Options checkpointOptions(const std::string& directory) {
  orvanta::Options options = baseOptions();
  // Larger than the base budget, to leave work for the resumed run after the stop at generation
  // 40.
  options.evaluationBudget = 6000;
  // No waiting between saves; the stop phase relies on it to find a file by generation 20.
  options.checkpointInterval = 0;
  // Other ranks name files of their own, which must never appear.
  options.checkpoint =
      directory + (rank == 0 ? "/run.state" : "/rank-" + std::to_string(rank) + ".state");
  return options;
}

// The phases are separate invocations on one directory and must run in the order stop, resume,
// finished: the first needs the file to be absent, the second continues from it to the end of the
// budget, and the third finds a completed run. The last two share a branch and differ in one check
// near the end.
void checkpoint(const std::string& phase, const std::string& directory) {
  orvanta::Options options = checkpointOptions(directory);
  const std::string path = directory + "/run.state";
  std::atomic<int> calls = 0;
  const auto counted = [&](std::span<const double> x) {
    ++calls;
    return valley(x);
  };
  // Without a checkpoint, so the plain run starts from nothing in each phase and leaves the file
  // alone.
  orvanta::Options plainOptions = baseOptions();
  plainOptions.evaluationBudget = options.evaluationBudget;
  // Stays 0 in the stop phase, where all evaluations are new.
  std::int64_t savedEvaluations = 0;
  if (phase == "checkpoint-stop") {
    expect(!std::filesystem::exists(path), "the checkpoint exists before the first run");
    // Used by the plain and the spread run alike, so both end at generation 40.
    const auto stopAt40 = [](const orvanta::Progress& p) {
      return p.generation == 40 ? orvanta::Next::stop : orvanta::Next::proceed;
    };
    // The run saves as it goes, not only when it stops.
    options.observer = [&](const orvanta::Progress& p) {
      if (p.generation == 20)
        expect(std::filesystem::exists(path), phase + ": nothing saved by generation 20");
      return stopAt40(p);
    };
    plainOptions.observer = stopAt40;
  } else {
    std::ifstream in(path, std::ios::binary);
    // Read before the run, which will write over the file.
    savedEvaluations = orvanta::Search::load(in).progress().evaluations;
  }
  options.threads = 1 + rank % 2;
  const orvanta::Result plain = orvanta::minimize(valley, box4, plainOptions);
  const orvanta::Result spread = orvanta::mpi::minimize(counted, box4, options, MPI_COMM_WORLD);
  expect(same(spread, plain),
         phase + ": " + describe(spread) + " where the plain run has " + describe(plain));
  // What was saved is never evaluated again.
  const int total = sumOverRanks(calls);
  // If 1500 evaluations were saved and the run ends at 6000, the ranks together must have made
  // 4500 calls.
  expect(total == spread.evaluations - savedEvaluations,
         phase + ": " + std::to_string(total) + " calls after " + std::to_string(savedEvaluations) +
             " saved evaluations, for " + std::to_string(spread.evaluations));
  // The check above would also hold for a run that still had work left; this one demands that
  // there was none.
  if (phase == "checkpoint-finished") expect(total == 0, phase + ": the objective was called");
  MPI_Barrier(MPI_COMM_WORLD);  // every rank's run is over before the files are looked at
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 tests for a prefix. The file itself and names such as run.state.saving
    // pass, while a rank-1.state fails.
    expect(name.rfind("run.state", 0) == 0, phase + ": a rank wrote " + name);
  }
  // Loads the file again after the run, to show that the last save holds the final state and not
  // that of an earlier batch.
  std::ifstream in(path, std::ios::binary);
  expect(orvanta::Search::load(in).progress().evaluations == spread.evaluations,
         phase + ": the checkpoint does not hold the run's end");
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // Funneled means that only the thread making this call may call MPI. Objectives on other threads
  // must therefore stay away from it, as the ones here do.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const std::string group = argc >= 2 ? argv[1] : "";
  if (group == "identity") {
    identity();
  } else if (group == "faults") {
    faults();
  } else if (group == "mismatch" && size >= 2) {
    mismatch();
  } else if (group.rfind("checkpoint-", 0) == 0 && argc == 3) {
    checkpoint(group, argv[2]);
  } else {
    if (rank == 0)
      std::fprintf(stderr,
                   "usage: orvanta_mpi_tests identity | faults | mismatch (on 2 ranks or more) | "
                   "checkpoint-stop DIR | checkpoint-resume DIR | checkpoint-finished DIR\n");
    // All ranks see the same arguments and size, so they come here together and each can finalize.
    // Status 2 keeps wrong usage apart from the 1 of failed checks.
    MPI_Finalize();
    return 2;
  }
  // Summed before finalizing, since no MPI call is allowed afterwards, and needed on each rank
  // because the exit status follows from it.
  const int failed = sumOverRanks(failures);
  if (rank == 0)
    std::printf(
        "%s on %d ranks: %s\n", group.c_str(), size,
        failed == 0 ? "every check held" : (std::to_string(failed) + " checks failed").c_str());
  MPI_Finalize();
  return failed == 0 ? 0 : 1;
}
