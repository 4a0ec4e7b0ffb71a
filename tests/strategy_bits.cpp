// Prints, one line a run, the exact bits of 64 seeded runs of each strategy:
// the result's value and point, its evaluations and generations, and a
// digest of every value the run asked for, batch by batch. The runs vary the
// dimension, the objective, the sense and the options that decide a run, so
// that a rework of the engine that changes any strategy's draws or rules in
// any of them shows as a changed line. tests/data/strategy_bits.txt holds
// what the engine printed when it was recorded; strategy_bits.sh compares.
// Six of the runs were also saved in their tenth generation, into
// tests/data/saved_format_2/: loaded, each must run on to its recorded end,
// so that states saved by that engine stay readable.
// To record anew (only for a change meant to change runs):
//   strategy_bits --save tests/data/saved_format_2 > tests/data/strategy_bits.txt
//   strategy_bits tests/data/saved_format_2 > tests/data/strategy_bits.txt
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <orvanta/orvanta.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

double sphere(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}

double rosenbrock(std::span<const double> x) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double valley = x[k + 1] - x[k] * x[k], offset = 1 - x[k];
    sum += 100 * valley * valley + offset * offset;
  }
  return sum;
}

double rastrigin(std::span<const double> x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) sum += v * v - 10 * std::cos(2 * 3.141592653589793 * v);
  return sum;
}

// NaN over part of the box, which ranks below every number.
double holes(std::span<const double> x) { return x[0] > 1.5 ? std::nan("") : rosenbrock(x); }

// An ill-conditioned ellipsoid, rotated by pairing neighbouring components.
double ellipsoid(std::span<const double> x) {
  double sum = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double turned = x[k] + 0.5 * x[(k + 1) % x.size()];
    sum += std::pow(1e4, static_cast<double>(k) / std::max(1.0, n - 1)) * turned * turned;
  }
  return sum;
}

using Objective = double (*)(std::span<const double>);
constexpr Objective objectives[] = {sphere, rosenbrock, rastrigin, holes, ellipsoid};
constexpr const char* objectiveNames[] = {"sphere", "rosenbrock", "rastrigin", "holes",
                                          "ellipsoid"};
constexpr int dimensions[] = {2, 3, 5, 8, 13, 20};

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// FNV-1a over 64-bit words.
void mix(std::uint64_t& digest, std::uint64_t word) {
  for (int byte = 0; byte < 8; ++byte) {
    digest ^= (word >> (8 * byte)) & 0xff;
    digest *= 0x100000001b3ULL;
  }
}

// Whether the strategy reads the option; one it does not read is left at its
// default, which is what it was to the run.
bool reads(orvanta::Strategy strategy, std::string_view option) {
  const auto names = orvanta::optionsReadBy(strategy);
  return std::find(names.begin(), names.end(), option) != names.end();
}

orvanta::Options optionsFor(orvanta::Strategy strategy, int seed, int dimension) {
  orvanta::Options options;
  options.seed = static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL + 1;
  options.strategy = strategy;
  options.evaluationBudget = dimension >= 13 ? 6000 : 2500;
  switch (seed % 6) {
    case 1:
      options.scoutCount = 4;
      break;
    case 2:
      options.randomScoutCount = 3;
      break;
    case 3:
      if (reads(strategy, "initialPatchSize")) options.initialPatchSize = 0.3;
      if (reads(strategy, "foragerCount")) options.foragerCount = 3;
      break;
    case 4:
      if (reads(strategy, "abandonAfter")) options.abandonAfter = 5;
      if (reads(strategy, "foragerRadius")) options.foragerRadius = 0.02;
      break;
    case 5:
      options.generationCount = 40;
      break;
    default:
      break;
  }
  return options;
}

// A run's problem, made from its seed.
struct Problem {
  int dimension;
  int which;  // index into objectives
  orvanta::Sense sense;
  explicit Problem(int seed)
      : dimension(dimensions[seed % 6]),
        which((seed / 6) % 5),
        sense(seed % 4 == 3 ? orvanta::Sense::maximize : orvanta::Sense::minimize) {}
};

// Asks and tells until the run is done, digesting every batch's points; with
// savePath, saves the run once its tenth generation is asked.
std::uint64_t finish(orvanta::Search& search, const Problem& problem,
                     const std::string& savePath = "") {
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  std::vector<double> values;
  bool saved = savePath.empty();
  while (!search.done()) {
    const orvanta::Batch& batch = search.ask();
    if (!saved && search.progress().generation >= 10) {
      std::ofstream out(savePath, std::ios::binary);
      search.save(out);
      saved = true;
    }
    values.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      for (double component : batch.point(i)) mix(digest, bitsOf(component));
      const double value = objectives[problem.which](batch.point(i));
      values[i] = problem.sense == orvanta::Sense::maximize ? -value : value;
    }
    search.tell(values);
  }
  return digest;
}

