// One benchmark run's seeds and its output line: shared by the optimisers that
// bbob_bench runs in process and by those it serves to another process
// (bbob_serve.hpp), so that both are seeded and reported alike.
#ifndef ORVANTA_BENCH_BBOB_RUN_HPP
#define ORVANTA_BENCH_BBOB_RUN_HPP

#include <cstdint>
#include <cstdio>
#include <string>

#include "bbob_draws.hpp"
#include "bbob_record.hpp"

namespace bbob {

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  return Generator(a * 0x9e3779b97f4a7c15ULL ^ b).next();
}

// The seed of one run: its problem and the base seed of the sweep alone, so
// that a run's line does not depend on which other runs are made with it.
inline std::uint64_t runSeed(std::uint64_t baseSeed, int function, int instance, int dimension) {
  return mix(mix(baseSeed, static_cast<std::uint64_t>(function)),
             mix(static_cast<std::uint64_t>(instance), static_cast<std::uint64_t>(dimension))) >>
         32;
}

// The seed of a run's attempt: the run's own for the first, a new one for
// each restart.
inline std::uint64_t attemptSeed(std::uint64_t seed, std::uint64_t attempt) {
  return attempt == 0 ? seed : mix(seed, attempt);
}

// The comment line that heads the runs' lines.
inline std::string heading() {
  std::string line = "# optimizer function instance dimension budget seed calls restarts best";
  for (int k = 0; k < targetCount; ++k) line += " hit_" + std::to_string(k);
  return line;
}

// optimizer function instance dimension budget seed calls restarts best
// hit_0 ... hit_50, where hit_k is the call at which target k was first
// reached, or '-'.
inline std::string runLine(const std::string& optimizer, int function, int instance, int dimension,
                           std::int64_t budget, std::uint64_t seed, const Record& record,
                           int restarts) {
  char best[32];
  std::snprintf(best, sizeof best, "%.6e", record.best());
  std::string line = optimizer + ' ' + std::to_string(function) + ' ' + std::to_string(instance) +
                     ' ' + std::to_string(dimension) + ' ' + std::to_string(budget) + ' ' +
                     std::to_string(seed) + ' ' + std::to_string(record.calls()) + ' ' +
                     std::to_string(restarts) + ' ' + best;
  for (int k = 0; k < targetCount; ++k)
    line += record.hit(k) > 0 ? ' ' + std::to_string(record.hit(k)) : std::string(" -");
  return line;
}

}  // namespace bbob

#endif
