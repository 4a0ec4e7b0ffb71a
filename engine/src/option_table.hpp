// Every field of Options that a run checks, once: its name in C++ and in
// Python, the values it takes, whether a saved state keeps it (in the
// table's order, as the run's identity), and whether it is a strategy's (read
// only by the strategies that list it). The checks, the saved identity, the
// mismatch messages and the Python binding all read this table; what each
// option does is said once, at its field in orvanta/options.hpp.
#ifndef ORVANTA_OPTION_TABLE_HPP
#define ORVANTA_OPTION_TABLE_HPP

#include <cstdint>
#include <orvanta/options.hpp>
#include <string>
#include <tuple>

#include "runtime_configuration.hpp"

namespace orvanta::detail {

enum class Rule {
  any,         // every value of the type
  atLeast,     // a whole number, least or more
  positive,    // a finite real above 0
  widths,      // a real above 0, at most maxWidths
  seconds,     // a finite real, 0 or more
  margin,      // likewise: a tolerance
  strategy,    // one of the engine's strategies
  point,       // finite reals: a point, whose length and range the box decides
  steps,       // reals above 0: a fraction of each width, or a step per component
  indices,     // components of the box, whose count the box decides
  population,  // 0 (a default) or a whole number of at least 2
};

enum class Scope {
  run,       // read by every strategy, or by the run around it
  strategy,  // read only by the strategies that list it
};

// The widest patch a fresh site may start with, in box widths: a shaped site
// that spreads wider has lost its hold and is stopped (tolUpSigma), and a
// saved state bounds a site's spread so that its draws stay finite.
inline constexpr double maxWidths = 1e3;

template <class T>
struct Option {
  using Type = T;
  const char* name;        // the C++ field: options.scoutCount
  const char* pythonName;  // the Python keyword: scout_count
  T Options::*field;
  Rule rule;
  std::int64_t least;  // for Rule::atLeast
  bool saved;          // part of a saved run's identity
  Scope scope;
  // The first saved-state format that keeps it: a state of an older one
  // loads with its default.
  std::uint64_t savedSince = 1;
};

// The saved ones in the order of the saved identity.
inline constexpr auto optionTable = std::make_tuple(
    Option<std::uint64_t>{"seed", "seed", &Options::seed, Rule::any, 0, true, Scope::run},
    Option<std::int64_t>{"evaluationBudget", "evaluation_budget", &Options::evaluationBudget,
                         Rule::atLeast, 1, true, Scope::run},
    Option<int>{"threads", "threads", &Options::threads, Rule::atLeast, 1, false, Scope::run},
    Option<Strategy>{"strategy", "strategy", &Options::strategy, Rule::strategy, 0, true,
                     Scope::run},
    Option<int>{"scoutCount", "scout_count", &Options::scoutCount, Rule::atLeast, 1, true,
                Scope::strategy},
    Option<int>{"foragerCount", "forager_count", &Options::foragerCount, Rule::atLeast, 1, true,
                Scope::strategy},
    Option<int>{"randomScoutCount", "random_scout_count", &Options::randomScoutCount, Rule::atLeast,
                0, true, Scope::strategy},
    Option<double>{"foragerRadius", "forager_radius", &Options::foragerRadius, Rule::positive, 0,
                   true, Scope::strategy},
    Option<double>{"initialPatchSize", "initial_patch_size", &Options::initialPatchSize,
                   Rule::widths, 0, true, Scope::strategy},
    Option<int>{"abandonAfter", "abandon_after", &Options::abandonAfter, Rule::atLeast, 1, true,
                Scope::strategy},
    Option<std::vector<double>>{"initialStep", "sigma0", &Options::initialStep, Rule::steps, 0,
                                true, Scope::strategy, 5},
    Option<int>{"populationSize", "popsize", &Options::populationSize, Rule::population, 0, true,
                Scope::strategy, 7},
    Option<Covariance>{"covariance", "covariance", &Options::covariance, Rule::any, 0, true,
                       Scope::strategy, 8},
    Option<bool>{"surrogate", "surrogate", &Options::surrogate, Rule::any, 0, true, Scope::strategy,
                 9},
    Option<std::vector<double>>{"start", "x0", &Options::start, Rule::point, 0, true, Scope::run,
                                5},
    Option<std::vector<double>>{"initialPoints", "init", &Options::initialPoints, Rule::point, 0,
                                true, Scope::run, 5},
    Option<std::vector<int>>{"integers", "integrality", &Options::integers, Rule::indices, 0, true,
                             Scope::run, 6},
    Option<int>{"constraintCount", "constraint_count", &Options::constraintCount, Rule::atLeast, 0,
                true, Scope::run, 6},
    Option<int>{"generationCount", "generation_count", &Options::generationCount, Rule::atLeast, 1,
                true, Scope::run},
    Option<double>{"targetValue", "ftarget", &Options::targetValue, Rule::any, 0, true, Scope::run,
                   5},
    Option<double>{"tolerance", "tol", &Options::tolerance, Rule::margin, 0, true, Scope::run, 5},
    Option<double>{"absoluteTolerance", "atol", &Options::absoluteTolerance, Rule::margin, 0, true,
                   Scope::run, 5},
    Option<std::int64_t>{"toleranceWindow", "tolerance_window", &Options::toleranceWindow,
                         Rule::atLeast, 0, true, Scope::run, 5},
    Option<std::string>{"checkpoint", "checkpoint", &Options::checkpoint, Rule::any, 0, false,
                        Scope::run},
    Option<double>{"checkpointInterval", "checkpoint_interval", &Options::checkpointInterval,
                   Rule::seconds, 0, false, Scope::run},
    Option<double>{"timeLimit", "maxtime", &Options::timeLimit, Rule::seconds, 0, false,
                   Scope::run});

// Calls f with every option of the table, in its order.
template <class F>
void forEachOption(F&& f) {
  std::apply([&](const auto&... option) { (f(option), ...); }, optionTable);
}

template <class T>
std::string nameIn(Naming naming, const Option<T>& option) {
  return naming == Naming::python ? option.pythonName : std::string("options.") + option.name;
}

// The strategy options the chosen strategy does not read, set to their
// defaults: a saved state of formats 1 to 3 may hold others, which its run
// never read.
void forgetUnreadOptions(Options& options);

}  // namespace orvanta::detail

#endif
