// population_bench: what options.populationSize costs and gains on the BBOB
// problems. Each run of the default strategy asks and tells its batches
// itself, so that it records, for each of the 51 targets, both the call and
// the batch at which the best error first reached it. A batch's calls run
// at once on as many workers as it has candidates, so batches count the
// wall time of a run whose objective costs far more than the engine's own
// work; calls count what it costs.
//
//   population_bench [--dimensions 10,20] [--populations 0,16,32,64]
//                    [--instances 5] [--functions 1-24] [--jobs 6] [--seed 1]
//
// Every run has 10^4 D calls (a run that ends sooner starts again with a new
// seed, as bbob_bench's do); the columns at 10^3 D read the same runs'
// first 10^3 D calls. The ratios are medians over the targets that both
// runs of a problem reached, against the first population listed. Prints
// one table per dimension.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <orvanta/search.hpp>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbob_draws.hpp"
#include "bbob_functions.hpp"
#include "bbob_record.hpp"

namespace {

constexpr double boxBound = 5;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  return bbob::Generator(a * 0x9e3779b97f4a7c15ULL ^ b).next();
}

// The call and the batch at which each target was first reached (0: never).
struct Hits {
  std::array<std::int64_t, bbob::targetCount> call{}, batch{};
  int defaultPopulation = 0;  // the first batch of foragers' size, for populationSize 0
};

Hits run(int function, int instance, int dimension, int population, std::uint64_t baseSeed) {
  const bbob::Problem problem = bbob::make(function, dimension, instance);
  const std::uint64_t seed = mix(mix(baseSeed, function), mix(instance, dimension)) >> 32;
  const std::int64_t budget = 10000LL * dimension;
  const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(dimension),
                                                   {-boxBound, boxBound});
  Hits hits;
  std::int64_t calls = 0, batches = 0;
  double best = std::numeric_limits<double>::infinity();
  int reached = 0;
  std::vector<double> values;
  for (std::uint64_t attempt = 0; calls < budget; ++attempt) {
    orvanta::Options options;
    options.seed = attempt == 0 ? seed : mix(seed, attempt);
    options.evaluationBudget = budget - calls;
    options.populationSize = population;
    orvanta::Search search(box, options, orvanta::Sense::minimize);
    while (!search.done()) {
      const orvanta::Batch& batch = search.ask();
      ++batches;
      values.resize(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        values[i] = problem(batch.point(i));
        ++calls;
        if (values[i] < best) {
          best = values[i];
          for (; reached < bbob::targetCount && best <= bbob::targets()[reached]; ++reached) {
            hits.call[reached] = calls;
            hits.batch[reached] = batches;
          }
        }
      }
      // The default's batches after the first population are its foragers.
      if (batches == 2 && hits.defaultPopulation == 0)
        hits.defaultPopulation = static_cast<int>(batch.size());
      search.tell(values);
    }
  }
  return hits;
}

std::vector<int> parseList(const std::string& text) {
  std::vector<int> values;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) {
    const auto dash = part.find('-', 1);
    const int first = std::atoi(part.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(part.substr(dash + 1).c_str());
    for (int value = first; value <= last; ++value) values.push_back(value);
  }
  return values;
}

