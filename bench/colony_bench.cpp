// The two passes of a generation, and the cost of the draws they make alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <orvanta/colony/bee_best_group.hpp>

#include "Orvanta.hpp"
#include "OrvantaV2.hpp"

namespace {

template <class Config>
void foragerPass(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles the iteration count;
  // reseeding makes each call start from the same rand() sequence.
  std::srand(1);
  orvanta::StdRandDraw draw;
  orvanta::BeeBestGroup<Config> colony(draw);
  // The colony is built outside the timed loop and carried from one pass to the next, so
  // construction is not measured.
  for (auto _ : state) colony.sendForagers();
  state.SetItemsProcessed(state.iterations() * Config::scoutCount * Config::foragerCount);
}

template <class Config>
void randomScoutPass(benchmark::State& state) {
  std::srand(1);
  orvanta::StdRandDraw draw;
  orvanta::BeeBestGroup<Config> colony(draw);
  for (auto _ : state) colony.sendRestOfScouts();
  state.SetItemsProcessed(state.iterations() * Config::randomScoutCount);
}

// The rand() calls of one forager pass and nothing else: the floor.
template <class Config>
void drawsOfAForagerPass(benchmark::State& state) {
  std::srand(1);
  orvanta::StdRandDraw draw;
  // One draw per coordinate of each forager.
  constexpr int draws = Config::scoutCount * Config::foragerCount * Config::dimension;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < draws; ++i) sum += draw();
    // Marks the sum as used, so that the compiler cannot discard the additions.
    benchmark::DoNotOptimize(sum);
  }
  // Counted in foragers, not draws, so that this rate compares directly with foragerPass's.
  state.SetItemsProcessed(state.iterations() * Config::scoutCount * Config::foragerCount);
}

BENCHMARK(foragerPass<OrvantaV2Config>);
BENCHMARK(drawsOfAForagerPass<OrvantaV2Config>);
BENCHMARK(randomScoutPass<OrvantaV2Config>);
BENCHMARK(foragerPass<OrvantaConfig>);
BENCHMARK(drawsOfAForagerPass<OrvantaConfig>);
BENCHMARK(randomScoutPass<OrvantaConfig>);

}  // namespace

BENCHMARK_MAIN();
