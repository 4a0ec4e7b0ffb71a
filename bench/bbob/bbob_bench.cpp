// bbob_bench: runs optimisers on the BBOB problems (bbob_functions.hpp, or
// with --suite largescale those of largescale_functions.hpp) in the box
// [-5, 5]^D at a budget of objective calls, and prints one line per run with
// the call at which the run first reached each of the 51 targets.
//
//   bbob_bench [--optimizers orvanta,cmaes] [--functions 1-24] [--instances 1-15]
//              [--dimension 10] [--budget 10000] [--seed 1] [--suite classic|largescale]
//              [--until-last-target]
//   bbob_bench --list     the names of the optimisers run in process
//   bbob_bench --serve NAME --functions F --instances I [--dimension ...]
//              one run's objective calls served on standard input and output
//              to an optimiser in another process (bbob_serve.hpp), then
//              its line, under NAME
//
// --until-last-target ends each run once it reaches the last target, 1e-8:
// for the calls to it, where the rest of a budget would cost hours.
//
// Each line: optimizer function instance dimension budget seed calls restarts
// best hit_0 ... hit_50, where hit_k is the call at which the best error so far
// first fell to or below 10^(2 - k/5), or '-' if it never did. The large-scale
// suite's output begins with the line "# suite largescale"; the classic
// suite's has no such line.
//
// Every optimiser is reached through its public interface only. The objective
// wrapper counts every call and throws instead of making one past the budget,
// so each run makes exactly `budget` calls; an optimiser that stops before
// then starts again from a fresh random population with a new seed.
//
//   orvanta     orvanta::minimize with its defaults, seed and evaluationBudget set
//   cmaes       pagmo2 cmaes, lambda = 4 + floor(3 ln D)
//   xnes        pagmo2 xnes, the same population
//   de1220      pagmo2 de1220 (self-adaptive DE), population 10 D
//   sade        pagmo2 sade, population 10 D
//   pso_gen     pagmo2 pso_gen, 40 particles
//   bee_colony  pagmo2 bee_colony, 20 food sources, its default limit 20
//   crs2_lm     NLopt GN_CRS2_LM, its default population 10 (D + 1)
//   isres       NLopt GN_ISRES, its default population 20 (D + 1)
//   scipy-de    scipy's differential_evolution, served: scipy_de.py runs it
//
// pagmo's runs are given more generations than the budget allows, so the
// budget ends them. Their tolerances ftol and xtol are 1e-12 rather than
// pagmo's 1e-6: the errors are f - f_opt and the last target is 1e-8, so a
// stop at 1e-6 would end runs that are still on their way; a stalled run still
// stops (its population's spread vanishes) and is restarted.
//
// cmaes and xnes start in the box but keep pagmo's default force_bounds =
// false, so they may sample outside it; the functions are defined there too,
// and f - f_opt >= 0 everywhere, so no point outside beats the optimum. With
// force_bounds = true, or with samples moved onto the box, both did worse in
// our runs (xnes at D = 10 reached a fifth of the targets it reaches without).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <nlopt.hpp>
#include <orvanta/optimize.hpp>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/xnes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bbob_draws.hpp"
#include "bbob_functions.hpp"
#include "bbob_record.hpp"
#include "bbob_run.hpp"
#include "bbob_serve.hpp"
#include "largescale_functions.hpp"

namespace {

constexpr double boxBound = 5;

// Thrown by the objective instead of a call past the budget.
struct BudgetSpent {};

// The problem with its record: every call counted, none past the budget.
class CountedObjective {
 public:
  CountedObjective(const bbob::Problem& problem, bbob::Record& record)
      : problem_(problem), record_(record) {}

  double operator()(std::span<const double> x) {
    if (record_.spent()) throw BudgetSpent{};
    const double error = problem_(x);
    record_.add(error);
    return error;
  }

  int dimension() const { return problem_.dimension; }

