// Search quality against pagmo2's bee_colony at equal evaluation budgets.
//
//   peer_bench [tables] [--dimensions 10,5,20] [--seeds 25] [--budget 100000]
//       for every test function and dimension: median, best and worst final
//       value over the seeds, runs within the function's tolerance, and each
//       side's objective calls (lowest-highest over the seeds)
//   peer_bench convergence FUNCTION [--dimensions 10] [--seeds 25] [--budget 100000]
//       the median over the seeds of the best value so far, every 1000 calls
//
// The default orvanta::minimize (only seed and budget set) against
// bee_colony with populations of 20 and 50 and its default limit. bee_colony's
// generations are the most whose calls, initial population included and
// counted with get_fevals(), stay within the budget; every run checks it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer.hpp"
#include "test_functions.hpp"

namespace {

// Turns the command line into one Settings and then makes either a summary table or a convergence
// listing from it. Both modes take each entry of sides() through runSide, which spreads the seeds
// over threads with overSeeds and returns one Outcome per seed. The tables mode prints a row as
// soon as a side is done, while the convergence mode holds every side's medians until the end,
// since each printed line needs them all. Bad arguments and exceptions thrown by a run both end in
// fail.
struct Settings {
  std::string mode = "tables";
  std::string function;
  std::vector<int> dimensions = {10};
  int seeds = 25;
  std::int64_t budget = 100000;
};

// Writes to stderr, so that a table redirected from stdout stays free of messages, and exits with
// status 2. It never returns, so callers need no code after it.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "peer_bench: %s\n", message.c_str());
  std::exit(2);
}

// Accepts text only if stoll consumes all of it: "12abc" stops at used = 2 of 5 characters and is
// refused.
long long positive(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // After a throw value is still 0, so the second test also refuses empty text, where used and the
  // size are both 0.
  if (used != text.size() || value < 1) fail(name + " must be a positive whole number: " + text);
  return value;
}

Settings parse(int argc, char** argv) {
  Settings settings;
  int i = 1;
  // The mode may be left out: a first argument starting with '-' is kept for the option loop, and
  // the mode stays "tables".
  if (i < argc && argv[i][0] != '-') settings.mode = argv[i++];
  if (settings.mode == "convergence") {
    if (i >= argc) fail("convergence needs a function name");
    settings.function = argv[i++];
  } else if (settings.mode != "tables") {
    fail("unknown mode: " + settings.mode + " (tables or convergence)");
  }
  // Options come in flag and value pairs, hence the step of two.
  for (; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) fail(flag + " needs a value");
    const std::string value = argv[i + 1];
    if (flag == "--seeds") {
      settings.seeds = static_cast<int>(positive(flag, value));
    } else if (flag == "--budget") {
      settings.budget = positive(flag, value);
    } else if (flag == "--dimensions") {
      // The given list replaces the default instead of adding to it. An empty item, as in "10,,5",
      // is refused by positive.
      settings.dimensions.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');)
        settings.dimensions.push_back(static_cast<int>(positive(flag, item)));
    } else {
      fail("unknown option: " + flag);
    }
  }
  return settings;
}

// Builds a fresh vector: auto copies the list that peerFunctions returns by reference, so the
// appends leave that shared static list unchanged.
std::vector<bench::TestFunction> allFunctions() {
  auto functions = bench::peerFunctions();
  for (const auto& function : bench::moreFunctions()) functions.push_back(function);
  return functions;
}

// Runs job(seed) for every seed on all cores; the results are in seed order.
std::vector<bench::Outcome> overSeeds(int seeds,
                                      const std::function<bench::Outcome(unsigned)>& job) {
  std::vector<bench::Outcome> outcomes(seeds);
  std::vector<std::exception_ptr> errors(seeds);
  // hardware_concurrency may return 0 when the count is unknown; the outer max then still gives
  // one worker.
  const int workers =
      std::max(1, std::min(seeds, static_cast<int>(std::thread::hardware_concurrency())));
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      // Worker w takes every workers-th seed: with 25 seeds and 8 workers, worker 0 runs 0, 8, 16
      // and 24. No two threads share a seed, so each slot of outcomes and errors has one writer
      // and needs no lock. The job itself is called from several threads at once.
      for (int s = w; s < seeds; s += workers) try {
          outcomes[s] = job(static_cast<unsigned>(s));
        } catch (...) {
          // An exception leaving a thread's function would terminate the process, so it is stored
          // here and the worker goes on with its next seed.
          errors[s] = std::current_exception();
        }
    });
  for (auto& thread : threads) thread.join();
  // Only after all threads are joined is it sound to read the slots; the failure of the lowest
  // seed is the one rethrown.
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
  return outcomes;
}

struct Side {
  std::string name;
  int population;  // 0 for ours
};

const std::vector<Side>& sides() {
  static const std::vector<Side> all = {
      {"orvanta minimize", 0}, {"pagmo bee_colony 20", 20}, {"pagmo bee_colony 50", 50}};
  return all;
}

