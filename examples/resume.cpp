// A run that survives being stopped: interrupt it with Ctrl-C or kill -9 at
// any moment and start it again, as often as you like; it goes on from its
// checkpoint and ends with the result it would have had uninterrupted.
// usage: resume [CHECKPOINT]   (default resume.state; remove it to start afresh)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <orvanta/orvanta.hpp>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A stand-in for a slow simulation: Rastrigin in six dimensions, 0.2 ms a call.
double simulation(std::span<const double> x) {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  double sum = 10.0 * static_cast<double>(x.size());
  for (double v : x) sum += v * v - 10 * std::cos(2 * 3.14159265358979323846 * v);
  return sum;
}

int main(int argc, char** argv) {
  const std::vector<std::pair<double, double>> box(6, {-5.12, 5.12});
  orvanta::Options options;
  options.seed = 11;
  options.evaluationBudget = 20000;
  options.threads = 2;
  options.checkpoint = argc > 1 ? argv[1] : "resume.state";
  options.observer = [](const orvanta::Progress& progress) {
    if (progress.generation % 200 == 0)
      std::printf("generation %d: best %.6g after %lld evaluations\n", progress.generation,
                  progress.bestValue, static_cast<long long>(progress.evaluations));
    std::fflush(stdout);
    return orvanta::Next::proceed;
  };
  try {
    const orvanta::Result result = orvanta::minimize(simulation, box, options);
    std::printf("done: best %.6g after %lld evaluations, %d generations\n", result.value,
                static_cast<long long>(result.evaluations), result.generations);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
