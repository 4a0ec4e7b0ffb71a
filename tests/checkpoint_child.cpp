// A run with a checkpoint that the resume tests kill. It kills itself with
// SIGKILL at its own call number DIE_AT (0: never) and otherwise writes how
// many calls it made and its result, as exact bits, to OUTPUT.
// usage: checkpoint_child CHECKPOINT OUTPUT DIE_AT THREADS adaptive|classic
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <orvanta/orvanta.hpp>
#include <string>

#include "checkpoint_problem.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: checkpoint_child CHECKPOINT OUTPUT DIE_AT THREADS STRATEGY\n");
    return 2;
  }
  const long dieAt = std::atol(argv[3]);
  const auto strategy = std::string(argv[5]) == "classic"  ? orvanta::Strategy::classic
                        : std::string(argv[5]) == "shaped" ? orvanta::Strategy::shaped
                                                           : orvanta::Strategy::adaptive;
  std::atomic<long> calls = 0;
  try {
    const orvanta::Result result = orvanta::minimize(
        [&](std::span<const double> x) {
          if (++calls == dieAt) kill(getpid(), SIGKILL);
          return orvanta::testing::rotatedValley(x);
        },
        orvanta::testing::checkpointBox,
        orvanta::testing::checkpointOptions(strategy, std::atoi(argv[4]), argv[1]));
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%ld %lld %d %016llx", calls.load(),
                 static_cast<long long>(result.evaluations), result.generations,
                 static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(result.value)));
    for (double component : result.point)
      std::fprintf(out, " %016llx",
                   static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(component)));
    return std::fclose(out) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