 private:
  const bbob::Problem& problem_;
  bbob::Record& record_;
};

// One attempt of an optimiser with a seed and the calls that remain.
using Attempt = std::function<void(CountedObjective&, std::uint64_t, std::int64_t)>;

// Attempts until the budget is spent: the first with the run's seed, each
// restart with a new one. Returns the number of restarts.
int runUntilSpent(const Attempt& attempt, CountedObjective& objective, bbob::Record& record,
                  std::uint64_t seed) {
  int restarts = -1;
  for (std::uint64_t attemptIndex = 0; !record.spent(); ++attemptIndex, ++restarts) {
    const std::int64_t before = record.calls();
    try {
      attempt(objective, bbob::attemptSeed(seed, attemptIndex), record.remaining());
    } catch (const BudgetSpent&) {
    }
    if (record.calls() == before) throw std::runtime_error("an attempt made no objective call");
  }
  return restarts;
}

// orvanta

// orvanta::minimize with the options that `configure` sets on top of its
// defaults, then the run's seed and the calls that remain.
Attempt orvantaAttempt(std::function<void(orvanta::Options&)> configure) {
  return [configure](CountedObjective& objective, std::uint64_t seed, std::int64_t remaining) {
    const std::vector<std::pair<double, double>> box(objective.dimension(), {-boxBound, boxBound});
    orvanta::Options options;
    if (configure) configure(options);
    options.seed = seed;
    options.evaluationBudget = remaining;
    orvanta::minimize([&](std::span<const double> x) { return objective(x); }, box, options);
  };
}

// orvanta's entries, first in the tables: the defaults, and variants of its
// options, one entry each.
std::vector<std::pair<std::string, Attempt>> orvantaEntries() {
  return {{"orvanta", orvantaAttempt(nullptr)},
          {"orvanta-diagonal", orvantaAttempt([](orvanta::Options& options) {
             options.covariance = orvanta::Covariance::diagonal;
           })},
          {"orvanta-surrogate",
           orvantaAttempt([](orvanta::Options& options) { options.surrogate = true; })}};
}

// pagmo2

// The counted objective as a pagmo2 problem; copies share the objective.
struct PagmoProblem {
  CountedObjective* objective = nullptr;

  pagmo::vector_double fitness(const pagmo::vector_double& x) const { return {(*objective)(x)}; }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    const auto size = static_cast<std::size_t>(objective->dimension());
    return {pagmo::vector_double(size, -boxBound), pagmo::vector_double(size, boxBound)};
  }
};

constexpr double pagmoTolerance = 1e-12;

struct PagmoPeer {
  std::function<unsigned(int dimension)> populationSize;
  std::function<pagmo::algorithm(unsigned generations, unsigned seed)> algorithm;
};

unsigned cmaesPopulation(int dimension) {
  return 4 + static_cast<unsigned>(std::floor(3 * std::log(dimension)));
}

const std::map<std::string, PagmoPeer>& pagmoPeers() {
  constexpr double t = pagmoTolerance;
  static const std::map<std::string, PagmoPeer> peers = {
      {"cmaes",
       {cmaesPopulation,
        [](unsigned g, unsigned s) {
          return pagmo::algorithm(pagmo::cmaes(g, -1, -1, -1, -1, 0.5, t, t, false, false, s));
        }}},
      {"xnes",
       {cmaesPopulation,
        [](unsigned g, unsigned s) {
          return pagmo::algorithm(pagmo::xnes(g, -1, -1, -1, -1, t, t, false, false, s));
        }}},
      {"de1220",
       {[](int d) { return 10u * static_cast<unsigned>(d); },
        [](unsigned g, unsigned s) {
          return pagmo::algorithm(
              pagmo::de1220(g, pagmo::de1220_statics<void>::allowed_variants, 1u, t, t, false, s));
        }}},
      {"sade",
       {[](int d) { return 10u * static_cast<unsigned>(d); },
        [](unsigned g, unsigned s) {
          return pagmo::algorithm(pagmo::sade(g, 2u, 1u, t, t, false, s));
        }}},
      {"pso_gen",
       {[](int) { return 40u; },
        [](unsigned g, unsigned s) {
          return pagmo::algorithm(pagmo::pso_gen(g, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, false, s));
        }}},
      {"bee_colony",
       {[](int) { return 20u; },
        [](unsigned g, unsigned s) { return pagmo::algorithm(pagmo::bee_colony(g, 20u, s)); }}},
  };
  return peers;
}

