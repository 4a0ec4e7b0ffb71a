// The run-time options of orvanta::minimize, maximize and Search, and what
// their observer sees. Every field has a default that suits a box of any size: the
// radii are fractions of each component's width.
#ifndef ORVANTA_OPTIONS_HPP
#define ORVANTA_OPTIONS_HPP

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "detail/cplusplus20.hpp"
#include "strategy.hpp"

namespace orvanta {

// Whether the objective is maximised or minimised. The colony always
// maximises a fitness: the value itself, or its negation.
enum class Sense {
  minimize,
  maximize,
  // The spellings of earlier releases.
  minimise [[deprecated("use Sense::minimize")]] = minimize,
  maximise [[deprecated("use Sense::maximize")]] = maximize,
};

// The shape of the shaped strategy's covariance C. full learns every
// covariance, n² numbers and O(lambda n²) work a generation; diagonal learns
// the variances only (Ros and Hansen 2008), n numbers and O(lambda n) work,
// for problems too large for full or whose components are nearly
// independent; automatic is full up to fullCovarianceUpTo components and
// diagonal above.
enum class Covariance { automatic, full, diagonal };

// The largest dimension automatic gives a full covariance: above it, a full
// generation costs more than a millisecond an evaluation (docs/strategies.md).
inline constexpr int fullCovarianceUpTo = 1000;

// The surrogate's limits (Options::surrogate): its model is a full quadratic
// one up to surrogateFullModelUpTo components and a diagonal one above, and
// it takes at most surrogateUpTo components, beyond which fitting it costs
// more than most objectives (docs/strategies.md, "The surrogate").
inline constexpr int surrogateFullModelUpTo = 30;
inline constexpr int surrogateUpTo = 200;

// Every model, the default first.
inline constexpr Covariance covariances[] = {Covariance::automatic, Covariance::full,
                                             Covariance::diagonal};

inline const char* nameOf(Covariance covariance) {
  switch (covariance) {
    case Covariance::automatic:
      return "automatic";
    case Covariance::full:
      return "full";
    case Covariance::diagonal:
      return "diagonal";
  }
  return "unknown";
}

// What an observer returns to go on with the run or to end it.
enum class Next { proceed, stop };

// The criteria that end a site of the shaped strategy, each named as the
// field names it (Hansen's), in the order they are tested.
enum class SiteStop {
  none,            // no site has ended (or the strategy is another)
  noEffectCoord,   // a step of 0.2 spreads along a component leaves the mean as it is
  tolX,            // the spread is at most 1e-15 of the box's width in every component
  noEffectAxis,    // a step of 0.1 sigma along one of the factor's axes leaves the mean
  conditionCov,    // the covariance's condition number is over 1e14
  tolUpSigma,      // the spread is more than 1e3 times the box's widest component
  tolFlatFitness,  // the recent best values agree (sooner for a site behind the best)
  tolStagnation,   // the newest fifth of the history is no better than the oldest
};

inline const char* nameOf(SiteStop stop) {
  switch (stop) {
    case SiteStop::none:
      return "none";
    case SiteStop::noEffectCoord:
      return "NoEffectCoord";
    case SiteStop::tolX:
      return "TolX";
    case SiteStop::noEffectAxis:
      return "NoEffectAxis";
    case SiteStop::conditionCov:
      return "ConditionCov";
    case SiteStop::tolUpSigma:
      return "TolUpSigma";
    case SiteStop::tolFlatFitness:
      return "TolFlatFitness";
    case SiteStop::tolStagnation:
      return "TolStagnation";
  }
  return "unknown";
}

// What the observer sees after the initial population (generation 0) and
// after every generation, on the calling thread.
struct Progress {
  int generation;
  std::int64_t evaluations;                // objective calls so far
  double bestValue;                        // the best value evaluated so far
  std::span<const double> bestPoint;       // and its point
  SiteStop lastSiteStop = SiteStop::none;  // shaped: what ended the last site
  // Shaped: the current site's step size sigma, a fraction of the box's
  // widths (its patch's spread along each component is sigma times that
  // width times the covariance's); NaN for the other strategies.
  double sigma = std::numeric_limits<double>::quiet_NaN();
};

struct Options {
  std::uint64_t seed = 0;                  // same seed, same result, bit for bit
  std::int64_t evaluationBudget = 100000;  // at most this many objective calls
  // Threads that evaluate a generation's candidates, at most as many as the
  // CPUs this process may run on (its affinity: a larger count is capped
  // there). With more than
  // one, the objective must be safe to call concurrently. The result does
  // not depend on it.
  int threads = 1;
  Strategy strategy = Strategy::shaped;

