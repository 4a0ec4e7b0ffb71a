// What a saved state costs: its size and the time to make one, and to write
// one as a checkpoint (temporary file, fsync, rename, directory fsync), at
// D = 10 and D = 100; then a cheap objective's whole run with a checkpoint
// every 0.1 s against the same run without one, interleaved, with the
// results checked identical.
// usage: orvanta_checkpoint_bench [DIRECTORY]   (where the checkpoints go; default .)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <orvanta/orvanta.hpp>
#include <string>
#include <utility>
#include <vector>

#include "costly_objective.hpp"

namespace {

using bench::secondsOf;

// A default search on the shifted sphere, some way into its run.
orvanta::Search searchMidRun(int dimension) {
  const std::vector<std::pair<double, double>> box(dimension, {-5.0, 5.0});
  orvanta::Options options;
  options.seed = 1;
  options.evaluationBudget = 1000000;
  orvanta::Search search(box, options);
  for (int generation = 0; generation < 200; ++generation) {
    const orvanta::Batch& batch = search.ask();
    std::vector<double> values(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) values[i] = bench::sphere(batch.point(i));
    search.tell(values);
  }
  return search;
}

void saveCosts(const std::string& directory) {
  std::printf(
      "| D | state between batches | with a batch asked | making one | checkpoint save |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int dimension : {10, 100}) {
    orvanta::Search search = searchMidRun(dimension);
    const std::size_t between = search.saved().size();
    const int copies = 2000;
    std::size_t sink = 0;
    const double making = secondsOf([&] {
                            for (int i = 0; i < copies; ++i) sink += search.saved().size();
                          }) /
                          copies;
    orvanta::detail::Checkpoint checkpoint(directory + "/bench.state", 0);
    const int saves = 200;
    const double writing = secondsOf([&] {
                             for (int i = 0; i < saves; ++i) checkpoint.save(search);
                           }) /
                           saves;
    search.ask();
    const std::size_t asked = search.saved().size();
    std::printf("| %d | %zu bytes | %zu bytes | %.1f us | %.0f us |\n", dimension, between, asked,
                making * 1e6, writing * 1e6);
    (void)sink;
  }
}

void checkpointOverhead(const std::string& directory) {
  const std::vector<std::pair<double, double>> box(10, {-5.0, 5.0});
  orvanta::Options plain;
  plain.seed = 3;
  plain.evaluationBudget = 20000000;
  orvanta::Options checkpointed = plain;
  checkpointed.checkpoint = directory + "/overhead.state";
  std::printf("\n10-D shifted sphere, %lld evaluations; a checkpoint every %.1f s against none\n",
              static_cast<long long>(plain.evaluationBudget), checkpointed.checkpointInterval);
  std::printf("| round | without (s) | with (s) | ratio | result |\n|---|---|---|---|---|\n");
  const auto shifted = [](std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += (v - 1.25) * (v - 1.25);
    return sum;
  };
  std::vector<double> ratios;
  double fastestWithout = 1e300, fastestWith = 1e300;
  for (int round = 1; round <= 7; ++round) {
    std::filesystem::remove(checkpointed.checkpoint);
    orvanta::Result without, with;
    double a = 0, b = 0;
    // Which goes first alternates, so that a drift of the machine's speed
    // does not favour one side.
    if (round % 2 == 1) {
      a = secondsOf([&] { without = orvanta::minimize(shifted, box, plain); });
      b = secondsOf([&] { with = orvanta::minimize(shifted, box, checkpointed); });
    } else {
      b = secondsOf([&] { with = orvanta::minimize(shifted, box, checkpointed); });
      a = secondsOf([&] { without = orvanta::minimize(shifted, box, plain); });
    }
    ratios.push_back(b / a);
    fastestWithout = std::min(fastestWithout, a);
    fastestWith = std::min(fastestWith, b);
    std::printf(
        "| %d | %.3f | %.3f | %.3f | %s |\n", round, a, b, b / a,
        without.point == with.point && without.value == with.value ? "identical" : "DIFFERENT");
  }
  std::sort(ratios.begin(), ratios.end());
  // The fastest run of each side is the one least disturbed by the machine.
  std::printf("median ratio %.3f; fastest with / fastest without %.3f\n", ratios[ratios.size() / 2],
              fastestWith / fastestWithout);
  for (const char* suffix : {"", ".lock"})
    std::filesystem::remove(checkpointed.checkpoint + suffix);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : ".";
  saveCosts(directory);
  checkpointOverhead(directory);
  for (const char* suffix : {"", ".lock"})
    std::filesystem::remove(directory + "/bench.state" + suffix);
}