Attempt pagmoAttempt(const PagmoPeer& peer) {
  return [&peer](CountedObjective& objective, std::uint64_t seed, std::int64_t remaining) {
    const unsigned size = peer.populationSize(objective.dimension());
    const auto pagmoSeed = static_cast<unsigned>(seed);
    // More generations than the calls that remain could take: the budget ends the run.
    const auto generations = static_cast<unsigned>(remaining / size + 1);
    pagmo::population population(pagmo::problem(PagmoProblem{&objective}), size, pagmoSeed);
    peer.algorithm(generations, pagmoSeed).evolve(population);
  };
}

// NLopt

double nloptObjective(const std::vector<double>& x, std::vector<double>& /*gradient*/, void* data) {
  try {
    return (*static_cast<CountedObjective*>(data))(x);
  } catch (const BudgetSpent&) {
    throw nlopt::forced_stop();
  }
}

Attempt nloptAttempt(nlopt::algorithm algorithm) {
  return [algorithm](CountedObjective& objective, std::uint64_t seed, std::int64_t remaining) {
    const auto size = static_cast<unsigned>(objective.dimension());
    nlopt::opt optimiser(algorithm, size);
    optimiser.set_lower_bounds(std::vector<double>(size, -boxBound));
    optimiser.set_upper_bounds(std::vector<double>(size, boxBound));
    optimiser.set_min_objective(nloptObjective, &objective);
    optimiser.set_maxeval(static_cast<int>(remaining));
    nlopt::srand(static_cast<unsigned long>(seed));
    bbob::Generator generator(seed);
    std::vector<double> start(size);
    for (double& value : start) value = generator.uniform(-boxBound, boxBound);
    double value = 0;
    try {
      optimiser.optimize(start, value);
    } catch (const nlopt::forced_stop&) {
    } catch (const nlopt::roundoff_limited&) {
    }
  };
}

// The optimisers, in the order of the tables.
const std::vector<std::pair<std::string, Attempt>>& optimisers() {
  static const std::vector<std::pair<std::string, Attempt>> all = [] {
    std::vector<std::pair<std::string, Attempt>> list = orvantaEntries();
    for (const char* name : {"cmaes", "xnes", "de1220", "sade", "pso_gen", "bee_colony"})
      list.emplace_back(name, pagmoAttempt(pagmoPeers().at(name)));
    list.emplace_back("crs2_lm", nloptAttempt(nlopt::GN_CRS2_LM));
    list.emplace_back("isres", nloptAttempt(nlopt::GN_ISRES));
    return list;
  }();
  return all;
}

const Attempt& optimiser(const std::string& name) {
  for (const auto& [known, attempt] : optimisers())
    if (known == name) return attempt;
  throw std::invalid_argument("unknown optimizer " + name + " (bbob_bench --list names them)");
}

bbob::Problem makeProblem(bool largeScale, int function, int dimension, int instance) {
  return largeScale ? bbob::largescale::make(function, dimension, instance)
                    : bbob::make(function, dimension, instance);
}

// One run's line.
void runAndPrint(const std::string& name, bool largeScale, int function, int instance,
                 int dimension, std::int64_t budget, std::uint64_t baseSeed, bool untilLastTarget) {
  const bbob::Problem problem = makeProblem(largeScale, function, dimension, instance);
  const std::uint64_t seed = bbob::runSeed(baseSeed, function, instance, dimension);
  bbob::Record record(budget, untilLastTarget);
  CountedObjective objective(problem, record);
  const int restarts = runUntilSpent(optimiser(name), objective, record, seed);
  std::printf(
      "%s\n",
      bbob::runLine(name, function, instance, dimension, budget, seed, record, restarts).c_str());
  std::fflush(stdout);
}

// Command line

struct Settings {
  std::vector<std::string> optimizers;
  std::string served;  // --serve's optimiser; empty when the optimisers run in process
  std::vector<int> functions;
  std::vector<int> instances{1};
  int dimension = 2;
  std::int64_t budget = 2000;
  std::uint64_t seed = 1;
  bool largeScale = false;
  bool untilLastTarget = false;
};

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr,
               "bbob_bench: %s\nusage: bbob_bench [--optimizers a,b] [--functions 1-24] "
               "[--instances 1-15] [--dimension D] [--budget CALLS] [--seed S] "
               "[--suite classic|largescale] [--until-last-target] | --list\n"
               "       bbob_bench --serve NAME --functions F --instances I [--dimension D] "
               "[--budget CALLS] [--seed S] [--suite ...] [--until-last-target]\n",
               message.c_str());
  std::exit(2);
}

