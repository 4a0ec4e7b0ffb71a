// Constrained search at equal budgets on five CEC 2006 problems (cec2006.hpp):
// the default orvanta::minimize with constraints beside NLopt's GN_ISRES and
// LN_COBYLA through NLopt's C API. bench/constraints.sh drives it, with
// bench/constraints_scipy.py for scipy's differential_evolution.
//
//   constraints_bench optima
//       f(x*) - f* and the largest g_i(x*) at each problem's published best
//       point, as a markdown table; exits 1 when x* misses f* or is not
//       feasible within the tolerances it prints
//   constraints_bench points
//       f and g at a few fixed points of each problem, one line each, for the
//       shell to compare with the Python definitions
//   constraints_bench run SOLVER PROBLEM BUDGET FIRST-LAST
//       one line per seed FIRST..LAST: problem, solver, budget, seed, objective
//       calls, constraint calls, starts, then the returned point
//   constraints_bench table TOLERANCE FILE...
//       the markdown tables of such lines (from any solver, this program's or
//       the Python script's), every returned point judged by cec2006.hpp: a
//       run is feasible when every g_i of its point is at most TOLERANCE
//
// SOLVER is orvanta, isres or cobyla. Every run counts the calls its solver
// really makes; the budget is a bound on objective calls, and each solver
// evaluates the constraints with (NLopt and scipy: beside) each objective call.
#include <nlopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <map>
#include <orvanta/orvanta.hpp>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cec2006.hpp"

namespace {

using cec2006::Problem;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "constraints_bench: %s\n", message.c_str());
  std::exit(2);
}

long long whole(const std::string& name, const std::string& text, long long least) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || used != text.size() ||
      value < least)
    fail(name + " must be a whole number of at least " + std::to_string(least) + ": " + text);
  return value;
}

const Problem& problemNamed(const std::string& name) {
  const Problem* problem = cec2006::find(name);
  if (problem == nullptr) fail("unknown problem: " + name);
  return *problem;
}

// What one run hands back: its returned point and the calls it made.
struct Run {
  std::vector<double> point;
  std::int64_t objectiveCalls = 0;
  std::int64_t constraintCalls = 0;
  int starts = 1;
};

// f and g at x, with g's violation and largest g_i; the one judgement every
// solver's point gets.
struct Judged {
  double value;
  double violation;
  double largest;
  bool feasible() const { return violation == 0; }
};

Judged judge(const Problem& problem, std::span<const double> x) {
  std::vector<double> g(problem.constraintCount);
  const double value = problem.evaluate(x, g);
  return {value, cec2006::violation(g), *std::max_element(g.begin(), g.end())};
}

// Whether a is a better returned point than b: feasible before infeasible,
// then the lower value among feasible points, the lower violation otherwise.
bool better(const Judged& a, const Judged& b) {
  if (a.feasible() != b.feasible()) return a.feasible();
  return a.feasible() ? a.value < b.value : a.violation < b.violation;
}

Run runOrvanta(const Problem& problem, std::uint64_t seed, std::int64_t budget) {
  Run run;
  orvanta::Options options;
  options.seed = seed;
  options.evaluationBudget = budget;
  options.constraintCount = problem.constraintCount;
  const orvanta::Result result = orvanta::minimize(
      [&](std::span<const double> x, std::span<double> g) {
        ++run.objectiveCalls;
        ++run.constraintCalls;
        return problem.evaluate(x, g);
      },
      problem.box, options);
  // The result's own account of its point must be the one cec2006.hpp gives.
  const Judged judged = judge(problem, result.point);
  if (result.evaluations != run.objectiveCalls || result.value != judged.value ||
      result.feasible() != judged.feasible() || result.violation != judged.violation)
    fail("orvanta's result disagrees with its calls or its point on " + std::string(problem.name) +
         ", seed " + std::to_string(seed));
  run.point = result.point;
  return run;
}

// NLopt's callbacks: the problem, and the calls counted so far.
struct Counted {
  const Problem* problem;
  Run* run;
};

double nloptObjective(unsigned n, const double* x, double* /*gradient*/, void* data) {
  auto& counted = *static_cast<Counted*>(data);
  ++counted.run->objectiveCalls;
  std::vector<double> g(counted.problem->constraintCount);
  return counted.problem->evaluate({x, n}, g);
}