// BBOB's five groups of functions (f1-5, f6-9, f10-14, f15-19, f20-24), for
// the per-group columns.
int groupOf(int function) {
  return function <= 5 ? 0 : function <= 9 ? 1 : function <= 14 ? 2 : function <= 19 ? 3 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> dimensions{10, 20}, populations{0, 16, 32, 64}, functions = parseList("1-24");
  int instances = 5, jobs = 6;
  std::uint64_t baseSeed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--dimensions")
      dimensions = parseList(value);
    else if (flag == "--populations")
      populations = parseList(value);
    else if (flag == "--instances")
      instances = std::atoi(value.c_str());
    else if (flag == "--functions")
      functions = parseList(value);
    else if (flag == "--jobs")
      jobs = std::max(1, std::atoi(value.c_str()));
    else if (flag == "--seed")
      baseSeed = std::strtoull(value.c_str(), nullptr, 10);
    else {
      std::fprintf(stderr, "population_bench: unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "population_bench: a flag without its value\n");
    return 2;
  }

  for (int dimension : dimensions) {
    // Every (population, function, instance) of this dimension, on `jobs` threads.
    struct Job {
      int population, function, instance;
      Hits hits;
    };
    std::vector<Job> work;
    for (int population : populations)
      for (int function : functions)
        for (int instance = 1; instance <= instances; ++instance)
          work.push_back({population, function, instance, {}});
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
      threads.emplace_back([&] {
        for (std::size_t j; (j = next++) < work.size();)
          work[j].hits =
              run(work[j].function, work[j].instance, dimension, work[j].population, baseSeed);
      });
    for (std::thread& thread : threads) thread.join();

    const std::int64_t calls3 = 1000LL * dimension, calls4 = 10000LL * dimension;
    const std::int64_t batches1 = 20LL * dimension, batches2 = 100LL * dimension;
    const double triples = static_cast<double>(functions.size()) * instances * bbob::targetCount;
    std::printf(
        "\nD = %d: %zu functions x %d instances x %d targets; 10^4 D = %lld calls a run\n\n",
        dimension, functions.size(), instances, bbob::targetCount, static_cast<long long>(calls4));
    std::printf(
        "| population | fraction of targets reached: by 10^3 D calls | by 10^4 D calls | "
        "within %lld batches | within %lld batches | calls to a target, against the first "
        "| batches to it, against the first | 10^4 D calls: multimodal f15-19 | "
        "weak structure f20-24 |\n|---|---|---|---|---|---|---|---|---|\n",
        static_cast<long long>(batches1), static_cast<long long>(batches2));
    const std::size_t perPopulation = functions.size() * static_cast<std::size_t>(instances);
    for (std::size_t p = 0; p < populations.size(); ++p) {
      int by3 = 0, by4 = 0, within1 = 0, within2 = 0;
      std::array<int, 5> group{}, groupTotal{};
      std::vector<double> callRatios, batchRatios;
      int lambda = 0;
      for (std::size_t r = 0; r < perPopulation; ++r) {
        const Job& job = work[p * perPopulation + r];
        const Job& reference = work[r];  // the first population's run of this problem
        lambda = std::max(lambda, job.hits.defaultPopulation);
        const int g = groupOf(job.function);
        groupTotal[g] += bbob::targetCount;
        for (int k = 0; k < bbob::targetCount; ++k) {
          const std::int64_t call = job.hits.call[k], batch = job.hits.batch[k];
          if (call == 0) continue;
          by3 += call <= calls3;
          ++by4;
          ++group[g];
          within1 += batch <= batches1;
          within2 += batch <= batches2;
          if (reference.hits.call[k] > 0) {
            callRatios.push_back(static_cast<double>(call) / reference.hits.call[k]);
            batchRatios.push_back(static_cast<double>(batch) / reference.hits.batch[k]);
          }
        }
      }
      const auto median = [](std::vector<double>& v) {
        if (v.empty()) return std::nan("");
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
      };
      char name[32];
      if (populations[p] == 0)
        std::snprintf(name, sizeof name, "0 (%d)", lambda);
      else
        std::snprintf(name, sizeof name, "%d", populations[p]);
      std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f | %.3f |\n", name,
                  by3 / triples, by4 / triples, within1 / triples, within2 / triples,
                  median(callRatios), median(batchRatios),
                  groupTotal[3] ? static_cast<double>(group[3]) / groupTotal[3] : std::nan(""),
                  groupTotal[4] ? static_cast<double>(group[4]) / groupTotal[4] : std::nan(""));
    }
  }
  return 0;
}
