// The default orvanta::minimize, or one with some options changed, over every
// test function at several dimensions: for choosing defaults over the whole
// set rather than per function.
//
//   option_sweep [--dimensions 5,10,20] [--seeds 25] [--first-seed 0]
//                [--budget 100000] [--scouts N] [--foragers N]
//                [--random-scouts N] [--patch FRACTION] [--abandon-after N]
//
// Prints, per dimension and function, the median final value over the seeds
// and in brackets the runs within the function's tolerance, then the total of
// such runs. Runs are spread over all cores; the figures do not depend on it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <orvanta/orvanta.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_functions.hpp"

namespace {

// Flag and value pairs are parsed into one Sweep, which main expands into a flat list of runs, one
// per dimension, function and seed. Worker threads claim runs through a shared atomic index and
// write each result into its own slot, so the order in which they finish changes nothing. Only
// after all threads are joined are errors reported and the table built from the list. Bad
// arguments and failed runs both end the process through fail, with status 2.
struct Sweep {
  std::vector<int> dimensions = {5, 10, 20};
  int seeds = 25;
  std::uint64_t firstSeed = 0;
  orvanta::Options options;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "option_sweep: %s\n", message.c_str());
  std::exit(2);
}

// The whole text must be consumed, so "12x" fails because stod stops after 2 of its 3 characters.
// The test is written as !(value >= least) so that NaN, for which every comparison is false, is
// refused too.
double number(const std::string& flag, const std::string& text, double least) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(value >= least)) {
    std::ostringstream message;
    message << flag << " must be a number of at least " << least << ": " << text;
    fail(message.str());
  }
  return value;
}

// Goes through number, so exponent forms work: "1e2" gives 100, while "2.5" fails because it
// differs from its truncation 2.
int count(const std::string& flag, const std::string& text, int least) {
  const double value = number(flag, text, least);
  if (value != static_cast<int>(value)) fail(flag + " must be a whole number: " + text);
  return static_cast<int>(value);
}

Sweep parse(int argc, char** argv) {
  Sweep sweep;
  // Arguments are taken in pairs, the flag at i and its value at i + 1, hence the step of 2.
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) fail(flag + " needs a value");
    const std::string value = argv[i + 1];
    auto& options = sweep.options;
    if (flag == "--dimensions") {
      // The list given replaces the default dimensions rather than adding to them.
      sweep.dimensions.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');)
        sweep.dimensions.push_back(count(flag, item, 1));
      if (sweep.dimensions.empty()) fail("--dimensions needs at least one dimension");
    } else if (flag == "--seeds") {
      sweep.seeds = count(flag, value, 1);
    } else if (flag == "--first-seed") {
      sweep.firstSeed = static_cast<std::uint64_t>(count(flag, value, 0));
    } else if (flag == "--budget") {
      // Read with number rather than count, so a fraction is accepted and truncated: 1500.7
      // becomes 1500.
      options.evaluationBudget = static_cast<std::int64_t>(number(flag, value, 1));
    } else if (flag == "--scouts") {
      options.scoutCount = count(flag, value, 1);
    } else if (flag == "--foragers") {
      options.foragerCount = count(flag, value, 1);
    } else if (flag == "--random-scouts") {
      options.randomScoutCount = count(flag, value, 0);
    } else if (flag == "--patch") {
      options.initialPatchSize = number(flag, value, 0);
    } else if (flag == "--abandon-after") {
      options.abandonAfter = count(flag, value, 1);
    } else {
      fail("unknown option: " + flag);
    }
  }
  return sweep;
}

}  // namespace

int main(int argc, char** argv) {
  const Sweep sweep = parse(argc, argv);
  auto functions = bench::peerFunctions();
  for (const auto& function : bench::moreFunctions()) functions.push_back(function);

  struct Run {
    int dimension;
    std::size_t function;
    std::uint64_t seed;
    double value;
  };
  std::vector<Run> runs;
  for (int dimension : sweep.dimensions)
    for (std::size_t f = 0; f < functions.size(); ++f)
      for (int s = 0; s < sweep.seeds; ++s) runs.push_back({dimension, f, sweep.firstSeed + s, 0});

  // Each fetch and increment hands an index to exactly one worker, which is why the slots of runs
  // and errors need no lock. Neither vector may be resized while the workers are running.
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> errors(runs.size());
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when the count is unknown; one worker is started even then.
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < runs.size();) try {
          Run& run = runs[i];
          const auto& function = functions[run.function];
          const std::vector<std::pair<double, double>> box(run.dimension,
                                                           {function.lower, function.upper});
          // A copy for each run, since the seed differs per run and sweep is shared by all
          // threads.
          orvanta::Options options = sweep.options;
          options.seed = run.seed;
          run.value = orvanta::minimize(function.objective, box, options).value;
        } catch (...) {
          // An exception leaving a thread's function would terminate the process, so it is kept
          // for the main thread and the worker goes on to the next run.
          errors[i] = std::current_exception();
        }
    });
  for (auto& worker : workers) worker.join();
  // Scanned in run order, so the failure reported first does not depend on thread timing.
  for (const auto& error : errors) try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      fail(e.what());
    }

  std::printf("%-4s", "dim");
  for (const auto& function : functions) std::printf(" %16s", function.name.c_str());
  std::printf("\n");
  int solved = 0;
  for (int dimension : sweep.dimensions) {
    std::printf("%-4d", dimension);
    for (std::size_t f = 0; f < functions.size(); ++f) {
      std::vector<double> values;
      int within = 0;
      for (const Run& run : runs)
        if (run.dimension == dimension && run.function == f) {
          values.push_back(run.value);
          within += run.value <= functions[f].tolerance;
        }
      std::sort(values.begin(), values.end());
      const std::size_t n = values.size();
      // With 25 seeds this is values[12]; with 4 it is the mean of values[1] and values[2]. There
      // is at least one value, because seeds is at least 1.
      const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
      std::printf(" %11.2g (%2d)", median, within);
      solved += within;
    }
    std::printf("\n");
  }
  std::printf("within tolerance: %d of %zu runs\n", solved, runs.size());
}