void nloptConstraints(unsigned m, double* result, unsigned n, const double* x, double* /*gradient*/,
                      void* data) {
  auto& counted = *static_cast<Counted*>(data);
  ++counted.run->constraintCalls;
  counted.problem->evaluate({x, n}, {result, m});
}

// One NLopt run from start within maxeval objective calls; the point it
// returns is left in start.
nlopt_result nloptRun(nlopt_algorithm algorithm, const Problem& problem, Counted& counted,
                      std::vector<double>& start, std::int64_t maxeval) {
  const unsigned n = static_cast<unsigned>(problem.dimension());
  nlopt_opt optimiser = nlopt_create(algorithm, n);
  if (optimiser == nullptr) fail("nlopt_create failed");
  std::vector<double> lower, upper;
  for (const auto& [low, high] : problem.box) {
    lower.push_back(low);
    upper.push_back(high);
  }
  const std::vector<double> tolerances(problem.constraintCount, 0.0);
  nlopt_set_lower_bounds(optimiser, lower.data());
  nlopt_set_upper_bounds(optimiser, upper.data());
  nlopt_set_min_objective(optimiser, nloptObjective, &counted);
  nlopt_add_inequality_mconstraint(optimiser, static_cast<unsigned>(problem.constraintCount),
                                   nloptConstraints, &counted, tolerances.data());
  nlopt_set_maxeval(optimiser, static_cast<int>(maxeval));
  // COBYLA stops on its own once its steps are this small relative to x,
  // and the run restarts from a fresh point; ISRES has no such stop.
  if (algorithm == NLOPT_LN_COBYLA) nlopt_set_xtol_rel(optimiser, 1e-10);
  double value = 0;
  const nlopt_result status = nlopt_optimize(optimiser, start.data(), &value);
  nlopt_destroy(optimiser);
  return status;
}

// The fewest calls worth a COBYLA start: its first simplex takes n + 1.
std::int64_t cobylaLeast(const Problem& problem) { return problem.dimension() + 2; }

Run runIsres(const Problem& problem, std::uint64_t seed, std::int64_t budget) {
  Run run;
  Counted counted{&problem, &run};
  nlopt_srand(static_cast<unsigned long>(seed));
  std::mt19937_64 random(seed);
  std::vector<double> x;
  for (const auto& [low, high] : problem.box)
    x.push_back(std::uniform_real_distribution<double>(low, high)(random));
  const nlopt_result status = nloptRun(NLOPT_GN_ISRES, problem, counted, x, budget);
  if (status < 0) fail("ISRES failed with status " + std::to_string(status));
  run.point = x;
  return run;
}

// COBYLA from a seeded uniform point of the box, started again from a fresh
// one while the budget has room after a start stops on its own; the result is
// the best returned point of the starts (better()).
Run runCobyla(const Problem& problem, std::uint64_t seed, std::int64_t budget) {
  Run run;
  run.starts = 0;
  Counted counted{&problem, &run};
  nlopt_srand(static_cast<unsigned long>(seed));
  std::mt19937_64 random(seed);
  const double infinity = std::numeric_limits<double>::infinity();
  Judged best{infinity, infinity, infinity};
  while (budget - run.objectiveCalls >= cobylaLeast(problem)) {
    std::vector<double> x;
    for (const auto& [low, high] : problem.box)
      x.push_back(std::uniform_real_distribution<double>(low, high)(random));
    const nlopt_result status =
        nloptRun(NLOPT_LN_COBYLA, problem, counted, x, budget - run.objectiveCalls);
    ++run.starts;
    // A start that fails on its own (roundoff, a generic failure) is only
    // judged with the others; bad arguments or memory are this program's fault.
    if (status == NLOPT_INVALID_ARGS || status == NLOPT_OUT_OF_MEMORY)
      fail("COBYLA failed with status " + std::to_string(status));
    const Judged judged = judge(problem, x);
    if (run.point.empty() || better(judged, best)) {
      best = judged;
      run.point = x;
    }
    if (status == NLOPT_MAXEVAL_REACHED) break;
  }
  return run;
}

