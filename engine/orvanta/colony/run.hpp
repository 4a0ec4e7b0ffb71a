// Running a colony: the run driver and its report.
//
//   orvanta::RunResult<MyProblem> result = orvanta::run<MyProblem>(seed, std::cout);
//
// seeds rand() with seed, builds one colony, writes the initial population
// and then, for each of generationCount generations, the forager pass, the
// random-scout pass and the listing of the sites, worst first. The result is
// the best site's point and fitness.
//
// An observer, if given, is called after the initial population (generation
// 0) and after every generation, once that generation is in the report:
//
//   orvanta::run<MyProblem>(seed, std::cout, [](int generation, const auto& sites) {
//     // sites.beeAt(i) for i < sites.size(), worst first; sites.best()
//     return sites.best().getFitness() >= 0 ? orvanta::Next::stop : orvanta::Next::proceed;
//   });
//
// It sees the sites read-only. Returning Next::stop ends the run after that
// generation; an observer that returns nothing, or always Next::proceed,
// changes nothing in the run or its report. run<MyProblem>(seed, observer)
// runs without writing a report.
//
// These runs draw from the process-wide rand(), as the programs do, so one
// runs at a time. To replay a program's report byte for byte, compile with
// -ffp-contract=off (GCC and Clang), so that no fused multiply-add changes a
// rounding. For problems of your own, orvanta::minimize and maximize
// (optimize.hpp) take run-time options and use a generator of their own.
#ifndef ORVANTA_RUN_HPP
#define ORVANTA_RUN_HPP

#include <concepts>
#include <cstdlib>
#include <ostream>
#include <type_traits>

#include "../detail/cplusplus20.hpp"
#include "../draw.hpp"
#include "../options.hpp"
#include "bee_best_group.hpp"
#include "report.hpp"

namespace orvanta {

template <class Config>
struct RunResult {
  typename Bee<Config>::Point point;  // the best site's point
  double fitness;                     // and its fitness
  int generations;                    // generations run, generationCount unless stopped
};

// The observer of a run that has none.
struct NoObserver {
  void operator()(int, const auto&) const noexcept {}
};

template <class Observer, class Colony>
concept GenerationObserver = std::invocable<Observer&, int, const Colony&> &&
    (std::is_void_v<std::invoke_result_t<Observer&, int, const Colony&>> ||
     std::same_as<std::invoke_result_t<Observer&, int, const Colony&>, Next>);

namespace detail {

template <class Observer, class Colony>
bool observerStops(Observer& observer, int generation, const Colony& colony) {
  if constexpr (std::is_void_v<std::invoke_result_t<Observer&, int, const Colony&>>) {
    observer(generation, colony);
    return false;
  } else {
    return observer(generation, colony) == Next::stop;
  }
}

// The header of a listing: the initial population's for generation 0.
inline void writeHeader(std::ostream* report, int generation) {
  if (report == nullptr) return;
  startReportLine();
  if (generation == 0)
    *report << "INITIAL POPULATION: ";
  else
    *report << "---------GENERATION #" << generation << "----------";
  endReportLine(*report);
}

// The sites, worst first; a generation's listing ends with two empty lines.
template <class Colony>
void writeListing(std::ostream* report, const Colony& colony, int generation) {
  if (report == nullptr) return;
  colony.print(*report);
  if (generation == 0) return;
  writeEmptyReportLine(*report);
  writeEmptyReportLine(*report);
}

}  // namespace detail

// One whole run with the given draw source, writing the report to *report
// unless it is null. Throws ReportWriteError as soon as the report cannot
// take a line.
template <class Config, class Draw, class Observer = NoObserver>
requires GenerationObserver<Observer, BeeBestGroup<Config, Draw>> RunResult<Config> runColony(
    Draw& draw, std::ostream* report, Observer&& observer = {}) {
  BeeBestGroup<Config, Draw> colony(draw);
  int generation = 0;
  detail::writeHeader(report, generation);
  detail::writeListing(report, colony, generation);
  while (!detail::observerStops(observer, generation, colony) &&
         generation < Config::generationCount) {
    ++generation;
    detail::writeHeader(report, generation);
    colony.sendForagers();
    colony.sendRestOfScouts();
    detail::writeListing(report, colony, generation);
  }
  const Bee<Config>& best = colony.best();
  return {best.getPoint(), best.getFitness(), generation};
}

namespace detail {

// Seeds rand() and runs with draws from it.
template <class Config, class Draw, class Observer>
RunResult<Config> runSeeded(unsigned seed, std::ostream* report, Observer&& observer) {
  std::srand(seed);
  Draw draw;
  return runColony<Config>(draw, report, std::forward<Observer>(observer));
}

}  // namespace detail

// One whole run drawing from rand() seeded with seed, its report written to report.
template <class Config, class Observer = NoObserver>
requires GenerationObserver<Observer, BeeBestGroup<Config>> RunResult<Config> run(
    unsigned seed, std::ostream& report, Observer&& observer = {}) {
  return detail::runSeeded<Config, StdRandDraw>(seed, &report, std::forward<Observer>(observer));
}

// The same run without a report.
template <class Config, class Observer>
requires GenerationObserver<Observer, BeeBestGroup<Config>> RunResult<Config> run(
    unsigned seed, Observer&& observer) {
  return detail::runSeeded<Config, StdRandDraw>(seed, nullptr, std::forward<Observer>(observer));
}

}  // namespace orvanta

#endif