long parseNumber(const std::string& text) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    usage("not a number: " + text);
  }
  if (used != text.size()) usage("not a number: " + text);
  return value;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
  return parts;
}

// "1-5,9,12-13"
std::vector<int> parseRanges(const std::string& text) {
  std::vector<int> values;
  for (const std::string& part : split(text)) {
    const auto dash = part.find('-', 1);
    const long first = parseNumber(part.substr(0, dash));
    const long last = dash == std::string::npos ? first : parseNumber(part.substr(dash + 1));
    if (last < first) usage("empty range: " + part);
    for (long value = first; value <= last; ++value) values.push_back(static_cast<int>(value));
  }
  return values;
}

Settings parse(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--list") {
      for (const auto& entry : optimisers()) std::printf("%s\n", entry.first.c_str());
      std::exit(0);
    }
    if (flag == "--until-last-target") {
      settings.untilLastTarget = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--optimizers")
      settings.optimizers = split(value);
    else if (flag == "--serve")
      settings.served = value;
    else if (flag == "--functions")
      settings.functions = parseRanges(value);
    else if (flag == "--instances")
      settings.instances = parseRanges(value);
    else if (flag == "--dimension")
      settings.dimension = static_cast<int>(parseNumber(value));
    else if (flag == "--budget")
      settings.budget = parseNumber(value);
    else if (flag == "--seed")
      settings.seed = static_cast<std::uint64_t>(parseNumber(value));
    else if (flag == "--suite") {
      if (value != "classic" && value != "largescale")
        usage("the suite is classic or largescale, not " + value);
      settings.largeScale = value == "largescale";
    } else
      usage("unknown flag " + flag);
  }
  if (!settings.served.empty()) {
    if (!settings.optimizers.empty()) usage("--serve runs no optimizer of its own");
    if (settings.served.find_first_of(" \t\n") != std::string::npos)
      usage("an optimizer's name has no spaces");
    for (const auto& entry : optimisers())
      if (entry.first == settings.served) usage(settings.served + " runs in process, not served");
    if (settings.functions.size() != 1 || settings.instances.size() != 1)
      usage("--serve serves one run: one function and one instance");
  }
  if (settings.optimizers.empty() && settings.served.empty())
    for (const auto& entry : optimisers()) settings.optimizers.push_back(entry.first);
  if (settings.functions.empty()) settings.functions = parseRanges("1-24");
  if (settings.budget < 1) usage("the budget must be at least 1");
  return settings;
}

}  // namespace

// The run of --serve: its calls served on standard input and output, then
// its heading and line as a run in process prints them.
void serveAndPrint(const Settings& settings) {
  const int function = settings.functions.front();
  const int instance = settings.instances.front();
  const bbob::Problem problem =
      makeProblem(settings.largeScale, function, settings.dimension, instance);
  const std::uint64_t seed = bbob::runSeed(settings.seed, function, instance, settings.dimension);
  bbob::Record record(settings.budget, settings.untilLastTarget);
  const int restarts = bbob::serve(problem, record, seed, stdin, stdout);
  if (settings.largeScale) std::printf("# suite largescale\n");
  std::printf("%s\n%s\n", bbob::heading().c_str(),
              bbob::runLine(settings.served, function, instance, settings.dimension,
                            settings.budget, seed, record, restarts)
                  .c_str());
}

int main(int argc, char** argv) {
  const Settings settings = parse(argc, argv);
  try {
    if (!settings.served.empty()) {
      serveAndPrint(settings);
      return 0;
    }
    if (settings.largeScale) std::printf("# suite largescale\n");
    std::printf("%s\n", bbob::heading().c_str());
    for (const std::string& name : settings.optimizers)
      for (int function : settings.functions)
        for (int instance : settings.instances)
          runAndPrint(name, settings.largeScale, function, instance, settings.dimension,
                      settings.budget, settings.seed, settings.untilLastTarget);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bbob_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