void runs(const std::string& solver, const Problem& problem, std::int64_t budget, int first,
          int last) {
  for (int seed = first; seed <= last; ++seed) {
    Run run;
    if (solver == "orvanta")
      run = runOrvanta(problem, static_cast<std::uint64_t>(seed), budget);
    else if (solver == "isres")
      run = runIsres(problem, static_cast<std::uint64_t>(seed), budget);
    else if (solver == "cobyla")
      run = runCobyla(problem, static_cast<std::uint64_t>(seed), budget);
    else
      fail("unknown solver: " + solver + " (orvanta, isres or cobyla)");
    std::printf("%s %s %lld %d %lld %lld %d", std::string(problem.name).c_str(), solver.c_str(),
                static_cast<long long>(budget), seed, static_cast<long long>(run.objectiveCalls),
                static_cast<long long>(run.constraintCalls), run.starts);
    for (double value : run.point) std::printf(" %.17g", value);
    std::printf("\n");
  }
}

// The points both definitions are compared at: x*, the box's centre, and two
// points at uneven fractions of each width (so that no term vanishes by symmetry).
std::vector<std::vector<double>> checkPoints(const Problem& problem) {
  std::vector<std::vector<double>> points = {problem.bestPoint};
  for (double shift : {0.5, 0.13, 0.71}) {
    std::vector<double> x;
    for (int i = 0; i < problem.dimension(); ++i) {
      const auto [low, high] = problem.box[i];
      const double fraction = shift == 0.5 ? 0.5 : std::fmod(shift * (i + 1), 1.0);
      x.push_back(low + fraction * (high - low));
    }
    points.push_back(x);
  }
  return points;
}

void points() {
  for (const Problem& problem : cec2006::problems()) {
    const auto list = checkPoints(problem);
    for (std::size_t k = 0; k < list.size(); ++k) {
      std::vector<double> g(problem.constraintCount);
      const double value = problem.evaluate(list[k], g);
      std::printf("%s %zu %.17g", std::string(problem.name).c_str(), k, value);
      for (double gi : g) std::printf(" %.17g", gi);
      std::printf("\n");
    }
  }
}

// x* as published must give f* to the digits the paper prints (a relative
// 1e-12 holds them all) and satisfy every constraint within 1e-9, above the
// rounding of x*'s printed digits times the constraints' largest slopes.
constexpr double optimumValueTolerance = 1e-12;
constexpr double optimumConstraintTolerance = 1e-9;