  // The strategy's options. A strategy reads only some of them (named after
  // each); setting one that the chosen strategy does not read to other than
  // its default throws OptionError, naming it and those the strategy reads.
  //
  // Sites in the table; the first population's scouts, one per site. Shaped:
  // also the random scouts sent out at each restart; random: the points of a
  // generation. Every strategy.
  int scoutCount = 10;
  // Foragers per site and generation (adaptive: twice as many in the
  // better half of the table). Adaptive, classic.
  int foragerCount = 2;
  // Random scouts of the first population, besides one per site; adaptive and
  // classic: also every generation. Every strategy.
  int randomScoutCount = 0;
  // A forager's half-width, a fraction of each component's width. Classic.
  double foragerRadius = 0.1;
  // A fresh site's patch, a fraction of each width, at most 1000: adaptive,
  // its half-width; shaped, its standard deviation (sigma). Shaped, adaptive.
  double initialPatchSize = 0.1;
  // Generations without improvement before a site is abandoned. Adaptive.
  int abandonAfter = 30;
  // The first site's step: one value, a fraction of each width, or one per
  // component, a standard deviation in the component's own units; each at
  // most 1000 widths. Empty: initialPatchSize. Later sites start with
  // initialPatchSize. Shaped.
  std::vector<double> initialStep;
  // Foragers a generation of the first site and of each small one; large
  // sites grow from it, doubling at each large restart. 0: 4 + 3 ln n, the
  // field's default for n searched components. A larger batch keeps more
  // threads or ranks busy at some cost in evaluations (docs/library.md,
  // "Filling the machine"); the result depends on it, never on threads.
  // 0 or at least 2. Shaped.
  int populationSize = 0;
  // For costly objectives: a linear-quadratic model of the points evaluated
  // so far orders each generation's foragers, and only the model's best are
  // evaluated, a round at a time, until the model orders held-out points as
  // their values do; it then ranks the rest. Fewer evaluations at some cost
  // in time: the fit is O(n^6) a generation at worst, milliseconds an
  // evaluation at 20 components (docs/strategies.md, "The surrogate"). At
  // most surrogateUpTo components. Shaped.
  bool surrogate = false;
  // The covariance each site learns (see Covariance). Shaped.
  Covariance covariance = Covariance::automatic;

  // A point to start from, one value per component, within the box (empty:
  // none): the first population evaluates it in place of its first scout,
  // and the shaped strategy's first site is centred on it.
  std::vector<double> start;
  // Points known to be worth evaluating (an earlier study's, a cheaper
  // model's), one after the other, D values each, within the box: the first
  // population evaluates them in place of its next scouts (after the start,
  // if any), at most as many as it has.
  std::vector<double> initialPoints;

  // Components that take whole values only, by index (each once, in any
  // order): every point evaluated holds a whole number there, within its
  // bounds. The shaped strategy keeps such a component's chance of moving to
  // another value from vanishing (docs/library.md, "Integer and fixed
  // components"). A component whose lower bound equals its upper is fixed:
  // always that value, and the search runs in the other components.
  std::vector<int> integers;
  // Constraint values per point: with more than 0, the objective also gives
  // that many values g_i(x), and a point is feasible when every one is at
  // most 0 (docs/library.md, "Constraints").
  int constraintCount = 0;

  int generationCount = INT_MAX;  // a cap on generations; the budget usually ends the run first

  // Stops before the budget, each one named in Result::stopReason. Each is
  // tested between generations, so a run ends at the end of the generation
  // in which one holds (docs/library.md, "Stops").
  //
  // A value good enough: minimize stops once a value is at most this,
  // maximize once one is at least this. NaN: none.
  double targetValue = std::numeric_limits<double>::quiet_NaN();
  // No progress: the run stops once toleranceWindow evaluations have gone by
  // since the best value last improved by more than absoluteTolerance +
  // tolerance × |that best|. Off while all three keep their defaults; a
  // toleranceWindow of 0 stands for 1000 × the box's dimension.
  double tolerance = 0;
  double absoluteTolerance = 0;
  std::int64_t toleranceWindow = 0;

  // Called with the progress; returning Next::stop ends the run there.
  std::function<Next(const Progress&)> observer;

  // A file that keeps the run across a crash (empty: none). The run saves its
  // state there between batches, at most every checkpointInterval seconds, and
  // once at the end; a run started with a checkpoint that exists goes on from
  // it and ends with the result the run would have had uninterrupted. Neither
  // these two fields, threads nor observer decide the result, so a run may
  // resume with others. See orvanta/detail/checkpoint.hpp.
  std::string checkpoint;
  double checkpointInterval = 0.1;

  // Whether minimize and maximize keep Result::history, an entry per generation.
  bool keepHistory = false;

  // Seconds a call of minimize or maximize may take, from its start (0: no
  // limit). The only stop that depends on the clock: a run it ends is a
  // prefix of the run the same seed makes without it, cut between batches.
  double timeLimit = 0;
};

namespace detail {
// How a message names an option or the box: as C++ does ("options.scoutCount",
// "box component 2") or as the Python binding does ("scout_count", "bounds[2]").
enum class Naming { cpp, python };
}  // namespace detail

// What Search, minimize and maximize throw for an option no run takes, or
// one the chosen strategy does not read: what() says which and why;
// option() is the field's name ("scoutCount"), for a caller that reports it
// in its own words.
class OptionError : public std::invalid_argument {
 public:
  OptionError(std::string option, const std::string& message)
      : std::invalid_argument(message), field(std::move(option)) {}
  const std::string& option() const noexcept { return field; }

 private:
  std::string field;
};

}  // namespace orvanta

#endif
