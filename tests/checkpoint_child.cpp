// A run with a checkpoint that the resume tests kill. At its own call number
// DIE_AT (0: never) it sends itself SIGKILL, at once or, given DELAY_US,
// from another thread that many microseconds later, wherever the run then
// is (evaluating, saving, finishing); otherwise it writes how many calls it
// made and its result, as exact bits, to OUTPUT.
// usage: checkpoint_child CHECKPOINT OUTPUT DIE_AT THREADS STRATEGY [DELAY_US]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <orvanta/orvanta.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "checkpoint_problem.hpp"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: checkpoint_child CHECKPOINT OUTPUT DIE_AT THREADS STRATEGY [DELAY_US]\n");
    return 2;
  }
  const long dieAt = std::atol(argv[3]);
  const long delay = argc == 7 ? std::atol(argv[6]) : 0;
  const auto named = std::ranges::find(orvanta::strategies(), std::string_view(argv[5]),
                                       [](orvanta::Strategy s) { return orvanta::nameOf(s); });
  if (named == orvanta::strategies().end()) {
    std::fprintf(stderr, "checkpoint_child: no strategy is named %s\n", argv[5]);
    return 2;
  }
  const orvanta::Strategy strategy = *named;
  std::atomic<long> calls = 0;
  try {
    const orvanta::Result result = orvanta::minimize(
        [&](std::span<const double> x) {
          if (++calls == dieAt) {
            if (delay == 0) kill(getpid(), SIGKILL);
            std::thread([delay] {
              std::this_thread::sleep_for(std::chrono::microseconds(delay));
              kill(getpid(), SIGKILL);
            }).detach();
          }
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