int optima() {
  std::printf("| problem | n | m | f* | f(x*) - f* | largest g_i(x*) | x* in the box |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  bool good = true;
  for (const Problem& problem : cec2006::problems()) {
    std::vector<double> g(problem.constraintCount);
    const double value = problem.evaluate(problem.bestPoint, g);
    const double largest = *std::max_element(g.begin(), g.end());
    bool inside = true;
    for (int i = 0; i < problem.dimension(); ++i)
      inside = inside && problem.box[i].first <= problem.bestPoint[i] &&
               problem.bestPoint[i] <= problem.box[i].second;
    good =
        good && inside && largest <= optimumConstraintTolerance &&
        std::abs(value - problem.bestValue) <= optimumValueTolerance * std::abs(problem.bestValue);
    std::printf("| %s | %d | %d | %.15g | %.3g | %.3g | %s |\n", std::string(problem.name).c_str(),
                problem.dimension(), problem.constraintCount, problem.bestValue,
                value - problem.bestValue, largest, inside ? "yes" : "no");
  }
  std::printf("\nf(x*) within %g of f* relatively and every g_i(x*) <= %g: %s\n",
              optimumValueTolerance, optimumConstraintTolerance, good ? "yes" : "NO");
  return good ? 0 : 1;
}

// One line of a run, read back.
struct Line {
  std::string problem, solver;
  std::int64_t budget = 0;
  int seed = 0;
  std::int64_t objectiveCalls = 0, constraintCalls = 0;
  int starts = 0;
  std::vector<double> point;
};

std::vector<Line> readLines(const std::vector<std::string>& files) {
  std::vector<Line> lines;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) fail("cannot read " + file);
    for (std::string text; std::getline(in, text);) {
      if (text.empty()) continue;
      std::istringstream fields(text);
      Line line;
      fields >> line.problem >> line.solver >> line.budget >> line.seed >> line.objectiveCalls >>
          line.constraintCalls >> line.starts;
      for (double value; fields >> value;) line.point.push_back(value);
      const Problem& problem = problemNamed(line.problem);
      if (!fields.eof() || line.point.size() != static_cast<std::size_t>(problem.dimension()))
        fail("bad run line in " + file + ": " + text);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::string range(std::int64_t low, std::int64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

const std::vector<std::pair<std::string, std::string>>& solverNames() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {"orvanta", "orvanta minimize (default)"},
      {"isres", "NLopt GN_ISRES"},
      {"cobyla", "NLopt LN_COBYLA, restarts"},
      {"scipy-de", "scipy differential_evolution"},
      {"scipy-de-tol0", "scipy differential_evolution, tol=0"}};
  return all;
}

void table(double tolerance, const std::vector<std::string>& files) {
  const auto lines = readLines(files);
  std::map<std::int64_t, std::map<std::string, std::map<std::string, std::vector<const Line*>>>>
      grouped;  // budget, problem, solver
  for (const Line& line : lines) {
    const auto& names = solverNames();
    if (std::none_of(names.begin(), names.end(),
                     [&](const auto& name) { return name.first == line.solver; }))
      fail("unknown solver in a run line: " + line.solver);
    grouped[line.budget][line.problem][line.solver].push_back(&line);
  }
  for (const auto& [budget, byProblem] : grouped) {
    std::printf("\n### Budget: %lld evaluations, feasible: every g_i <= %g\n\n",
                static_cast<long long>(budget), tolerance);
    std::printf(
        "| problem | solver | feasible runs | median error | best error | worst error | "
        "objective calls | constraint calls | starts |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Problem& problem : cec2006::problems()) {
      const auto found = byProblem.find(std::string(problem.name));
      if (found == byProblem.end()) continue;
      for (const auto& [solver, label] : solverNames()) {
        const auto runs = found->second.find(solver);
        if (runs == found->second.end()) continue;
        std::vector<double> errors;
        std::int64_t lowF = INT64_MAX, highF = 0, lowG = INT64_MAX, highG = 0;
        int lowStarts = INT32_MAX, highStarts = 0;
        for (const Line* line : runs->second) {
          const Judged judged = judge(problem, line->point);
          if (judged.largest <= tolerance) errors.push_back(judged.value - problem.bestValue);
          lowF = std::min(lowF, line->objectiveCalls);
          highF = std::max(highF, line->objectiveCalls);
          lowG = std::min(lowG, line->constraintCalls);
          highG = std::max(highG, line->constraintCalls);
          lowStarts = std::min(lowStarts, line->starts);
          highStarts = std::max(highStarts, line->starts);
          if (line->objectiveCalls > budget || line->constraintCalls > budget)
            fail(solver + " went over the budget on " + line->problem);
        }
        std::sort(errors.begin(), errors.end());
        const std::size_t n = errors.size();
        const std::string median =
            n == 0 ? "-" : number(n % 2 ? errors[n / 2] : (errors[n / 2 - 1] + errors[n / 2]) / 2);
        std::printf("| %s | %s | %zu/%zu | %s | %s | %s | %s | %s | %s |\n",
                    std::string(problem.name).c_str(), label.c_str(), n, runs->second.size(),
                    median.c_str(), n == 0 ? "-" : number(errors.front()).c_str(),
                    n == 0 ? "-" : number(errors.back()).c_str(), range(lowF, highF).c_str(),
                    range(lowG, highG).c_str(), range(lowStarts, highStarts).c_str());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) fail("usage: constraints_bench optima | points | run ... | table FILE...");
  const std::string& mode = args[0];
  if (mode == "optima") return optima();
  if (mode == "points") {
    points();
    return 0;
  }
  if (mode == "run") {
    if (args.size() != 5) fail("usage: constraints_bench run SOLVER PROBLEM BUDGET FIRST-LAST");
    const std::size_t dash = args[4].find('-');
    if (dash == std::string::npos) fail("seeds must be FIRST-LAST: " + args[4]);
    const long long first = whole("FIRST", args[4].substr(0, dash), 0);
    const long long last = whole("LAST", args[4].substr(dash + 1), first);
    runs(args[1], problemNamed(args[2]), whole("BUDGET", args[3], 1), static_cast<int>(first),
         static_cast<int>(last));
    return 0;
  }
  if (mode == "table") {
    if (args.size() < 3) fail("usage: constraints_bench table TOLERANCE FILE...");
    std::size_t used = 0;
    double tolerance = -1;
    try {
      tolerance = std::stod(args[1], &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != args[1].size() || !(tolerance >= 0))
      fail("TOLERANCE must be a number >= 0: " + args[1]);
    table(tolerance, {args.begin() + 2, args.end()});
    return 0;
  }
  fail("unknown mode: " + mode);
}
