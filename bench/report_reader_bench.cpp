// Reading reports: the strict reader and the per-generation summary over a
// large synthetic report held in memory.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "report_reader.hpp"
#include "summary.hpp"

namespace {

// A report of 50 three-component sites over many generations, shaped like
// OrvantaV2's, about 3.6 KB per generation.
std::string syntheticReport(int generations) {
  std::ostringstream report;
  const auto listing = [&](int generation) {
    for (int site = 1; site <= 50; ++site)
      report << "\tBee #" << site << ": x1 = " << 20.0 + site * 0.0137 + generation * 1e-5
             << " x2 = " << 8.45194 - site * 0.01 << " x3 = " << 26.7944 + site * 0.001
             << " fitness = " << (site < 25 ? -10000 : site * 2211 + generation % 7) << '\n';
  };
  report << "INITIAL POPULATION: \n";
  listing(0);
  for (int g = 1; g <= generations; ++g) {
    report << "---------GENERATION #" << g << "----------\n";
    listing(g);
    report << "\n\n";
  }
  return report.str();
}

void readReport(benchmark::State& state) {
  const std::string report = syntheticReport(5000);
  for (auto _ : state) {
    std::istringstream in(report);
    orvanta::report::ReportReader reader(in);
    orvanta::report::Generation generation;
    double sum = 0;
    while (reader.next(generation)) sum += orvanta::report::summarise(generation).median;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.size()));
}

BENCHMARK(readReport)->Unit(benchmark::kMillisecond);

}  // namespace