// Population 0 selects orvanta. For pagmo the generation count is worked out once, before the
// seeds start, because it depends on the function, dimension and population but not on the seed.
std::vector<bench::Outcome> runSide(const Side& side, const bench::TestFunction& function,
                                    int dimension, const Settings& settings,
                                    std::int64_t traceInterval) {
  if (side.population == 0)
    return overSeeds(settings.seeds, [&](unsigned seed) {
      return bench::runOrvanta(function, dimension, seed, settings.budget, traceInterval);
    });
  const unsigned generations =
      bench::pagmoGenerationsFor(function, dimension, side.population, settings.budget);
  return overSeeds(settings.seeds, [&](unsigned seed) {
    return bench::runPagmo(function, dimension, side.population, generations, seed, settings.budget,
                           traceInterval);
  });
}

std::string range(std::int64_t low, std::int64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// Needs at least one outcome, which holds because parse refuses a seed count below 1.
void printRow(const Side& side, const bench::TestFunction& function, int dimension,
              const std::vector<bench::Outcome>& outcomes) {
  std::vector<double> finals;
  int solved = 0;
  std::int64_t lowCalls = outcomes.front().evaluations, highCalls = lowCalls;
  std::int64_t lowOwn = outcomes.front().peerEvaluations, highOwn = lowOwn;
  for (const auto& outcome : outcomes) {
    finals.push_back(outcome.best);
    solved += outcome.best <= function.tolerance;
    lowCalls = std::min(lowCalls, outcome.evaluations);
    highCalls = std::max(highCalls, outcome.evaluations);
    lowOwn = std::min(lowOwn, outcome.peerEvaluations);
    highOwn = std::max(highOwn, outcome.peerEvaluations);
  }
  std::sort(finals.begin(), finals.end());
  const std::size_t n = finals.size();
  // With 25 runs this is finals[12]; with 4 it is the mean of finals[1] and finals[2].
  const double median = n % 2 ? finals[n / 2] : (finals[n / 2 - 1] + finals[n / 2]) / 2;
  std::printf("| %s | %d | %s | %s | %s | %.3g | %.3g | %.3g | %d/%zu |\n", function.name.c_str(),
              dimension, side.name.c_str(), range(lowCalls, highCalls).c_str(),
              range(lowOwn, highOwn).c_str(), median, finals.front(), finals.back(), solved, n);
  // Shows each row at once even when stdout is a pipe or file, as the next may take long.
  std::fflush(stdout);
}

void tables(const Settings& settings) {
  std::printf(
      "%d seeds, %lld evaluations each. Counted: calls of the objective; reported: "
      "orvanta's result.evaluations, pagmo's get_fevals().\n\n",
      settings.seeds, static_cast<long long>(settings.budget));
  std::printf(
      "| function | dim | optimiser | calls counted | calls reported | median | best | "
      "worst | solved |\n|---|---|---|---|---|---|---|---|---|\n");
  for (int dimension : settings.dimensions)
    for (const auto& function : allFunctions())
      for (const auto& side : sides())
        printRow(side, function, dimension, runSide(side, function, dimension, settings, 0));
}

void convergence(const Settings& settings) {
  // Kept in a named local because found points into it until the header is printed.
  const auto functions = allFunctions();
  const auto found = std::find_if(functions.begin(), functions.end(),
                                  [&](const auto& f) { return f.name == settings.function; });
  if (found == functions.end()) fail("unknown function: " + settings.function);
  constexpr std::int64_t interval = 1000;
  // Only the first dimension listed is used in this mode.
  const int dimension = settings.dimensions.front();
  std::vector<std::vector<double>> medians;
  for (const auto& side : sides()) {
    const auto outcomes = runSide(side, *found, dimension, settings, interval);
    std::vector<double> column;
    // Point 0 is the best value after 1000 calls. The column ends at the first point that some
    // run's trace lacks, so every median covers all seeds; a run of 99,960 calls has 99 points.
    for (std::size_t point = 0;; ++point) {
      std::vector<double> values;
      for (const auto& outcome : outcomes)
        if (point < outcome.trace.size()) values.push_back(outcome.trace[point]);
      if (values.size() < outcomes.size()) break;
      std::sort(values.begin(), values.end());
      column.push_back(values[values.size() / 2]);
    }
    medians.push_back(column);
  }
  std::printf("# %s, %d dimensions, median over %d seeds of the best value so far\nevaluations",
              found->name.c_str(), dimension, settings.seeds);
  for (const auto& side : sides()) std::printf("\t\"%s\"", side.name.c_str());
  std::printf("\n");
  std::size_t rows = 0;
  for (const auto& column : medians) rows = std::max(rows, column.size());
  // Columns can differ in length, as a pagmo run may stop short of the budget; NaN fills the gap
  // and keeps the later columns in place.
  for (std::size_t row = 0; row < rows; ++row) {
    std::printf("%lld", static_cast<long long>((row + 1) * interval));
    for (const auto& column : medians)
      if (row < column.size())
        std::printf("\t%.6g", column[row]);
      else
        std::printf("\tNaN");
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parse(argc, argv);
  try {
    if (settings.mode == "tables")
      tables(settings);
    else
      convergence(settings);
  } catch (const std::exception& error) {
    fail(error.what());
  }
}