void print(const char* label, orvanta::Strategy strategy, int seed, const Problem& problem,
           const orvanta::Result& result, std::uint64_t digest) {
  std::printf("%s%s seed %d D %d %s %s: %016llx", label, orvanta::nameOf(strategy), seed,
              problem.dimension, objectiveNames[problem.which],
              problem.sense == orvanta::Sense::maximize ? "max" : "min",
              static_cast<unsigned long long>(bitsOf(result.value)));
  for (double component : result.point)
    std::printf(" %016llx", static_cast<unsigned long long>(bitsOf(component)));
  std::printf(" evaluations %lld generations %d points %016llx\n",
              static_cast<long long>(result.evaluations), result.generations,
              static_cast<unsigned long long>(digest));
}

constexpr orvanta::Strategy strategies[] = {orvanta::Strategy::shaped, orvanta::Strategy::adaptive,
                                            orvanta::Strategy::classic};
constexpr int savedSeeds[] = {2, 10};  // a 5-D and a 13-D run with random scouts

std::string statePath(const std::string& directory, orvanta::Strategy strategy, int seed) {
  return directory + "/" + orvanta::nameOf(strategy) + "_seed_" + std::to_string(seed) + ".state";
}

}  // namespace

// usage: strategy_bits [--save DIRECTORY | DIRECTORY...]: the runs' lines;
// with --save, also saves the chosen runs in their tenth generation into
// DIRECTORY; with directories, also the lines of the runs saved in each
// (by the format of its day) loaded and run on to their end.
int main(int argc, char** argv) {
  const bool saving = argc == 3 && std::string(argv[1]) == "--save";
  for (auto strategy : strategies)
    for (int seed = 0; seed < 64; ++seed) {
      const Problem problem(seed);
      const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(problem.dimension),
                                                       {-3.0, 4.0});
      orvanta::Search search(box, optionsFor(strategy, seed, problem.dimension), problem.sense);
      const bool save = saving && std::find(std::begin(savedSeeds), std::end(savedSeeds), seed) !=
                                      std::end(savedSeeds);
      const std::uint64_t digest =
          finish(search, problem, save ? statePath(argv[2], strategy, seed) : "");
      print("", strategy, seed, problem, search.result(), digest);
    }
  // The shaped strategy's diagonal covariance, whose bits are pinned as the
  // full one's are; its boxes cut the optimum off in some runs, so that
  // foragers are clipped and penalised.
  for (int seed = 0; seed < 12; ++seed) {
    const Problem problem(seed);
    const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(problem.dimension),
                                                     {seed % 2 == 0 ? -3.0 : 0.5, 4.0});
    orvanta::Options options = optionsFor(orvanta::Strategy::shaped, seed, problem.dimension);
    options.covariance = orvanta::Covariance::diagonal;
    orvanta::Search search(box, options, problem.sense);
    const std::uint64_t digest = finish(search, problem);
    print("diagonal ", orvanta::Strategy::shaped, seed, problem, search.result(), digest);
  }
  // The surrogate's rounds and models, up to 8 components (a fit at 20 costs
  // milliseconds).
  for (int seed = 0; seed < 12; ++seed) {
    const Problem problem(seed);
    if (problem.dimension > 8) continue;
    const std::vector<std::pair<double, double>> box(static_cast<std::size_t>(problem.dimension),
                                                     {-3.0, 4.0});
    orvanta::Options options = optionsFor(orvanta::Strategy::shaped, seed, problem.dimension);
    options.surrogate = true;
    orvanta::Search search(box, options, problem.sense);
    const std::uint64_t digest = finish(search, problem);
    print("surrogate ", orvanta::Strategy::shaped, seed, problem, search.result(), digest);
  }
  if (saving) return 0;
  for (int d = 1; d < argc; ++d) {
    const std::string directory = argv[d];
    const std::string label = "loaded " + directory.substr(directory.find_last_of('/') + 1) + " ";
    for (auto strategy : strategies)
      for (int seed : savedSeeds) {
        std::ifstream in(statePath(directory, strategy, seed), std::ios::binary);
        orvanta::Search search = orvanta::Search::load(in);
        const Problem problem(seed);
        const std::uint64_t digest = finish(search, problem);
        print(label.c_str(), strategy, seed, problem, search.result(), digest);
      }
  }
}
